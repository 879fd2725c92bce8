#include "dsp/HybridReverbStage.h"

#include "shared/settings/SettingsGuards.h"

namespace zr::dsp
{
void HybridReverbStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    reverb.setSampleRate (spec.sampleRate);
    current.dryLevel = 1.0f;
}

namespace
{
// The reverb's amounts are fractions (room size 1 is the longest decay that
// still dies away); the width reaches 2, where the mapping's wide setting
// puts it.
settings::ReverbSettings guardedSettings (settings::ReverbSettings s) noexcept
{
    using settings::guarded;
    const settings::ReverbSettings d {};
    s.roomSize = guarded (s.roomSize, 0.0f, 1.0f, d.roomSize);
    s.damping = guarded (s.damping, 0.0f, 1.0f, d.damping);
    s.wetLevel = guarded (s.wetLevel, 0.0f, 1.0f, d.wetLevel);
    s.dryLevel = guarded (s.dryLevel, 0.0f, 1.0f, d.dryLevel);
    s.width = guarded (s.width, 0.0f, 2.0f, d.width);
    return s;
}
} // namespace

void HybridReverbStage::apply (const settings::ReverbSettings& settingsIn) noexcept
{
    const auto s = guardedSettings (settingsIn);
    shared::dsp::MonoFreeverb::Parameters p;
    p.roomSize = s.roomSize;
    p.damping = s.damping;
    p.wetLevel = s.wetLevel;
    p.dryLevel = s.dryLevel;
    p.width = s.width;
    p.freezeMode = 0.0f;
    reverb.setParameters (p);
    current = s;
}

void HybridReverbStage::process (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    // One mono filter bank for all channels: the second channel continues
    // from the state the first one left. The dry share goes in the same pass:
    // x * dry + reverb (a dry level of exactly 1 leaves x as it is, as
    // skipping the scaling would).
    for (int ch = 0; ch < channels; ++ch)
        reverb.processMonoOver (buffer.getWritePointer (ch), n, current.dryLevel);
}

void HybridReverbStage::reset() noexcept
{
    // A reset starts clean: the ramps jump to the settings' values instead of
    // gliding on from the old ones into the cleared lines.
    reverb.reset();
    reverb.finishRamps();
}
} // namespace zr::dsp
