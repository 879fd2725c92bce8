#pragma once

#include "shared/settings/StageSettings.h"
#include "shared/simd/VectorMaths.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>

namespace zr::dsp
{
// The zunk chain's colour: two tanh curves in series, the first fed by a
// 900 Hz one-pole's high band, the second by a 180 Hz one-pole's low band,
// each blended in by its amount.
class ZunkColourStage
{
public:
    // Designs the one-poles for the rate, clears their states and picks the
    // tanh (the C library's per sample with exact maths).
    void prepare (const juce::dsp::ProcessSpec& spec);
    void apply (const settings::ZunkChainSettings& s) noexcept;
    void process (juce::AudioBuffer<float>& buffer) noexcept;
    void reset() noexcept { highState = {}; lowState = {}; }
    static constexpr int latencySamples() noexcept { return 0; }

    // Whether the chain runs it: either curve is blended in.
    bool engaged() const noexcept { return current.amount >= 1.0e-5f || current.halfAmount >= 1.0e-5f; }

    const settings::ZunkChainSettings& settings() const noexcept { return current; }
    // The one-poles' states (channel 0, then every other channel).
    const std::array<float, 2>& lowStates() const noexcept { return lowState; }

private:
    settings::ZunkChainSettings current;
    float highCoeff = 0.0f, lowCoeff = 0.0f;
    std::array<float, 2> highState {}, lowState {};
    shared::simd::TanhRun tanhRun = &shared::simd::tanhRun;
};
} // namespace zr::dsp
