#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace zr::debug
{
struct MappedSnapshot;
}

namespace zr::dsp
{
// Stereo-linked output peak limiter with an optional output delay. The
// output delay is part of the latency the plug-in reports.
class LimiterStage
{
public:
    // ZR_ZUNK_LIMITER_OUTPUT_DELAY_SAMPLES clamped to 0..1024, 0 when unset.
    static int outputDelayFromEnvironment() noexcept;

    // Takes the output delay from the environment and clears all state.
    void prepare (const juce::dsp::ProcessSpec& spec);
    void setMacroInfluence (float maximize, float soft);
    void process (juce::AudioBuffer<float>& buffer);

    double sampleRate = 44100.0;
    int outputDelaySamples = 0;
    float zunkAmount = 0.0f;

    // Where the stage reports its working settings; may be null.
    debug::MappedSnapshot* snapshot = nullptr;

    void reset() noexcept {}

private:
    int delayWriteIndex = 0;
    std::vector<float> delayLineL, delayLineR;
};
} // namespace zr::dsp
