#pragma once

#include "shared/settings/StageSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace zr::dsp
{
// Stereo-linked output peak limiter: instantaneous attack, exponential
// release, optional soft knee, a ceiling, a gain floor, a dry blend, input and
// output trims and an optional output delay. The output delay is part of the
// latency the plug-in reports.
class LimiterStage
{
public:
    // Longest output delay the stage accepts; the delay lines keep this much
    // storage so the block step never has to grow them.
    static constexpr int kMaxOutputDelay = 1024;

    // Takes the output delay of the settings in place (clamped to 0..1024),
    // clears all state and derives their design at the new rate.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Takes the working values and derives the ceiling's gain and the release
    // coefficient. Leaves the gain state and the delay lines alone. The output
    // delay changes only with a preparation; until the first one the stage
    // reports the delay its settings ask for, which that preparation will take
    // (hosts may ask for the latency before it).
    void apply (const settings::LimiterSettings& s);

    // Limits and delays channels 0 and 1 (channel 0 twice for a mono block)
    // in place; the output trim applies to every channel.
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    // Clears the gain envelope and the delay lines without allocating.
    void reset() noexcept;

    // The output delay taken at preparation (before it, the one asked for).
    int latencySamples() const noexcept { return outputDelaySamples; }

    // What apply derives from the settings at the prepared rate.
    struct Design
    {
        float ceilingGain = 0.0f;
        float releaseCoeff = 0.0f;
        float thresholdGain = 1.0f;
        float inputGain = 1.0f;
        float outputGain = 1.0f;
    };

    const settings::LimiterSettings& settings() const noexcept { return current; }
    const Design& design() const noexcept { return derived; }
    // The gain the last block ended on (1 = no reduction).
    float gainEnvelope() const noexcept { return gainState; }

private:
    settings::LimiterSettings current;
    Design derived;
    double sampleRate = 44100.0;
    int outputDelaySamples = 0;
    bool prepared = false;
    float gainState = 1.0f;

    void delayOutput (float* left, float* right, int n) noexcept;
    int delayWriteIndex = 0;
    std::vector<float> delayLineL, delayLineR;
};
} // namespace zr::dsp
