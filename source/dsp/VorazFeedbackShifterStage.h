#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace zr::dsp
{
// Single-sideband frequency shifter, optionally above a crossover only.
class VorazFeedbackShifterStage
{
public:
    void prepare (double newSampleRate, int maximumBlockSize, int numChannels);
    void process (juce::AudioBuffer<float>& buffer);

    double sampleRate = 44100.0;
    float shiftHz = 0.0f;
    float crossoverHz = 420.0f;
    float outputGain = 1.0f;
    float crossoverCoeff = 0.0f;
    float crossoverGain = 0.0f;
    bool splitOn = false;
    void reset() noexcept {}
};
} // namespace zr::dsp
