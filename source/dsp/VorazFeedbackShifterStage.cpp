// Placeholder: passes audio through until its model arrives.

#include "dsp/VorazFeedbackShifterStage.h"

namespace zr::dsp
{
void VorazFeedbackShifterStage::prepare (double newSampleRate, int, int)
{
    sampleRate = newSampleRate;
}

void VorazFeedbackShifterStage::process (juce::AudioBuffer<float>&) {}
} // namespace zr::dsp
