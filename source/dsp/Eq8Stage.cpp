#include "dsp/Eq8Stage.h"

#include "dsp/SignalGuards.h"
#include "shared/dsp/Decibels.h"
#include "shared/settings/SettingsGuards.h"
#include "shared/simd/VectorOps.h"

#include <algorithm>
#include <cmath>

namespace zr::dsp
{
namespace
{
using Coeffs = juce::dsp::IIR::ArrayCoefficients<float>;

// The makers need a gain above zero: a peak designed at gain 0 divides by
// zero and fills the filter with NaN, and a shelf at gain 0 mutes the whole
// band instead of the shelf. Anything at or below -100 dB is therefore
// designed at the -100 dB gain itself.
constexpr float kSmallestDesignGain = 1.0e-5f;

inline float designGain (float dB) noexcept
{
    return std::max (shared::dsp::decibelsToGain (dB), kSmallestDesignGain);
}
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

void Eq8Stage::apply (const settings::EqSettings& settingsIn)
{
    // Band frequencies are pulled into the design range when the bands are
    // designed; the low shelf's is not, so its guard is the design range.
    using settings::guarded, settings::kMaxFilterDb;
    const settings::EqSettings d {};
    const settings::EqBand band {};
    auto s = settingsIn;
    for (auto& b : s.bands)
    {
        b.hz = guarded (b.hz, kMinDesignHz, 100000.0f, band.hz);
        b.db = guarded (b.db, -kMaxFilterDb, kMaxFilterDb, band.db);
        b.q = guarded (b.q, 0.05f, 100.0f, band.q);
    }
    s.airShelfDb = guarded (s.airShelfDb, -kMaxFilterDb, kMaxFilterDb, d.airShelfDb);
    s.upperShelfDb = guarded (s.upperShelfDb, -kMaxFilterDb, kMaxFilterDb, d.upperShelfDb);
    s.lowShelfDb = guarded (s.lowShelfDb, -kMaxFilterDb, kMaxFilterDb, d.lowShelfDb);
    s.lowShelfHz = guarded (s.lowShelfHz, kMinDesignHz, kMaxDesignFraction * (float) sampleRate, d.lowShelfHz);
    s.outputDb = guarded (s.outputDb, -settings::kMaxLevelDb, settings::kMaxLevelDb, d.outputDb);
    current = s;
    updateFilters();
}

void Eq8Stage::updateFilters()
{
    *shelves[airShelf].state = Coeffs::makeHighShelf (sampleRate, 3200.0f, 0.707f, designGain (current.airShelfDb));
    *shelves[upperShelf].state = Coeffs::makeHighShelf (sampleRate, 7000.0f, 0.707f, designGain (current.upperShelfDb));
    *shelves[lowShelf].state = Coeffs::makeLowShelf (sampleRate, current.lowShelfHz, 0.707f, designGain (current.lowShelfDb));

    // An inactive band keeps its last design and is skipped.
    for (std::size_t i = 0; i < bands.size(); ++i)
    {
        const auto& b = current.bands[i];
        if (b.active)
            *bands[i].state = Coeffs::makePeakFilter (sampleRate, clampDesignFrequency (std::max (b.hz, 30.0f), sampleRate), b.q, designGain (b.db));
    }

    outputTrimmed = std::abs (current.outputDb) > 1.0e-4f;
    outputGain = outputTrimmed ? shared::dsp::decibelsToGain (current.outputDb) : 1.0f;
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
        if (current.bands[i].active)
            series[count++] = &bands[i];
    for (auto& shelf : shelves)
        series[count++] = &shelf;

    Filter::processInSeries (series.data(), count, context);

    if (outputTrimmed)
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            shared::simd::bufferScale (buffer.getWritePointer (ch), outputGain, (std::size_t) n);
}
} // namespace zr::dsp
