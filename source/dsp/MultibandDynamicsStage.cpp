// Placeholder: passes audio through until its model arrives.

#include "dsp/MultibandDynamicsStage.h"

namespace zr::dsp
{
void MultibandDynamicsStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
}

void MultibandDynamicsStage::setMacroInfluence (Kind newKind, float, float, float, float, float, float)
{
    kind = newKind;
}

void MultibandDynamicsStage::process (juce::AudioBuffer<float>&) {}
} // namespace zr::dsp
