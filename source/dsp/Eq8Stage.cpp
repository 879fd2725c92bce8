// Placeholder: passes audio through until its model arrives.

#include "dsp/Eq8Stage.h"

namespace zr::dsp
{
void Eq8Stage::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    updateFilters();
}

void Eq8Stage::updateFilters() {}

void Eq8Stage::process (juce::AudioBuffer<float>&) {}
} // namespace zr::dsp
