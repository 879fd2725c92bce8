// Mapping steps: the width stage, the hybrid reverb, the utility, the buzz
// parallel path and the limiter.

#include "mapping/MacroCurves.h"
#include "mapping/MacroMapping.h"
#include "shared/dsp/Decibels.h"

#include <algorithm>
#include <cmath>

namespace zr::mapping
{
namespace
{
// The spans divide a distance from a start point, so that full macro travel comes out as 1.
constexpr float kGridSpanAboveCentre = 0.496063f; // 63/127
constexpr float kGrid25 = 0.19685039f;            // 25/127
constexpr float kGridSpanAbove25 = 0.8031496f;     // 102/127

// A macro counts as "high" once its position past the start point is beyond
// 92 % of its travel.
inline bool pastNinetyTwoPercent (float position) noexcept
{
    // A macro below its start point gives a negative position and does not count as high.
    return position >= 0.0f && std::min (position, 1.0f) > 0.92f;
}

// The utility's gain in dB: the zunk trim, the width lift, the low-zunk lift,
// the top-zunk lift, the linked model, the presence trim and a low dry.
float utilityGainDb (float y, float w, float dry, float linked, float tuningDb) noexcept
{
    // n is the way to the centre: 0 with no width, 1 from the centre on. It scales the width lift,
    // so at w = 0 the fourth-power term adds nothing although it is largest there.
    const float n = w <= 1.0e-5f ? 0.0f : (w >= kGridCentre ? 1.0f : w / kGridCentre);
    const float oneMinusW = 1.0f - w;
    const float p = zunkPresence (y);

    float gainDb = 3.85f - 0.97f * y;
    // Full width gives n = 1 and leaves just the second term, a lift of 0.85 dB.
    gainDb += n * (1.65f * (oneMinusW * oneMinusW * oneMinusW * oneMinusW) + 0.85f * (w * w * w * w));
    // The same 4 % limit as in wideChainRuns; the two have to change together.
    gainDb += n < 0.04f ? -2.15f : 0.0f;
    // The low lift is 4 dB at y = 0 and shrinks as y rises. Between 0.77740157 and 0.79740155
    // neither this lift nor the top one applies.
    gainDb += y < 0.77740157f ? 4.0f - 4.0f * y / kGrid100 : 0.0f;
    gainDb += y > 0.79740155f ? 2.6f * (y - kGrid100) / kGridTopSpan : 0.0f;
    gainDb += -7.8f * linked;
    gainDb += -4.9f * (1.0f - p);
    gainDb += dry < 0.05f ? -0.85f : 0.0f;
    gainDb += tuningDb;
    return gainDb;
}
} // namespace

bool wideChainRuns (float wideAmount) noexcept
{
    const float v = std::clamp (wideAmount, 0.0f, 1.0f);
    // True in three zones: practically no width, the first 4 % of the way to the centre, and from
    // the centre up. The 1.0e-5 tolerance lets a value rounded to just under the centre still
    // count as reaching it.
    return v <= 1.0e-5f || (v < kGridCentre && v / kGridCentre < 0.04f) || v + 1.0e-5f >= kGridCentre;
}

settings::WidthSettings mapWidth (const DerivedMacros& d) noexcept
{
    settings::WidthSettings s;
    s.engaged = wideChainRuns (d.wideAmount);
    // These two values stand when the wide stage is not engaged; the branch below replaces both.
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
    // The room runs from 0.25 to 0.98; an air of 0.5 gives 0.615.
    return 0.25f + 0.73f * clamp01 (air);
}

settings::ReverbSettings mapReverb (const MacroState& m, const DerivedMacros& d, MappedValues& snap) noexcept
{
    // A high buzz or shift takes the reverb out entirely.
    const bool buzzHigh = pastNinetyTwoPercent ((clamp01 (m[kBuzz]) - kGrid25) / kGridSpanAbove25);
    const bool shiftHigh = pastNinetyTwoPercent ((clamp01 (m[kShift]) - kGridCentre) / kGridSpanAboveCentre);

    // At most 0.55. A full zunkTop takes 38 % off, which leaves 0.341 with the other factors at 1.
    const float wetBase = 0.55f * clamp01 (m[kXtraWide]) * d.zunkChain * (1.0f - 0.38f * d.zunkTop * d.zunkTop);
    const float wet = (buzzHigh || shiftHigh) ? 0.0f : wetBase;

    const float room = reverbRoomSize (m[kAir]);
    const float soft = m[kSoft];
    // Soft runs the damping down from 0.95 at 0 to 0.15 at 1; a negative soft counts as 0.
    const float dampingBase = soft < 0.0f ? 0.95f : 0.95f - 0.79999995f * std::min (soft, 1.0f);
    // The sum can reach 1.17 at soft 0 with a full zunkTop, hence the clamp.
    const float damping = std::clamp (dampingBase + 0.22f * d.zunkTop, 0.0f, 1.0f);
    // The dry level follows the final wet, so it returns to 1 when a high buzz or shift has muted
    // the reverb. At a wet of 0.55 it is 0.6425.
    const float dry = std::clamp (1.0f - 0.65f * wet, 0.0f, 1.0f);
    const float addWide = m[kAddWide];
    // Runs from 0.5 at addWide 0 to 2.0 at 1.
    const float width = addWide < 0.0f ? 0.5f : 0.5f + 1.5f * std::min (addWide, 1.0f);

    settings::ReverbSettings s;
    s.roomSize = room;
    s.damping = damping;
    s.wetLevel = wet;
    s.dryLevel = dry;
    s.width = width;

    // The snapshot takes soft as the macro holds it, without the limits applied for the damping.
    snap[Snap::soft] = soft;
    snap[Snap::hybridRoom] = room;
    snap[Snap::hybridDamping] = damping;
    snap[Snap::hybridWet] = wet;
    return s;
}

settings::UtilitySettings mapUtility (const MacroState& m, const DerivedMacros& d, const settings::Tuning& t,
                                     MappedValues& snap) noexcept
{
    const float y = d.zunkAmount;
    const float w = d.wideAmount;
    const float dry = clamp01 (m[kDry]);

    // Rises while y goes from 0.5 to 0.65 and stays 0 with the linked model off. The same value
    // lowers the gain by up to 7.8 dB and raises the low shelf by up to 2 dB.
    const float linked = t.linkedModel
                             ? smoothstep (clamp01 ((y - 0.5f) / 0.14999998f))
                             : 0.0f;

    settings::UtilitySettings s;
    s.width = widthFactor (w);
    s.widthOn = d.wideEngaged;
    s.gainLinear = shared::dsp::decibelsToGain (utilityGainDb (y, w, dry, linked, t.gainDb));
    s.lowShelfDb = 2.0f * linked + t.lowShelfDb;

    snap[Snap::beef] = kRackBeef;
    snap[Snap::utilityGainLinear] = s.gainLinear;
    snap[Snap::utilityWidth] = s.width;
    return s;
}

float mapBuzzPath (const MacroState& m, MappedValues& snap) noexcept
{
    const float wet = clamp01 (smoothstep (m[kBuzz]));
    snap[Snap::buzzParallelWet] = wet;
    return wet;
}

namespace
{
struct Voicing
{
    float thresholdDb, inputAddDb, outputAddDb, releaseMs, kneeDb, minGain;
};

// The limiter's four voicings. The rows test the unclamped maximize.
Voicing chooseLimiterVoicing (float maximize, float soft) noexcept
{
    // Only the threshold curve uses the clamped value. It falls from 0 dB at 0 to about -6.54 dB
    // at 0.535433 and then more steeply to -24 dB at 1; both pieces meet at the break.
    const float b = std::clamp (maximize, 0.0f, 1.0f);
    const float t0 = b <= 0.535433f ? -6.54032f * b / 0.535433f
                                    : -6.54032f - 17.45968f * (b - 0.535433f) / 0.464567f;

    // The first matching row wins, so a maximize near zero takes this voicing whatever soft is.
    if (maximize <= 0.001f)
        return { t0 - 4.0f, 3.0f, -2.6f, 110.0f, 4.2f, 0.0f };

    if (soft < 0.08f)
        return { t0 + 2.6f, 5.85f, 0.0f, 100.0f, 3.8f, 0.994f };

    // Covers maximize from about 0.707 to 0.867. The release formula gives 68 ms at 0.8, and the
    // 70 ms cap matters in the lower part of the range.
    if (std::abs (maximize - 0.78740156f) < 0.08f)
        return { t0 + 1.25f, 5.85f, 1.0f, std::min (260.0f - 240.0f * maximize, 70.0f), 2.8f, 0.98f };

    return { t0, 0.0f, 0.0f, 260.0f - 240.0f * maximize, 0.0f, 0.0f };
}
} // namespace

settings::LimiterSettings limiterVoicing (float zunkAmount, float maximize, float soft, const settings::LimiterTuning& t) noexcept
{
    const auto v = chooseLimiterVoicing (maximize, soft);
    const float p = zunkPresence (zunkAmount);

    settings::LimiterSettings s;
    s.inputDb = v.inputAddDb + t.inputDb;
    s.thresholdDb = v.thresholdDb + t.thresholdDb;
    // The ceiling lies 0.3 dB under the tuned one, or under 0 dB when the tuning sets none.
    s.ceilingDb = t.ceilingDb.has_value() ? *t.ceilingDb - 0.3f : -0.3f;
    // Missing presence costs up to 4 dB of output, on top of the trim in utilityGainDb.
    s.outputDb = v.outputAddDb - 4.0f * (1.0f - p) + t.outputDb;
    // Scaled first, then offset: the offset is in plain milliseconds and is not scaled.
    s.releaseMs = std::clamp (v.releaseMs * t.releaseScale + t.releaseMs,
                              1.0f, 2000.0f);
    s.kneeDb = std::max (v.kneeDb + t.kneeDb, 0.0f);
    s.minGain = std::clamp (v.minGain + t.minGrOffset, 0.0f, 1.0f);
    s.dryBlend = std::clamp (t.dryBlendOffset, 0.0f, 0.25f);
    s.outputDelaySamples = t.outputDelaySamples;
    return s;
}

settings::LimiterSettings mapLimiter (const DerivedMacros& d, const settings::LimiterTuning& tuning, MappedValues& snap) noexcept
{
    // Maximize and soft are fixed constants here, so of the macros just the zunk amount moves the
    // limiter.
    const auto s = limiterVoicing (d.zunkAmount, kRackMaximize, kLimiterSoft, tuning);
    snap[Snap::maximize] = kRackMaximize;
    snap[Snap::limiterThresholdDb] = s.thresholdDb;
    snap[Snap::limiterReleaseMs] = s.releaseMs;
    return s;
}
} // namespace zr::mapping
