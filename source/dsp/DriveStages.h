#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

namespace zr::dsp
{
// Drive with a parallel wet path, optional tone filters and a crest-dependent
// post shelf. The graph runs it only while the wide macro is engaged.
class OverdriveStage
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec);
    void process (juce::AudioBuffer<float>& buffer);

    double sampleRate = 44100.0;
    float wideAmount = 0.0f;
    float crestDb = 12.0f;
    void reset() noexcept {}
};

// Soft saturator with a high-band exciter and a dry/wet blend.
class SaturatorStage
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec);
    void process (juce::AudioBuffer<float>& buffer);

    double sampleRate = 44100.0;
    void reset() noexcept {}
};
} // namespace zr::dsp
