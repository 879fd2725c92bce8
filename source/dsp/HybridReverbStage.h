#pragma once

#include "shared/dsp/MonoFreeverb.h"
#include "shared/settings/StageSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

namespace zr::dsp
{
// The hybrid reverb: one mono reverb shared by all channels in turn, its own
// mix of the block added to the block scaled by the dry level.
class HybridReverbStage
{
public:
    // Sets the reverb's rate and puts the dry level back to 1.
    void prepare (const juce::dsp::ProcessSpec& spec);
    void apply (const settings::ReverbSettings& s) noexcept;
    void process (juce::AudioBuffer<float>& buffer);
    // Clears the reverb's combs and all-passes, and ends the
    // parameter ramps at their targets.
    void reset() noexcept;
    static constexpr int latencySamples() noexcept { return 0; }

    // Whether the chain runs it on a block of numSamples.
    bool engaged (int numSamples) const noexcept { return numSamples > 0 && current.wetLevel > 1.0e-5f; }

    const settings::ReverbSettings& settings() const noexcept { return current; }
    const shared::dsp::MonoFreeverb::Parameters& parameters() const noexcept { return reverb.getParameters(); }

private:
    settings::ReverbSettings current;
    shared::dsp::MonoFreeverb reverb;
};
} // namespace zr::dsp
