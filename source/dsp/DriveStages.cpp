// Placeholder: passes audio through until its model arrives.

#include "dsp/DriveStages.h"

namespace zr::dsp
{
void OverdriveStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
}

void OverdriveStage::process (juce::AudioBuffer<float>&) {}

void SaturatorStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
}

void SaturatorStage::process (juce::AudioBuffer<float>&) {}
} // namespace zr::dsp
