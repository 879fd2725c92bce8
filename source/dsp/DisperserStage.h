#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

namespace zr::dsp
{
// Phase smearing: cascaded all-pass sections at a centre frequency followed by
// two modulated phaser chains, a post equaliser and a chain gain.
class DisperserStage
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec);
    void rebuildDispersModel();
    void updatePostEq();
    void process (juce::AudioBuffer<float>& buffer);

    bool isPrepared() const noexcept { return prepared; }

    double sampleRate = 44100.0;
    float dispersAmount = 0.0f;
    float dispersFrequency = 0.0f;
    float dispersQAmount = 0.5f;
    float centerSmoothCoeff = 0.0f;

    void reset() noexcept {}
private:
    bool prepared = false;
};
} // namespace zr::dsp
