#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

namespace zr::dsp
{
// The nested chain the rack switches in with its wide macro: a peak filter
// and a high shelf.
class WideNestedChainStubStage
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec);
    void process (juce::AudioBuffer<float>& buffer);

    double sampleRate = 44100.0;
    float wideAmount = 0.0f;
    void reset() noexcept {}
};

// Mid/side width, gain and low shelf.
class UtilityStage
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec);
    void process (juce::AudioBuffer<float>& buffer);

    double sampleRate = 44100.0;
    float utilityWidth = 1.0f;
    float wideAmount = 0.0f;
    void reset() noexcept {}
};
} // namespace zr::dsp
