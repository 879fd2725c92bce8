#pragma once

#include "shared/settings/StageSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>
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
    // Both channels at once (0 into samples0, 1 into samples1), bit for bit
    // as processChannel on each in turn.
    void processPair (float* samples0, float* samples1, int numSamples) noexcept;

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
    // Sizes the low band for the largest block and channel count (at least
    // one of each) and starts the shifter at zero phase; the settings and
    // the crossover's design stay.
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;
    void process (juce::AudioBuffer<float>& buffer) noexcept;
    static constexpr int latencySamples() noexcept { return 0; }

    // Takes the shift, the split and the output gain, and derives the
    // crossover's one-pole coefficient at the prepared rate.
    void apply (const settings::ShifterSettings& s) noexcept;

    // Whether process changes anything: a shift of at least half a hertz
    // either way.
    bool engaged() const noexcept { return std::abs (current.shiftHz) >= 0.5f; }

    // The one-pole crossover of the split, derived from the settings at the
    // prepared rate: low = coeff * low + gain * input.
    struct Crossover
    {
        float coeff = 0.0f;
        float gain = 0.0f;
    };

    const settings::ShifterSettings& settings() const noexcept { return current; }
    const Crossover& design() const noexcept { return crossover; }
    const LiveFrequencyShifter& frequencyShifter() const noexcept { return shifter; }

private:
    settings::ShifterSettings current;
    LiveFrequencyShifter shifter;
    juce::AudioBuffer<float> lowBand;
    std::vector<float> crossoverStates;
    double sampleRate = 44100.0;
    Crossover crossover;

    void processSplit (juce::AudioBuffer<float>& buffer) noexcept;
};
} // namespace zr::dsp
