#pragma once

#include "shared/settings/StageSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/DuplicatedBiquad.h"

namespace zr::dsp
{
using DuplicatedFilter = DuplicatedBiquad;

// The nested chain the rack switches in with its wide macro: a peak filter
// at 1200 Hz and a high shelf at 5500 Hz, designed from the mapping's gains,
// run while its settings say it is engaged.
class WideNestedChainStubStage
{
public:
    // Designs both filters flat (0 dB) for the rate; the wide amount stays.
    void prepare (const juce::dsp::ProcessSpec& spec);
    void apply (const settings::WidthSettings& s);
    void process (juce::AudioBuffer<float>& buffer) noexcept;
    void reset() noexcept;
    static constexpr int latencySamples() noexcept { return 0; }

    const settings::WidthSettings& settings() const noexcept { return current; }
    const DuplicatedFilter& peakFilter() const noexcept { return peak; }
    const DuplicatedFilter& highShelfFilter() const noexcept { return highShelf; }

private:
    settings::WidthSettings current;
    double sampleRate = 44100.0;
    DuplicatedFilter peak;
    DuplicatedFilter highShelf;
};

// The rack's utility device: mid/side width, a gain without ramp and a low
// shelf at 180 Hz.
class UtilityStage
{
public:
    // Unity gain and a flat shelf for the rate; the width settings stay.
    void prepare (const juce::dsp::ProcessSpec& spec);
    void process (juce::AudioBuffer<float>& buffer) noexcept;
    void reset() noexcept;
    static constexpr int latencySamples() noexcept { return 0; }

    // Takes the width (used clamped to 0..2; 1 leaves the image alone), the
    // gain (applied without ramp) and designs the low shelf.
    void apply (const settings::UtilitySettings& s);

    // True when the width step would change a stereo block.
    bool widthActive() const noexcept;

    const settings::UtilitySettings& settings() const noexcept { return current; }
    const juce::dsp::Gain<float>& gainStage() const noexcept { return gain; }
    const DuplicatedFilter& lowShelfFilter() const noexcept { return lowShelf; }

private:
    settings::UtilitySettings current;
    juce::dsp::Gain<float> gain;
    DuplicatedFilter lowShelf;
    double sampleRate = 44100.0;
};
} // namespace zr::dsp
