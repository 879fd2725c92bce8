#pragma once

#include "shared/settings/StageSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/DuplicatedBiquad.h"

#include <array>

namespace zr::dsp
{
// The rack's eight-band equaliser with its fixed shelves and output trim.
// apply designs the shelves and the active bands from the settings (gains,
// frequencies and Qs as the mapping voiced them); process only filters.
class Eq8Stage
{
public:
    using Filter = DuplicatedBiquad;

    // Prepares every filter (clearing its state) and redesigns from the
    // settings in place.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Takes a mapping pass's settings and designs the shelves and the active
    // bands. Designs are copied into the existing coefficient sets, so it
    // allocates nothing once prepared.
    void apply (const settings::EqSettings& s);

    void process (juce::AudioBuffer<float>& buffer);

    // Clears every filter state; coefficients and settings stay.
    void reset() noexcept;
    static constexpr int latencySamples() noexcept { return 0; }

    enum ShelfIndex { airShelf = 0, upperShelf = 1, lowShelf = 2 };

    const settings::EqSettings& settings() const noexcept { return current; }
    const Filter& band (int index) const noexcept { return bands[(std::size_t) index]; }
    const Filter& shelf (ShelfIndex index) const noexcept { return shelves[(std::size_t) index]; }

private:
    settings::EqSettings current;
    double sampleRate = 44100.0;

    std::array<Filter, 8> bands;
    std::array<Filter, 3> shelves;

    void updateFilters();

    // The output trim's factor, and whether it is applied at all: taken from
    // the settings with the designs, so a block only multiplies.
    float outputGain = 1.0f;
    bool outputTrimmed = false;

    int preparedChannels = 0;
};
} // namespace zr::dsp
