#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cstdint>

namespace zr::dsp
{
// Model of one multiband dynamics device of the rack (the two OTT passes and
// the three MBC devices). The mapping writes zunkAmount and calls
// setMacroInfluence; process runs the model over a block.
class MultibandDynamicsStage
{
public:
    enum class Kind : std::uint32_t
    {
        Ott = 0,
        OttPass2 = 1,
        Mbc = 2
    };

    void prepare (const juce::dsp::ProcessSpec& spec);
    // The six trailing values carry nothing; the model follows kind and zunkAmount.
    void setMacroInfluence (Kind newKind, float, float, float, float, float, float);
    void process (juce::AudioBuffer<float>& buffer);

    Kind kind = Kind::Ott;
    float wet = 1.0f;
    bool modelActive = false;
    float zunkAmount = 0.78740156f;
    double sampleRate = 48000.0;
    void reset() noexcept {}
};
} // namespace zr::dsp
