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
// Every setting change is followed by updateFilters; process only filters.
class Eq8Stage
{
public:
    using Filter = DuplicatedBiquad;

    // Prepares every filter (clearing its state) and redesigns from the fields.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Recomputes the output trim, the band activity and the coefficients of
    // the shelves and the active bands. Designs are copied into the existing
    // coefficient sets, so it allocates nothing once prepared. In the EQ B
    // voicing it reads the ZR_ZUNK_EQB_* overrides.
    void updateFilters();

    // Takes a mapping pass's settings and redesigns (updateFilters).
    void apply (const settings::EqSettings& s);

    void process (juce::AudioBuffer<float>& buffer);

    // Clears every filter state; coefficients and settings stay.
    void reset() noexcept;
    static constexpr int latencySamples() noexcept { return 0; }
    const settings::EqSettings& settings() const noexcept { return current; }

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
    float airShelfDb = 0.0f; // the air shelf's gain of the last design
    bool eqBMode = false;
    bool alternateMode = false;
    std::array<bool, 8> bandActive {};

    std::array<Filter, 8> bands;

    enum ShelfIndex { airShelf = 0, upperShelf = 1, lowShelf = 2 };
    std::array<Filter, 3> shelves;

private:
    settings::EqSettings current;

    // The steps of updateFilters.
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
