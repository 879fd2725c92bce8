// Mapping steps: the disperser and the frequency shifter.

#include "mapping/MacroCurves.h"
#include "mapping/MacroMapping.h"
#include "mapping/ShifterCurves.h"
#include "shared/env/EnvVars.h"
#include "shared/simd/AllpassChains.h"

#include <algorithm>
#include <cmath>

namespace zr::mapping
{
namespace
{
// Every tuning variable of the disperser reads the same way: absent or not
// finite gives the default, text that is not a number gives 0.
inline float tuning (const char* name, float defaultValue) noexcept
{
    return env::guardedFloat (name, defaultValue);
}

// Ties go to the even integer (the default rounding mode).
inline float nearest (float v) noexcept { return std::nearbyint (v); }

// A count from a rounded float; NaN (only reachable through odd tuning)
// counts as the lower bound.
inline int countIn (float v, int lo, int hi) noexcept
{
    if (! (v >= (float) lo))
        return lo;
    return v > (float) hi ? hi : (int) v;
}
} // namespace

settings::DisperserSettings disperserVoicing (float amount, float frequency, float qAmount) noexcept
{
    settings::DisperserSettings s;

    // The amount after its smoothstep and power shaping.
    if (amount > 1.0e-5f)
    {
        const float a = std::min (amount, 1.0f);
        s.depth = std::pow (a * a * (3.0f - 2.0f * a), tuning ("ZR_ZUNK_DISPERS_AMOUNT_POW", 0.28f));
    }

    const float lowRollTop = tuning ("ZR_ZUNK_DISPERS_LOW_ROLL_FREQ_NORM_MAX", 0.08f);
    s.lowRoll = frequency <= lowRollTop;
    const float w = s.depth;
    const float freq = clamp01 (frequency);

    if (w > 1.0e-5f)
    {
        if (s.lowRoll)
        {
            s.khStages = countIn (nearest (std::max (w, 0.35f) * tuning ("ZR_ZUNK_DISPERS_LOW_ROLL_KH_STAGES", 6.0f)), 1, 16);
        }
        else
        {
            const float maxStages = tuning ("ZR_ZUNK_DISPERS_KH_MAX_STAGES", 16.0f);
            const float e = tuning ("ZR_ZUNK_DISPERS_FREQ_STAGE_POW", 1.4f);
            const float m = tuning ("ZR_ZUNK_DISPERS_FREQ_STAGE_MIN", 0.44f);
            const float span = maxStages < 1.0f ? 0.0f : std::min (maxStages, 16.0f) - 1.0f;
            const float r = nearest (span * w * (m + std::pow (freq, e) * (1.0f - m)));
            s.khStages = r >= 0.0f ? countIn (std::min (r, 15.0f), 0, 15) + 1 : 1;
        }

        const float n = s.lowRoll ? tuning ("ZR_ZUNK_DISPERS_LOW_ROLL_PHASER_STAGES", 42.0f)
                                  : tuning ("ZR_ZUNK_DISPERS_PHASER_STAGES", 42.0f);
        s.phaserStages = countIn (nearest (std::max (w, 0.35f) * n), 0, shared::simd::kMaxAllpassChainStages);
    }

    const float lo = tuning ("ZR_ZUNK_DISPERS_PHASER_MIN_HZ", 70.0f);
    const float hi = tuning ("ZR_ZUNK_DISPERS_PHASER_MAX_HZ", 18500.0f);
    s.centreHz = logSweep (lo, hi, freq, tuning ("ZR_ZUNK_DISPERS_PHASER_CF_POW", 1.0f));

    const float qMin = tuning ("ZR_ZUNK_DISPERS_Q_MIN", 0.35f);
    const float qMax = tuning ("ZR_ZUNK_DISPERS_Q_MAX", 12.0f);
    const float bMin = tuning ("ZR_ZUNK_DISPERS_BASE_Q_MIN", 1.28f);
    const float bMax = tuning ("ZR_ZUNK_DISPERS_BASE_Q_MAX", 0.82f);
    s.sectionQ = (qMin + (qMax - qMin) * clamp01 (qAmount)) * (bMin + (bMax - bMin) * freq);

    // Fast centre smoothing at the lowest settings (where the LFO moves the
    // centres), slower elsewhere; the variable replaces either time.
    const float fallback = frequency <= lowRollTop ? 0.004f : 0.045f;
    s.centreSmoothSeconds = tuning ("ZR_ZUNK_DISPERS_CENTER_SMOOTH_SEC", fallback);
    return s;
}

settings::DisperserSettings mapDisperser (const MacroState& m, MappedValues& snap) noexcept
{
    const float dispers = m[kDispers];
    const float amount = clamp01 (dispers);
    const float frequency = clamp01 (m[kDispersFreq]);

    snap[Snap::dispersAmount] = amount;
    snap[Snap::dispersFrequency] = frequency;
    return disperserVoicing (amount, frequency, clamp01 (0.5f - 0.2007874f * dispers));
}

settings::ShifterSettings mapShifter (const MacroState& m, MappedValues& snap) noexcept
{
    const float shift = shiftHzForMacro (m[kShift]);
    const float x = clamp01 (m[kShiftXFreq]);
    const float crossover = crossoverHzForMacro (x);
    const float lowAmount = x < 0.34938502f ? clamp01 ((0.349485f - x) / 0.349485f) : 0.0f;
    const float highAmount = clamp01 ((crossover - 420.0f) / 898.1013f);

    settings::ShifterSettings s;
    s.shiftHz = shift;
    s.crossoverHz = crossover;
    // Only upward shifts split, and only with the crossover clearly away
    // from its neutral setting.
    s.splitOn = shift > 0.5f && (lowAmount > 0.04f || highAmount > 0.04f);

    float db = env::guardedFloat ("ZR_ZUNK_SHIFT_OUTPUT_DB", 0.0f);
    if (std::abs (shift) > 80.0f)
        db -= 0.35f;
    s.outputGain = std::pow (10.0f, db / 20.0f);

    snap[Snap::vorazShiftHz] = shift;
    snap[Snap::vorazDelayMs] = 10.0f;
    snap[Snap::vorazFeedbackPct] = 0.0f;
    return s;
}
} // namespace zr::mapping
