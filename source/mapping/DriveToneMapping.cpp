// Mapping steps: the two equalisers, the overdrive and the saturator.

#include "dsp/ZRZunkRackGraph.h"
#include "shared/dsp/Decibels.h"
#include "shared/env/EnvVars.h"

#include <algorithm>
#include <cmath>

namespace zr::dsp
{
namespace
{
using Coeffs = juce::dsp::IIR::ArrayCoefficients<float>;
using F = debug::MappedSnapshot;
using mapping::clamp01;

// The makers need a gain above zero; -100 dB and below is designed at the
// -100 dB gain (a shelf at gain 0 would mute everything).
inline float designGain (float dB) noexcept { return std::max (shared::dsp::decibelsToGain (dB), 1.0e-5f); }

// Shelf and wet-filter frequencies stay between 80 Hz and 45 % of the rate.
inline float clampFilterHz (float hz, float nyq45) noexcept { return hz < 80.0f ? 80.0f : std::min (hz, nyq45); }

// The second equaliser's band 6 follows the soft macro from +3 dB at 0 to
// -9 dB at 1, with a small lift at the very bottom.
float softBand6Db (float soft) noexcept
{
    float db = soft < 0.0f ? 3.0f : 3.0f - 12.0f * std::pow (std::min (soft, 1.0f), 0.25f);
    if (soft < 0.08f)
        db += 0.58f;
    return db;
}
} // namespace

void ZRZunkRackGraph::mapEqualisers (const Macros& m, const Derived& d)
{
    // Each stage is designed once from its final settings: intermediate
    // designs would be overwritten before any audio runs through them.
    const float air = clamp01 (m[mapping::kAir]);

    eqA.airAmount = air;
    eqA.zunkAmount = d.zunkAmount;
    eqA.maximizeAmount = mapping::kRackMaximize;
    eqA.beefAmount = mapping::kRackBeef;
    eqA.updateFilters();

    const float band6 = softBand6Db (m[mapping::kSoft]);
    eqB.airAmount = air;
    eqB.eqBMode = true;
    eqB.alternateMode = false;
    eqB.softAmount = m[mapping::kSoft];
    eqB.softBand6Db = band6;
    eqB.maximizeAmount = mapping::kRackMaximize;
    eqB.beefAmount = mapping::kRackBeef;
    eqB.zunkAmount = d.zunkAmount;
    eqB.updateFilters();

    snapshot.set (F::softEqBand6Db, band6);
}

void ZRZunkRackGraph::mapOverdrive (const Macros& m, const Derived& d)
{
    auto& od = overdrive;
    const double sr = od.sampleRate;
    const float nyq45 = (float) (0.45 * sr);

    od.wideAmount = d.wideAmount;

    const bool liveTopology = env::switchOn ("ZR_ZUNK_OVERDRIVE_LIVE_TOPOLOGY");

    od.inputDb = env::plainFloat ("ZR_ZUNK_OVERDRIVE_INPUT_DB", 0.0f);

    const float driveScale = env::plainFloat ("ZR_ZUNK_OVERDRIVE_DRIVE_SCALE", 1.0f);
    const float driveOffset = env::plainFloat ("ZR_ZUNK_OVERDRIVE_DRIVE_OFFSET", 0.0f);
    const float baseDrive = std::max (driveScale * 4.7023435f + driveOffset, 0.01f);

    float wet = std::clamp (d.zunkChain * 10.0f / 100.0f, 0.0f, 1.0f);

    // A disperser near zero takes some of the drive's wet path and level.
    float outputTrimDb = 0.0f;
    if (clamp01 (m[mapping::kDispers]) < 0.04f)
    {
        wet *= 0.788f;
        outputTrimDb = -0.45f;
    }
    od.wet = wet;

    // More drive below macro position 100, less above.
    od.drive = baseDrive * (1.0f - 0.24000001f * d.zunkExcess / mapping::kGridTopSpan);

    const float preserveScale = env::plainFloat ("ZR_ZUNK_OVERDRIVE_PRESERVE_SCALE", 1.0f);
    const float preserveOffset = env::plainFloat ("ZR_ZUNK_OVERDRIVE_PRESERVE_OFFSET", 0.0f);
    od.preserve = std::clamp (clamp01 (preserveScale * 0.546875f + preserveOffset)
                                  * (1.0f + 0.08000004f * d.zunkExcess / mapping::kGridTopSpan),
                              0.0f, 0.92f);

    od.outputDb = env::plainFloat ("ZR_ZUNK_OVERDRIVE_OUTPUT_DB", 0.0f) + outputTrimDb;

    od.preHighpassDb = env::plainFloat ("ZR_ZUNK_OVERDRIVE_PRE_HIGHPASS_DB", 0.0f);
    od.wetHighpassDb = env::plainFloat ("ZR_ZUNK_OVERDRIVE_WET_HIGHPASS_DB", 0.0f);
    od.postHighpassDb = env::plainFloat ("ZR_ZUNK_OVERDRIVE_POST_HIGHPASS_DB", 0.0f);

    od.preShelfDb = env::plainFloat ("ZR_ZUNK_OVERDRIVE_FILTER_PRE_SHELF_DB", 0.0f);
    od.preShelfHz = clampFilterHz (env::plainFloat ("ZR_ZUNK_OVERDRIVE_FILTER_PRE_SHELF_HZ", 3200.0f), nyq45);

    if (liveTopology)
    {
        od.wetLowpassHz = env::plainFloat ("ZR_ZUNK_OVERDRIVE_LIVE_LOWPASS_HZ", 12000.0f);
        od.wetHighpassHz = env::plainFloat ("ZR_ZUNK_OVERDRIVE_LIVE_HIGHPASS_HZ", 120.0f);
        od.wetShelfDb = env::plainFloat ("ZR_ZUNK_OVERDRIVE_LIVE_TONE_DB", 0.0f);
    }
    else
    {
        od.wetLowpassHz = env::plainFloat ("ZR_ZUNK_OVERDRIVE_FILTER_WET_LOWPASS_HZ", 0.0f);
        od.wetHighpassHz = env::plainFloat ("ZR_ZUNK_OVERDRIVE_FILTER_WET_HIGHPASS_HZ", 0.0f);
        od.wetShelfDb = env::plainFloat ("ZR_ZUNK_OVERDRIVE_FILTER_WET_SHELF_DB", 0.0f);
    }

    od.wetShelfHz = clampFilterHz (env::plainFloat ("ZR_ZUNK_OVERDRIVE_FILTER_WET_SHELF_HZ", 6000.0f), nyq45);

    od.zunkSmooth = d.zunkSmooth;

    float link = 0.0f;
    if (env::switchOn ("ZR_ZUNK_LINKED_MODEL"))
        link = -2.5f * mapping::smoothstep (std::clamp ((d.zunkAmount - 0.5f) / 0.14999998f, 0.0f, 1.0f));

    const float postDb = link - 4.2f * d.zunkSmooth + env::plainFloat ("ZR_ZUNK_OVERDRIVE_FILTER_POST_SHELF_DB", 0.0f);
    od.postShelfBaseDb = postDb;
    od.postShelfDb = postDb;
    od.postShelfAppliedDb = postDb;

    od.postShelfHz = clampFilterHz (env::plainFloat ("ZR_ZUNK_OVERDRIVE_FILTER_POST_SHELF_HZ", 5600.0f - 3000.0f * d.zunkSmooth), nyq45);

    od.preShelfOn = std::abs (od.preShelfDb) > 1.0e-4f;
    od.wetLowpassOn = od.wetLowpassHz >= 80.0f && od.wetLowpassHz < nyq45;
    od.wetHighpassOn = od.wetHighpassHz >= 20.0f && od.wetHighpassHz < nyq45;
    od.wetShelfOn = std::abs (od.wetShelfDb) > 1.0e-4f;
    od.postShelfOn = std::abs (od.postShelfDb) > 1.0e-4f;

    // A switched-off filter keeps its last design; the stage bypasses it.
    if (od.preShelfOn)
        *od.preShelf.state = Coeffs::makeHighShelf (sr, std::max (od.preShelfHz, 2.0f), 0.707f, designGain (od.preShelfDb));
    if (od.wetLowpassOn)
        *od.wetLowpass.state = Coeffs::makeLowPass (sr, od.wetLowpassHz, 0.707f);
    if (od.wetHighpassOn)
        *od.wetHighpass.state = Coeffs::makeHighPass (sr, od.wetHighpassHz, 0.707f);
    if (od.wetShelfOn)
        *od.wetShelf.state = Coeffs::makeHighShelf (sr, std::max (od.wetShelfHz, 2.0f), 0.707f, designGain (od.wetShelfDb));
    if (od.postShelfOn)
        *od.postShelf.state = Coeffs::makeHighShelf (sr, std::max (od.postShelfHz, 2.0f), 0.707f, designGain (od.postShelfDb));

    od.shape = env::clampedInteger ("ZR_ZUNK_OVERDRIVE_SHAPE", 0, 0, 6);
    od.asym = std::clamp (env::plainFloat ("ZR_ZUNK_OVERDRIVE_ASYM", 0.0f) + 0.04f * d.zunkSmooth, -0.95f, 0.95f);
    od.cubicInputScale = std::clamp (env::plainFloat ("ZR_ZUNK_OVERDRIVE_CUBIC_INPUT_SCALE", 1.0f), 0.25f, 4.0f);
    od.cubicThreshold = std::clamp (env::plainFloat ("ZR_ZUNK_OVERDRIVE_CUBIC_THRESHOLD", 1.0f), 0.25f, 4.0f);
    od.cubicOutputGain = shared::dsp::decibelsToGain (env::plainFloat ("ZR_ZUNK_OVERDRIVE_CUBIC_OUTPUT_DB", 0.0f));
    od.wetAllpass = std::clamp (env::plainFloat ("ZR_ZUNK_OVERDRIVE_WET_ALLPASS", 0.0f), -0.95f, 0.95f);
    od.wetDelaySamples = env::clampedInteger ("ZR_ZUNK_OVERDRIVE_WET_DELAY_SAMPLES", 0, 0, 8);

    snapshot.set (F::beef, mapping::kRackBeef);
    snapshot.set (F::overdriveDrive, od.drive);
    snapshot.set (F::overdriveWet, od.wet);
    snapshot.set (F::soft, mapping::kLimiterSoft);
    snapshot.set (F::clipAmt, mapping::kClipAmount);
}

void ZRZunkRackGraph::mapSaturator (const Macros&, const Derived& d)
{
    const float y = d.zunkTop;
    const float s = d.zunkSmooth;
    auto& sat = saturator;

    sat.satHighBandMix = (0.3f * (1.0f - 0.28f * s) + 0.032f * s) * (1.0f - 0.2f * y);
    sat.satHighBandDrive = 1.75f - 1.23f * s;
    sat.satAsymMix = 0.58f * s * (1.0f - 0.3f * y);
    sat.satAsymBias = 0.075f * s;
    sat.satSquareCoef = 0.12f * s * (1.0f - 0.35f * y);
    sat.satCubicCoef = 0.14f * s * s * (1.0f - 0.18f * y);
    sat.satClipBlend = 1.0f - 0.78f * s;
    sat.satPreGain = shared::dsp::decibelsToGain (4.0157447f + 0.08f * s);
    sat.satDrive = 1.1f;

    const float curveDb = -0.55f * y * y - 2.4f * s;
    const float levelDb = curveDb - 14.015746f;
    sat.satOutputGain = shared::dsp::decibelsToGain (levelDb);
    sat.satOutputTrim = 1.0f;
    sat.satDryWet = d.zunkChain;

    snapshot.set (F::saturatorDrive, 1.1f);
    // The output level against the saturator's -14.015748 dB reference.
    snapshot.set (F::saturatorPostDbRel, levelDb + 14.015748f);
    snapshot.set (F::saturatorSoftness, 0.0f);
    snapshot.set (F::saturatorDryWet, sat.satDryWet);
    snapshot.set (F::beef, mapping::kRackBeef);
}
} // namespace zr::dsp
