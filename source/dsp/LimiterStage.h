#pragma once

#include "shared/settings/StageSettings.h"
#include "dsp/StageContract.h"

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

    // ZR_ZUNK_LIMITER_OUTPUT_DELAY_SAMPLES clamped to 0..1024, 0 when unset.
    static int outputDelayFromEnvironment() noexcept;

    // Takes the output delay from the environment, clears all state and
    // derives the settings of a neutral (0, 0) voicing.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Turns the maximize and soft amounts and zunkAmount into the working
    // settings. Leaves the gain state and the delay lines alone.
    void setMacroInfluence (float maximize, float soft);

    // Takes a mapping pass's zunk amount and voicing: setMacroInfluence with them.
    void apply (const settings::LimiterSettings& s);

    // Limits and delays channels 0 and 1 (channel 0 twice for a mono block)
    // in place; the output trim applies to every channel.
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    // Clears the gain envelope and the delay lines without allocating.
    void reset() noexcept;

    // The output delay taken at preparation.
    int latencySamples() const noexcept { return outputDelaySamples; }
    const settings::LimiterSettings& settings() const noexcept { return current; }

    double sampleRate = 44100.0;
    int outputDelaySamples = 0;
    float zunkAmount = 0.0f;

    // Working settings, derived by setMacroInfluence.
    float gainState = 1.0f;
    float ceilingDb = -0.3f;
    float ceilingGain = 0.0f;
    float thresholdDb = 0.0f;
    float inputDb = 0.0f;
    float outputDb = 0.0f;
    float releaseMs = 1.0f;
    float releaseCoeff = 0.0f;
    float kneeDb = 0.0f;
    float minGain = 0.0f;
    float dryBlend = 0.0f;

private:
    settings::LimiterSettings current;

    void delayOutput (float* left, float* right, int n) noexcept;

    int delayWriteIndex = 0;
    std::vector<float> delayLineL, delayLineR;
};
static_assert (isRackStage<LimiterStage, settings::LimiterSettings>);
} // namespace zr::dsp
