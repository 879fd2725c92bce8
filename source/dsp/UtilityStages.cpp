// Placeholder: passes audio through until its model arrives.

#include "dsp/UtilityStages.h"

namespace zr::dsp
{
void WideNestedChainStubStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
}

void WideNestedChainStubStage::process (juce::AudioBuffer<float>&) {}

void UtilityStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
}

void UtilityStage::process (juce::AudioBuffer<float>&) {}
} // namespace zr::dsp
