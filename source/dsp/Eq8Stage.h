#pragma once

#include "shared/settings/StageSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/DuplicatedBiquad.h"
#include "dsp/StageContract.h"

#include <array>

namespace zr::dsp
{
// The rack's eight-band equaliser with its fixed shelves and output trim.
// Each instance has its own table of band frequencies and gains; apply
// designs the shelves and the active bands from the settings, process only
// filters.
class Eq8Stage
{
public:
    using Filter = DuplicatedBiquad;

    // The eight bands' centre frequencies (Hz) and base gains (dB).
    struct BandTable
    {
        std::array<float, 8> frequencyHz {};
        std::array<float, 8> gainDb {};
    };

    Eq8Stage() = default;
    explicit Eq8Stage (const BandTable& bandTable) : table (bandTable) {}

    // Prepares every filter (clearing its state) and redesigns from the
    // settings in place.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Takes a mapping pass's settings and redesigns: the output trim, the
    // band activity and the coefficients of the shelves and the active bands.
    // Designs are copied into the existing coefficient sets, so it allocates
    // nothing once prepared. In the EQ B voicing it reads the ZR_ZUNK_EQB_*
    // overrides.
    void apply (const settings::EqSettings& s);

    void process (juce::AudioBuffer<float>& buffer);

    // Clears every filter state; coefficients and settings stay.
    void reset() noexcept;
    static constexpr int latencySamples() noexcept { return 0; }

    // What the last design derived from the settings and the table.
    struct Design
    {
        float airShelfDb = 0.0f; // the air shelf's gain
        float outputDb = 0.0f;   // the output trim
        std::array<bool, 8> bandActive {};
    };

    enum ShelfIndex { airShelf = 0, upperShelf = 1, lowShelf = 2 };

    const settings::EqSettings& settings() const noexcept { return current; }
    const Design& design() const noexcept { return derived; }
    const BandTable& bandTable() const noexcept { return table; }
    const Filter& band (int index) const noexcept { return bands[(std::size_t) index]; }
    const Filter& shelf (ShelfIndex index) const noexcept { return shelves[(std::size_t) index]; }

private:
    settings::EqSettings current;
    Design derived;
    BandTable table;
    double sampleRate = 44100.0;
    float altBand2Db = 0.0f; // the alternate voicing's forced band 2

    std::array<Filter, 8> bands;
    std::array<Filter, 3> shelves;

    // The steps of a design.
    void updateFilters();
    struct Voicing;
    Voicing currentVoicing() const noexcept;
    float airShelfGainDb (const Voicing& v) const noexcept;
    float outputTrimDb (const Voicing& v) const noexcept;
    void designShelves (const Voicing& v);
    void designBands (const Voicing& v);
    float tableBandGainDb (const Voicing& v, int band) const noexcept;
    static float bandThresholdDb (const Voicing& v) noexcept;

    int preparedChannels = 0;
};

static_assert (isRackStage<Eq8Stage, settings::EqSettings>);
} // namespace zr::dsp
