#include "dsp/Eq8Stage.h"

#include "dsp/SignalGuards.h"
#include "shared/dsp/Decibels.h"
#include "shared/dsp/RackCurves.h"
#include "shared/env/EnvVars.h"
#include "shared/simd/VectorOps.h"

#include <algorithm>
#include <cmath>

namespace zr::dsp
{
namespace
{
using Coeffs = juce::dsp::IIR::ArrayCoefficients<float>;

constexpr float kGrid100 = 0.78740156f; // macro position 100/127

// The makers need a gain above zero: a peak designed at gain 0 divides by
// zero and fills the filter with NaN, and a shelf at gain 0 mutes the whole
// band instead of the shelf. Anything at or below -100 dB is therefore
// designed at the -100 dB gain itself.
constexpr float kSmallestDesignGain = 1.0e-5f;

inline float designGain (float dB) noexcept
{
    return std::max (shared::dsp::decibelsToGain (dB), kSmallestDesignGain);
}

inline float smoothstep (float z) noexcept { return z * z * (3.0f - 2.0f * z); }
} // namespace

void Eq8Stage::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    preparedChannels = (int) spec.numChannels;

    for (auto& band : bands)
        band.prepare (spec);
    for (auto& shelf : shelves)
        shelf.prepare (spec);

    updateFilters();
}

void Eq8Stage::reset() noexcept
{
    for (auto& band : bands)
        band.reset();
    for (auto& shelf : shelves)
        shelf.reset();
}

// Everything one design reads: the settings, the quantities derived from them
// and, in the EQ B voicing, the ZR_ZUNK_EQB_* overrides (read once per design).
struct Eq8Stage::Voicing
{
    float Z = 0.0f; // zunk amount
    float d = 0.0f; // its smoothstep
    float A = 0.0f; // air amount
    bool B = false; // EQ B mode
    bool L = false; // alternate mode
    bool P = false; // the EQ B voicing proper
    bool lowSoft = false;
    bool noMaximize = false;
    float eqbHighShelfDb = 0.0f;
    float eqbOutputDb = 0.0f;
    float eqbLowShelfDb = 0.0f;
    float eqbLowMidDb = 0.0f;
    float eqbMidDb = 0.0f;
};

void Eq8Stage::apply (const settings::EqSettings& s)
{
    current = s;
    updateFilters();
}

void Eq8Stage::updateFilters()
{
    const Voicing v = currentVoicing();

    derived.airShelfDb = airShelfGainDb (v);
    derived.outputDb = outputTrimDb (v);
    designShelves (v);
    designBands (v);
}

Eq8Stage::Voicing Eq8Stage::currentVoicing() const noexcept
{
    Voicing v;
    v.Z = current.zunkAmount;
    v.d = smoothstep (v.Z);
    v.A = current.airAmount;
    v.B = current.eqBMode;
    v.L = current.alternateMode;
    v.P = v.B && ! v.L;
    v.lowSoft = current.softAmount < 0.08f;
    v.noMaximize = current.maximizeAmount <= 0.001f;

    // Only the EQ B voicing listens to its overrides.
    v.eqbHighShelfDb = v.P ? env::plainFloat ("ZR_ZUNK_EQB_HIGH_SHELF_DB", 0.0f) : 0.0f;
    v.eqbOutputDb = v.P ? env::plainFloat ("ZR_ZUNK_EQB_OUTPUT_DB", 0.0f) : 0.0f;
    v.eqbLowShelfDb = v.P ? env::plainFloat ("ZR_ZUNK_EQB_LOW_SHELF_DB", 0.0f) : 0.0f;
    v.eqbLowMidDb = v.P ? env::plainFloat ("ZR_ZUNK_EQB_LOW_MID_DB", 0.0f) : 0.0f;
    v.eqbMidDb = v.P ? env::plainFloat ("ZR_ZUNK_EQB_MID_DB", 0.0f) : 0.0f;
    return v;
}

float Eq8Stage::airShelfGainDb (const Voicing& v) const noexcept
{
    float f = 9.5f * v.A - 1.0f;
    if (v.lowSoft)
        f -= 0.38f;
    else if (v.noMaximize)
        f -= v.B ? 1.5f : 1.75f;
    if (v.L && ! v.noMaximize)
        f -= 4.25f;
    if (v.P)
        f += v.eqbHighShelfDb;
    else
    {
        const float p = shared::dsp::zunkPresence (v.Z);
        f = f - 4.0f * v.d - 5.5f * (1.0f - p);
        if (v.Z < 0.04f)
            f = std::min (f, -7.5f);
    }
    return f;
}

