#include "dsp/Eq8Stage.h"

#include "debug/MappedSnapshot.h"
#include "dsp/SignalGuards.h"
#include "shared/dsp/Decibels.h"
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

void Eq8Stage::updateFilters()
{
    const float Z = zunkAmount;
    const float d = smoothstep (Z);
    const float A = airAmount;
    const float S = softAmount;
    const float M = maximizeAmount;
    const bool B = eqBMode;
    const bool L = alternateMode;
    const bool P = B && ! L; // the EQ B voicing proper

    const bool lowSoft = S < 0.08f;
    const bool noMaximize = M <= 0.001f;

    // Only the EQ B voicing listens to its overrides.
    const float eqbHighShelfDb = P ? env::plainFloat ("ZR_ZUNK_EQB_HIGH_SHELF_DB", 0.0f) : 0.0f;
    const float eqbOutputDb = P ? env::plainFloat ("ZR_ZUNK_EQB_OUTPUT_DB", 0.0f) : 0.0f;
    const float eqbLowShelfDb = P ? env::plainFloat ("ZR_ZUNK_EQB_LOW_SHELF_DB", 0.0f) : 0.0f;
    const float eqbLowMidDb = P ? env::plainFloat ("ZR_ZUNK_EQB_LOW_MID_DB", 0.0f) : 0.0f;
    const float eqbMidDb = P ? env::plainFloat ("ZR_ZUNK_EQB_MID_DB", 0.0f) : 0.0f;

    // Air shelf gain.
    float f = 9.5f * A - 1.0f;
    if (lowSoft)
        f -= 0.38f;
    else if (noMaximize)
        f -= B ? 1.5f : 1.75f;
    if (L && ! noMaximize)
        f -= 4.25f;
    if (P)
        f += eqbHighShelfDb;
    else
    {
        const float zc = std::clamp (Z, 0.0f, 1.0f);
        const float p = zc >= kGrid100 ? 1.0f : 0.14f + 0.86f * zc / kGrid100;
        f = f - 4.0f * d - 5.5f * (1.0f - p);
        if (Z < 0.04f)
            f = std::min (f, -7.5f);
    }

    // Output trim.
    float o = (L && noMaximize) ? -3.1f : 0.0f;
    if (B)
    {
        if (lowSoft)
            o = -1.6f;
        else if (beefAmount >= 0.99f)
            o = -1.49f;
    }
    else if (lowSoft)
        o = -1.25f;
    if (P)
        o = o + eqbOutputDb - 0.5f * d;
    outputDb = o;

    if (! P && snapshot != nullptr)
        snapshot->set (debug::MappedSnapshot::eqAirShelfDb, f);

    *shelves[airShelf].state = Coeffs::makeHighShelf (sampleRate, 3200.0f, 0.707f, designGain (f));
    *shelves[upperShelf].state = Coeffs::makeHighShelf (sampleRate, 7000.0f, 0.707f, designGain (0.66f * f));

    const float lowShelfDb = P ? 4.7f * d + eqbLowShelfDb : 0.0f;
    const float lowShelfHz = P ? 170.0f + 350.0f * d : 170.0f;
    *shelves[lowShelf].state = Coeffs::makeLowShelf (sampleRate, lowShelfHz, 0.707f, designGain (lowShelfDb));

    // Band constants: scale of the larger base gains, activity threshold and
    // the factor that follows the zunk macro.
    float a = lowSoft ? 0.89f : (noMaximize ? 0.86f : 0.76f);
    if (! P && Z < 0.04f)
        a = 0.5f;
    const float t = lowSoft ? 0.18f : (! noMaximize ? 0.45f : 0.12f);
    const float e = P ? 1.0f : std::max (Z / kGrid100, 0.0f);

    const int forcedBand = B ? 6 : (L ? 2 : 0);

    for (int band = 1; band <= 8; ++band)
    {
        const auto idx = (std::size_t) (band - 1);
        float y = 0.0f;
        float q = 0.707f;
        bool active = true;

        if (band == forcedBand)
        {
            y = B ? softBand6Db : altBand2Db;
            q = 0.9f;
        }
        else
        {
            const bool mid = band >= 3 && band <= 5;

            float x = e * bandGainDb[idx];
            if (std::abs (x) > 0.45f)
                x = a * x;

            if (P)
            {
                if (band == 2)
                    x += eqbLowMidDb;
                else if (mid)
                    x += eqbMidDb;
            }

            if (lowSoft)
            {
                if (mid)
                    y = x + 1.2f;
                else if (band == 2)
                    y = std::abs (bandGainDb[idx]) < 0.45f ? x + 1.85f : x;
                else
                    y = x;
            }
            else if (! B && noMaximize)
            {
                y = x;
                if (mid)
                    y += 1.35f;
                if (band == 4 || band == 5)
                    y += 1.95f;
            }
            else
                y = x;

            if (! P && mid)
            {
                y -= 2.6f * d;
                if (Z < kGrid100)
                    y += 2.76f * (1.0f - Z / kGrid100);
                if (Z >= 0.99f)
                    y += 2.08f;
            }

            active = std::abs (y) >= t;
        }

        bandActive[idx] = active;

        // An inactive band keeps its last design and is skipped.
        if (active)
            *bands[idx].state = Coeffs::makePeakFilter (sampleRate, clampDesignFrequency (std::max (bandFreqHz[idx], 30.0f), sampleRate), q, designGain (y));
    }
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

    for (std::size_t i = 0; i < bands.size(); ++i)
        if (bandActive[i])
            bands[i].process (context);

    for (auto& shelf : shelves)
        shelf.process (context);

    if (std::abs (outputDb) > 1.0e-4f)
    {
        const float gain = shared::dsp::decibelsToGain (outputDb);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            shared::simd::bufferScale (buffer.getWritePointer (ch), gain, (std::size_t) n);
    }
}
} // namespace zr::dsp
