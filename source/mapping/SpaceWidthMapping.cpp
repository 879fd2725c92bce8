// Mapping steps: the width stage, the hybrid reverb, the utility, the buzz
// parallel path and the limiter.

#include "mapping/MacroCurves.h"
#include "mapping/MacroMapping.h"
#include "shared/dsp/Decibels.h"
#include "shared/dsp/RackCurves.h"
#include "shared/env/EnvVars.h"

#include <algorithm>
#include <cmath>

namespace zr::mapping
{
namespace
{
constexpr float kGridSpanAboveCentre = 0.496063f; // 63/127
constexpr float kGrid25 = 0.19685039f;            // 25/127
constexpr float kGridSpanAbove25 = 0.8031496f;     // 102/127

// A macro counts as "high" once its position past the start point is beyond
// 92 % of its travel.
inline bool pastNinetyTwoPercent (float position) noexcept
{
    return position >= 0.0f && std::min (position, 1.0f) > 0.92f;
}

// The utility's gain in dB: the zunk trim, the width lift, the low-zunk lift,
// the top-zunk lift, the linked model, the presence trim and a low dry.
float utilityGainDb (float y, float w, float dry, float linked) noexcept
{
    const float n = w <= 1.0e-5f ? 0.0f : (w >= kGridCentre ? 1.0f : w / kGridCentre);
    const float oneMinusW = 1.0f - w;
    const float p = shared::dsp::zunkPresence (y);

    float gainDb = 3.85f - 0.97f * y;
    gainDb += n * (1.65f * (oneMinusW * oneMinusW * oneMinusW * oneMinusW) + 0.85f * (w * w * w * w));
    gainDb += n < 0.04f ? -2.15f : 0.0f;
    gainDb += y < 0.77740157f ? 4.0f - 4.0f * y / kGrid100 : 0.0f;
    gainDb += y > 0.79740155f ? 2.6f * (y - kGrid100) / kGridTopSpan : 0.0f;
    gainDb += -7.8f * linked;
    gainDb += -4.9f * (1.0f - p);
    gainDb += dry < 0.05f ? -0.85f : 0.0f;
    gainDb += env::plainFloat ("ZR_ZUNK_GAIN_DB", 0.0f);
    return gainDb;
}
} // namespace

settings::WidthSettings mapWidth (const DerivedMacros& d) noexcept
{
    settings::WidthSettings s;
    s.wideAmount = d.wideAmount;
    s.peakDb = -0.65f;
    s.shelfDb = 0.0f;

    if (d.wideEngaged)
    {
        // Below the centre both gains stay at 0 dB; full width gives +1.1 / +0.35 dB.
        const float e = std::max (d.wideAmount, kGridCentre) - kGridCentre;
        s.peakDb = e * 1.1f / kGridSpanAboveCentre;
        s.shelfDb = e * 0.35f / kGridSpanAboveCentre;
    }

    return s;
}

float reverbRoomSize (float air) noexcept
{
    return 0.25f + 0.73f * clamp01 (air);
}

settings::ReverbSettings mapReverb (const MacroState& m, const DerivedMacros& d, MappedValues& snap) noexcept
{
    // A high buzz or shift takes the reverb out entirely.
    const bool buzzHigh = pastNinetyTwoPercent ((clamp01 (m[kBuzz]) - kGrid25) / kGridSpanAbove25);
    const bool shiftHigh = pastNinetyTwoPercent ((clamp01 (m[kShift]) - kGridCentre) / kGridSpanAboveCentre);

    const float wetBase = 0.55f * clamp01 (m[kXtraWide]) * d.zunkChain * (1.0f - 0.38f * d.zunkTop * d.zunkTop);
    const float wet = (buzzHigh || shiftHigh) ? 0.0f : wetBase;

    const float room = reverbRoomSize (m[kAir]);
    const float soft = m[kSoft];
    const float dampingBase = soft < 0.0f ? 0.95f : 0.95f - 0.79999995f * std::min (soft, 1.0f);
    const float damping = std::clamp (dampingBase + 0.22f * d.zunkTop, 0.0f, 1.0f);
    const float dry = std::clamp (1.0f - 0.65f * wet, 0.0f, 1.0f);
    const float addWide = m[kAddWide];
    const float width = addWide < 0.0f ? 0.5f : 0.5f + 1.5f * std::min (addWide, 1.0f);

    settings::ReverbSettings s;
    s.roomSize = room;
    s.damping = damping;
    s.wetLevel = wet;
    s.dryLevel = dry;
    s.width = width;

    snap.soft = soft;
    snap.hybridRoom = room;
    snap.hybridDamping = damping;
    snap.hybridWet = wet;
    return s;
}

settings::UtilitySettings mapUtility (const MacroState& m, const DerivedMacros& d, MappedValues& snap) noexcept
{
    const float y = d.zunkAmount;
    const float w = d.wideAmount;
    const float dry = clamp01 (m[kDry]);

    const float linked = env::switchOn ("ZR_ZUNK_LINKED_MODEL")
                             ? smoothstep (clamp01 ((y - 0.5f) / 0.14999998f))
                             : 0.0f;

    settings::UtilitySettings s;
    s.width = widthFactor (w);
    s.wideAmount = w;
    s.gainLinear = shared::dsp::decibelsToGain (utilityGainDb (y, w, dry, linked));
    s.lowShelfDb = 2.0f * linked + env::plainFloat ("ZR_ZUNK_LOW_SHELF_DB", 0.0f);

    snap.beef = kRackBeef;
    snap.utilityGainLinear = s.gainLinear;
    snap.utilityWidth = s.width;
    return s;
}

float mapBuzzPath (const MacroState& m, MappedValues& snap) noexcept
{
    const float wet = clamp01 (smoothstep (m[kBuzz]));
    snap.buzzParallelWet = wet;
    return wet;
}

settings::LimiterSettings mapLimiter (const DerivedMacros& d, MappedValues& snap) noexcept
{
    settings::LimiterSettings s;
    s.zunkAmount = d.zunkAmount;
    s.maximize = kRackMaximize;
    s.soft = kLimiterSoft;
    snap.maximize = s.maximize;
    return s;
}
} // namespace zr::mapping
