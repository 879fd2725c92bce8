#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>

namespace zr::dsp
{
// The rack's eight-band equaliser with its fixed shelves and output trim.
// Every setting change is followed by updateFilters; process only filters.
class Eq8Stage
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec);
    void updateFilters();
    void process (juce::AudioBuffer<float>& buffer);

    double sampleRate = 44100.0;
    std::array<float, 8> bandFreqHz {};
    std::array<float, 8> bandGainDb {};
    float airAmount = 0.0f;
    float softBand6Db = 0.0f;
    float softAmount = 1.0f;
    float beefAmount = 0.0f;
    float maximizeAmount = 0.535433f;
    float zunkAmount = 0.787402f;
    float altBand2Db = 0.0f;
    float outputDb = 0.0f;
    bool eqBMode = false;
    bool alternateMode = false;
    void reset() noexcept {}
};
} // namespace zr::dsp
