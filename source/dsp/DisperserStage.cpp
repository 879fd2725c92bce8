// Placeholder: passes audio through until its model arrives.

#include "dsp/DisperserStage.h"

namespace zr::dsp
{
void DisperserStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    prepared = true;
}

void DisperserStage::rebuildDispersModel() {}

void DisperserStage::updatePostEq() {}

void DisperserStage::process (juce::AudioBuffer<float>&) {}
} // namespace zr::dsp