float Eq8Stage::outputTrimDb (const Voicing& v) const noexcept
{
    float o = (v.L && v.noMaximize) ? -3.1f : 0.0f;
    if (v.B)
    {
        if (v.lowSoft)
            o = -1.6f;
        else if (current.beefAmount >= 0.99f)
            o = -1.49f;
    }
    else if (v.lowSoft)
        o = -1.25f;
    if (v.P)
        o = o + v.eqbOutputDb - 0.5f * v.d;
    return o;
}

void Eq8Stage::designShelves (const Voicing& v)
{
    const float f = derived.airShelfDb;
    *shelves[airShelf].state = Coeffs::makeHighShelf (sampleRate, 3200.0f, 0.707f, designGain (f));
    *shelves[upperShelf].state = Coeffs::makeHighShelf (sampleRate, 7000.0f, 0.707f, designGain (0.66f * f));

    const float lowShelfDb = v.P ? 4.7f * v.d + v.eqbLowShelfDb : 0.0f;
    const float lowShelfHz = v.P ? 170.0f + 350.0f * v.d : 170.0f;
    *shelves[lowShelf].state = Coeffs::makeLowShelf (sampleRate, lowShelfHz, 0.707f, designGain (lowShelfDb));
}

void Eq8Stage::designBands (const Voicing& v)
{
    const int forcedBand = v.B ? 6 : (v.L ? 2 : 0);

    for (int band = 1; band <= 8; ++band)
    {
        const auto idx = (std::size_t) (band - 1);
        float y = 0.0f;
        float q = 0.707f;
        bool active = true;

        if (band == forcedBand)
        {
            y = v.B ? current.softBand6Db : altBand2Db;
            q = 0.9f;
        }
        else
        {
            y = tableBandGainDb (v, band);
            active = std::abs (y) >= bandThresholdDb (v);
        }

        derived.bandActive[idx] = active;

        // An inactive band keeps its last design and is skipped.
        if (active)
            *bands[idx].state = Coeffs::makePeakFilter (sampleRate, clampDesignFrequency (std::max (table.frequencyHz[idx], 30.0f), sampleRate), q, designGain (y));
    }
}

float Eq8Stage::bandThresholdDb (const Voicing& v) noexcept
{
    return v.lowSoft ? 0.18f : (! v.noMaximize ? 0.45f : 0.12f);
}

float Eq8Stage::tableBandGainDb (const Voicing& v, int band) const noexcept
{
    const auto idx = (std::size_t) (band - 1);
    const bool mid = band >= 3 && band <= 5;

    // The larger base gains are scaled down, and (outside the EQ B voicing)
    // the whole table follows the zunk macro.
    float a = v.lowSoft ? 0.89f : (v.noMaximize ? 0.86f : 0.76f);
    if (! v.P && v.Z < 0.04f)
        a = 0.5f;
    const float e = v.P ? 1.0f : std::max (v.Z / kGrid100, 0.0f);

    float x = e * table.gainDb[idx];
    if (std::abs (x) > 0.45f)
        x = a * x;

    if (v.P)
    {
        if (band == 2)
            x += v.eqbLowMidDb;
        else if (mid)
            x += v.eqbMidDb;
    }

    float y = x;
    if (v.lowSoft)
    {
        if (mid)
            y = x + 1.2f;
        else if (band == 2)
            y = std::abs (table.gainDb[idx]) < 0.45f ? x + 1.85f : x;
    }
    else if (! v.B && v.noMaximize)
    {
        if (mid)
            y += 1.35f;
        if (band == 4 || band == 5)
            y += 1.95f;
    }

    if (! v.P && mid)
    {
        y -= 2.6f * v.d;
        if (v.Z < kGrid100)
            y += 2.76f * (1.0f - v.Z / kGrid100);
        if (v.Z >= 0.99f)
            y += 2.08f;
    }

    return y;
}

void Eq8Stage::process (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    // Filters exist only for the prepared channels.
    const int channels = std::min (buffer.getNumChannels(), preparedChannels);

    if (n <= 0 || channels <= 0)
        return;

    auto block = juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, (size_t) channels);
    const juce::dsp::ProcessContextReplacing<float> context (block);

    // The active bands, then the shelves, in series.
    std::array<Filter*, 11> series {};
    std::size_t count = 0;
    for (std::size_t i = 0; i < bands.size(); ++i)
        if (derived.bandActive[i])
            series[count++] = &bands[i];
    for (auto& shelf : shelves)
        series[count++] = &shelf;

    Filter::processInSeries (series.data(), count, context);

    if (std::abs (derived.outputDb) > 1.0e-4f)
    {
        const float gain = shared::dsp::decibelsToGain (derived.outputDb);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            shared::simd::bufferScale (buffer.getWritePointer (ch), gain, (std::size_t) n);
    }
}
} // namespace zr::dsp
