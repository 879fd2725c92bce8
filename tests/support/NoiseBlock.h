#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace zr::test
{
// Fills every channel of `buffer` with white noise of peak `peak`, channel by
// channel, from `rng`.
inline void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& rng, float peak)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, peak * (rng.nextFloat() * 2.0f - 1.0f));
}

// A new buffer of white noise of peak `peak`, filled as fillNoise does.
inline juce::AudioBuffer<float> noiseBuffer (int numChannels, int numSamples, juce::int64 seed, float peak)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    juce::Random rng (seed);
    fillNoise (buffer, rng, peak);
    return buffer;
}

// A stereo block refilled with fresh white noise (peak `peak`) on every use,
// for driving a processor through warm-up and counted blocks.
struct NoiseBlock
{
    NoiseBlock (int numSamples, juce::int64 seed, float peakIn) : block (2, numSamples), rng (seed), peak (peakIn) {}

    juce::AudioBuffer<float>& next()
    {
        fillNoise (block, rng, peak);
        return block;
    }

    void process (juce::AudioProcessor& processor, int numBlocks)
    {
        for (int i = 0; i < numBlocks; ++i)
            processor.processBlock (next(), midi);
    }

    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    juce::Random rng;
    float peak;
};
} // namespace zr::test
