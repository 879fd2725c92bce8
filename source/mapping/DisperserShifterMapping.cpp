// Mapping steps: the disperser and the frequency shifter.

#include "mapping/MacroCurves.h"
#include "mapping/MacroMapping.h"
#include "mapping/ShifterCurves.h"
#include "shared/simd/AllpassChains.h"

#include <algorithm>
#include <cmath>

namespace zr::mapping
{
namespace
{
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

settings::DisperserSettings disperserVoicing (float amount, float frequency, float qAmount,
                                              const settings::DisperserTuning& tuning) noexcept
{
    settings::DisperserSettings s;
    s.tuning = tuning;

    // The amount after its smoothstep and power shaping.
    if (amount > 1.0e-5f)
    {
        const float a = std::min (amount, 1.0f);
        s.depth = std::pow (a * a * (3.0f - 2.0f * a), tuning.amountPow);
    }

    const float lowRollTop = tuning.lowRollFreqNormMax;
    s.lowRoll = frequency <= lowRollTop;
    const float w = s.depth;
    const float freq = clamp01 (frequency);

    if (w > 1.0e-5f)
    {
        if (s.lowRoll)
        {
            s.khStages = countIn (nearest (std::max (w, 0.35f) * tuning.lowRollKhStages), 1, 16);
        }
        else
        {
            const float maxStages = tuning.khMaxStages;
            const float e = tuning.freqStagePow;
            const float m = tuning.freqStageMin;
            const float span = maxStages < 1.0f ? 0.0f : std::min (maxStages, 16.0f) - 1.0f;
            const float r = nearest (span * w * (m + std::pow (freq, e) * (1.0f - m)));
            s.khStages = r >= 0.0f ? countIn (std::min (r, 15.0f), 0, 15) + 1 : 1;
        }

        const float n = s.lowRoll ? tuning.lowRollPhaserStages
                                  : tuning.phaserStages;
        s.phaserStages = countIn (nearest (std::max (w, 0.35f) * n), 0, shared::simd::kMaxAllpassChainStages);
    }

    const float lo = tuning.phaserMinHz;
    const float hi = tuning.phaserMaxHz;
    s.centreHz = logSweep (lo, hi, freq, tuning.phaserCfPow);

    const float qMin = tuning.qMin;
    const float qMax = tuning.qMax;
    const float bMin = tuning.baseQMin;
    const float bMax = tuning.baseQMax;
    s.sectionQ = (qMin + (qMax - qMin) * clamp01 (qAmount)) * (bMin + (bMax - bMin) * freq);

    // Fast centre smoothing at the lowest settings (where the LFO moves the
    // centres), slower elsewhere; the variable replaces either time.
    const float fallback = frequency <= lowRollTop ? 0.004f : 0.045f;
    s.centreSmoothSeconds = tuning.centerSmoothSec.value_or (fallback);
    return s;
}

settings::DisperserSettings mapDisperser (const MacroState& m, const settings::DisperserTuning& tuning, MappedValues& snap) noexcept
{
    const float dispers = m[kDispers];
    const float amount = clamp01 (dispers);
    const float frequency = clamp01 (m[kDispersFreq]);

    snap[Snap::dispersAmount] = amount;
    snap[Snap::dispersFrequency] = frequency;
    return disperserVoicing (amount, frequency, clamp01 (0.5f - 0.2007874f * dispers), tuning);
}

settings::ShifterSettings mapShifter (const MacroState& m, float outputTuningDb, MappedValues& snap) noexcept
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

    float db = outputTuningDb;
    if (std::abs (shift) > 80.0f)
        db -= 0.35f;
    s.outputGain = std::pow (10.0f, db / 20.0f);

    snap[Snap::vorazShiftHz] = shift;
    snap[Snap::vorazDelayMs] = 10.0f;
    snap[Snap::vorazFeedbackPct] = 0.0f;
    return s;
}
} // namespace zr::mapping
