// Mapping steps: the two equalisers, the overdrive and the saturator.

#include "mapping/MacroCurves.h"
#include "mapping/MacroMapping.h"
#include "shared/dsp/Decibels.h"

#include <algorithm>
#include <cmath>

namespace zr::mapping
{
namespace
{
// The second equaliser's band 6 follows the soft macro from +3 dB at 0 to
// -9 dB at 1, with a small lift at the very bottom.
float softBand6Db (float soft) noexcept
{
    float db = soft < 0.0f ? 3.0f : 3.0f - 12.0f * std::pow (std::min (soft, 1.0f), 0.25f);
    if (soft < 0.08f)
        db += 0.58f;
    return db;
}

// Drive, wet share, preserve and output level of the overdrive.
void mapOverdriveLevels (const MacroState& m, const DerivedMacros& d, const settings::OverdriveTuning& t,
                         settings::OverdriveSettings& od) noexcept
{
    od.inputDb = t.inputDb;

    const float driveScale = t.driveScale;
    const float driveOffset = t.driveOffset;
    const float baseDrive = std::max (driveScale * 4.7023435f + driveOffset, 0.01f);

    float wet = std::clamp (d.zunkChain * 10.0f / 100.0f, 0.0f, 1.0f);

    // A disperser near zero takes some of the drive's wet path and level.
    float outputTrimDb = 0.0f;
    if (clamp01 (m[kDispers]) < 0.04f)
    {
        wet *= 0.788f;
        outputTrimDb = -0.45f;
    }
    od.wet = wet;

    // More drive below macro position 100, less above.
    od.drive = baseDrive * (1.0f - 0.24000001f * d.zunkExcess / kGridTopSpan);

    const float preserveScale = t.preserveScale;
    const float preserveOffset = t.preserveOffset;
    od.preserve = std::clamp (clamp01 (preserveScale * 0.546875f + preserveOffset)
                                  * (1.0f + 0.08000004f * d.zunkExcess / kGridTopSpan),
                              0.0f, 0.92f);

    od.outputDb = t.outputDb + outputTrimDb;
}

// The tone filters' gains and frequencies, as the tuning gives them; the
// stage keeps the frequencies within its rate.
void mapOverdriveTone (const DerivedMacros& d, const settings::Tuning& tuning, settings::OverdriveSettings& od) noexcept
{
    const auto& t = tuning.overdrive;
    od.preHighpassDb = t.preHighpassDb;
    od.wetHighpassDb = t.wetHighpassDb;
    od.postHighpassDb = t.postHighpassDb;

    od.preShelfDb = t.filterPreShelfDb;
    od.preShelfHz = t.filterPreShelfHz;

    if (t.liveTopology)
    {
        od.wetLowpassHz = t.liveLowpassHz;
        od.wetHighpassHz = t.liveHighpassHz;
        od.wetShelfDb = t.liveToneDb;
    }
    else
    {
        od.wetLowpassHz = t.filterWetLowpassHz;
        od.wetHighpassHz = t.filterWetHighpassHz;
        od.wetShelfDb = t.filterWetShelfDb;
    }

    od.wetShelfHz = t.filterWetShelfHz;

    od.zunkSmooth = d.zunkSmooth;

    float link = 0.0f;
    if (tuning.linkedModel)
        link = -2.5f * smoothstep (std::clamp ((d.zunkAmount - 0.5f) / 0.14999998f, 0.0f, 1.0f));

    od.postShelfDb = link - 4.2f * d.zunkSmooth + t.filterPostShelfDb;
    od.postShelfHz = t.filterPostShelfHz.value_or (5600.0f - 3000.0f * d.zunkSmooth);

    // The tilt follows the post shelf unless the switch is set to 0 or below.
    od.crestTiltOn = ! t.crestTilt.has_value() || *t.crestTilt > 0;
}

// The clipping curve: its shape, asymmetry, cubic knee and the wet path's
// all-pass and delay.
void mapOverdriveShape (const DerivedMacros& d, const settings::OverdriveTuning& t, settings::OverdriveSettings& od) noexcept
{
    od.shape = t.shape;
    od.asym = std::clamp (t.asym + 0.04f * d.zunkSmooth, -0.95f, 0.95f);
    od.cubicInputScale = std::clamp (t.cubicInputScale, 0.25f, 4.0f);
    od.cubicThreshold = std::clamp (t.cubicThreshold, 0.25f, 4.0f);
    od.cubicOutputGain = shared::dsp::decibelsToGain (t.cubicOutputDb);
    od.wetAllpass = std::clamp (t.wetAllpass, -0.95f, 0.95f);
    od.wetDelaySamples = t.wetDelaySamples;
}
} // namespace

namespace
{
// The chain runs the first equaliser unless dispers is high (0.92 and up),
// or dispers, zunk and wide together hand the place to the second.
bool eqAEngaged (const MacroState& m) noexcept
{
    return m[kDispers] < 0.92f && (m[kDispers] < 0.12f || m[kZunk] <= 0.04f || ! wideEngaged (m[kWide]));
}

bool eqBEngaged (const MacroState& m) noexcept
{
    return m[kZunk] > 0.04f && m[kDispers] >= 0.12f && wideEngaged (m[kWide]);
}
} // namespace

EqControls eqAControls (const MacroState& m, const DerivedMacros& d) noexcept
{
    EqControls c;
    c.airAmount = clamp01 (m[kAir]);
    c.zunkAmount = d.zunkAmount;
    c.maximizeAmount = kRackMaximize;
    c.beefAmount = kRackBeef;
    return c;
}

EqControls eqBControls (const MacroState& m, const DerivedMacros& d) noexcept
{
    EqControls c;
    c.airAmount = clamp01 (m[kAir]);
    c.eqBMode = true;
    c.alternateMode = false;
    c.softAmount = m[kSoft];
    c.softBand6Db = softBand6Db (m[kSoft]);
    c.maximizeAmount = kRackMaximize;
    c.beefAmount = kRackBeef;
    c.zunkAmount = d.zunkAmount;
    return c;
}

settings::EqSettings mapEqA (const MacroState& m, const DerivedMacros& d) noexcept
{
    auto s = eqVoicing (kEqATable, eqAControls (m, d));
    s.engaged = eqAEngaged (m);
    return s;
}

settings::EqSettings mapEqB (const MacroState& m, const DerivedMacros& d, const settings::EqTuning& tuning, MappedValues& snap) noexcept
{
    auto controls = eqBControls (m, d);
    controls.tuning = tuning;
    auto s = eqVoicing (kEqBTable, controls);
    s.engaged = eqBEngaged (m);

    snap[Snap::softEqBand6Db] = controls.softBand6Db;
    return s;
}

settings::OverdriveSettings mapOverdrive (const MacroState& m, const DerivedMacros& d, const settings::Tuning& tuning,
                                          MappedValues& snap) noexcept
{
    settings::OverdriveSettings od;
    od.engaged = wideEngaged (m[kWide]);

    mapOverdriveLevels (m, d, tuning.overdrive, od);
    mapOverdriveTone (d, tuning, od);
    mapOverdriveShape (d, tuning.overdrive, od);

    snap[Snap::beef] = kRackBeef;
    snap[Snap::overdriveDrive] = od.drive;
    snap[Snap::overdriveWet] = od.wet;
    snap[Snap::soft] = kLimiterSoft;
    snap[Snap::clipAmt] = kClipAmount;
    return od;
}

settings::SaturatorSettings mapSaturator (const DerivedMacros& d, MappedValues& snap) noexcept
{
    const float y = d.zunkTop;
    const float s = d.zunkSmooth;
    settings::SaturatorSettings sat;

    sat.highBandMix = (0.3f * (1.0f - 0.28f * s) + 0.032f * s) * (1.0f - 0.2f * y);
    sat.highBandDrive = 1.75f - 1.23f * s;
    sat.asymMix = 0.58f * s * (1.0f - 0.3f * y);
    sat.asymBias = 0.075f * s;
    sat.squareCoef = 0.12f * s * (1.0f - 0.35f * y);
    sat.cubicCoef = 0.14f * s * s * (1.0f - 0.18f * y);
    sat.clipBlend = 1.0f - 0.78f * s;
    sat.preGain = shared::dsp::decibelsToGain (4.0157447f + 0.08f * s);
    sat.drive = 1.1f;

    const float curveDb = -0.55f * y * y - 2.4f * s;
    const float levelDb = curveDb - 14.015746f;
    sat.outputGain = shared::dsp::decibelsToGain (levelDb);
    sat.outputTrim = 1.0f;
    sat.dryWet = d.zunkChain;

    snap[Snap::saturatorDrive] = 1.1f;
    // The output level against the saturator's -14.015748 dB reference.
    snap[Snap::saturatorPostDbRel] = levelDb + 14.015748f;
    snap[Snap::saturatorSoftness] = 0.0f;
    snap[Snap::saturatorDryWet] = sat.dryWet;
    snap[Snap::beef] = kRackBeef;
    return sat;
}
} // namespace zr::mapping
