#pragma once

#include "shared/settings/StageSettings.h"
#include "shared/simd/VectorMaths.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>

namespace zr::dsp
{
// The buzz macro's parallel clipper: the driven signal's high band through
// tanh and an exponential knee, blended in by its wet amount.
class ParallelClipperStage
{
public:
    // Designs the 1200 Hz one-pole for the rate, clears its state and picks
    // tanh and exp (the C library's per sample with exact maths).
    void prepare (const juce::dsp::ProcessSpec& spec);
    void apply (const settings::ParallelClipperSettings& s) noexcept;
    void process (juce::AudioBuffer<float>& buffer) noexcept;
    void reset() noexcept { state = {}; }
    static constexpr int latencySamples() noexcept { return 0; }

    // Whether the chain runs it.
    bool engaged() const noexcept { return current.wet > 1.0e-5f; }

    const settings::ParallelClipperSettings& settings() const noexcept { return current; }

private:
    settings::ParallelClipperSettings current;
    float coeff = 0.0f;
    std::array<float, 2> state {};
    shared::simd::TanhRun tanhRun = &shared::simd::tanhRun;
    shared::simd::MathsRun expRun = &shared::simd::expRun;
};
} // namespace zr::dsp
