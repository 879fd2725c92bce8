/*
 * Builds a repeatable stereo noise signal in memory from a seed, then writes it to disk in one go
 * for tests that read audio files.
 */
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <memory>

namespace zr::test
{
/** Writes stereo white noise at +-0.1 to a 32-bit float WAV at 48 kHz. */
inline void writeNoiseWav (const juce::File& file, int numSamples, juce::int64 seed)
{
    juce::AudioBuffer<float> noise (2, numSamples);
    juce::Random rng (seed);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            noise.setSample (ch, i, rng.nextFloat() * 0.2f - 0.1f);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 2, 32, {}, 0));
    // On failure this returns from the function, not from the calling test.
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (noise, 0, numSamples);
}
} // namespace zr::test
