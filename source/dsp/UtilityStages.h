#pragma once

#include "shared/settings/StageSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/DuplicatedBiquad.h"

namespace zr::dsp
{
using DuplicatedFilter = DuplicatedBiquad;

// The nested chain the rack switches in with its wide macro: a peak filter
// at 1200 Hz and a high shelf at 5500 Hz, designed from the mapping's gains.
class WideNestedChainStubStage
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec);
    void apply (const settings::WidthSettings& s);
    void process (juce::AudioBuffer<float>& buffer) noexcept;
    void reset() noexcept;

    // The chain runs while the wide macro is disengaged or at/above its
    // centre, and stays out between those ranges.
    static bool runs (float wideAmount) noexcept;

    double sampleRate = 44100.0;
    float wideAmount = 0.0f;
    DuplicatedFilter peak;
    DuplicatedFilter highShelf;
};

// The rack's utility device: mid/side width, a gain without ramp and a low
// shelf at 180 Hz.
class UtilityStage
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec);
    void process (juce::AudioBuffer<float>& buffer) noexcept;
    void reset() noexcept;

    // Takes the width, the gain (applied without ramp) and designs the low shelf.
    void apply (const settings::UtilitySettings& s);

    // True when the width step would change a stereo block.
    bool widthActive() const noexcept;

    juce::dsp::Gain<float> gain;
    DuplicatedFilter lowShelf;
    double sampleRate = 44100.0;
    float utilityWidth = 1.0f; // used clamped to 0..2; 1 leaves the image alone
    float wideAmount = 0.0f;
};
} // namespace zr::dsp
