#pragma once

#include "shared/settings/StageSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace zr::dsp
{
// Two chains of first-order all-pass sections whose outputs stay roughly 78°
// apart over the low and middle band (an approximate Hilbert pair), combined
// with a quadrature oscillator into a single-sideband shift. The opposite
// sideband is attenuated by about 20 dB in the middle band, not removed.
class LiveFrequencyShifter
{
public:
    struct Channel
    {
        std::array<float, 4> coeffA {};
        std::array<float, 4> coeffB {};
        std::array<float, 4> stateA {};
        std::array<float, 4> stateB {};
    };

    void prepare (double newSampleRate) noexcept;
    void reset() noexcept;

    // Shifts numSamples samples in place with the record and phase of
    // `channel` (0 or 1). Below 0.5 Hz it leaves samples and state untouched.
    void processChannel (float* samples, unsigned long channel, int numSamples) noexcept;

    std::array<Channel, 2> channels {};
    std::array<double, 2> phase {};
    double sampleRate = 44100.0;
    float shiftHz = 0.0f;
    bool shiftNegative = false;
};

// The rack's frequency shifter: shifts the whole signal, or with the split on
// only the band above a one-pole crossover, then applies the output gain.
class VorazFeedbackShifterStage
{
public:
    void prepare (double newSampleRate, int maximumBlockSize, int numChannels);
    void reset() noexcept;
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    // Takes the shift, the split and the output gain, and derives the
    // crossover's one-pole coefficient at the prepared rate.
    void apply (const settings::ShifterSettings& s) noexcept;

    LiveFrequencyShifter shifter;
    juce::AudioBuffer<float> lowBand;
    std::vector<float> crossoverStates;
    double sampleRate = 44100.0;
    float shiftHz = 0.0f;
    float crossoverHz = 420.0f;
    float outputGain = 1.0f;
    float crossoverCoeff = 0.0f;
    float crossoverGain = 0.0f;
    bool splitOn = false;

private:
    void processSplit (juce::AudioBuffer<float>& buffer) noexcept;
};
} // namespace zr::dsp
