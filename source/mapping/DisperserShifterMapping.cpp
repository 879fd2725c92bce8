// Mapping steps: the disperser and the frequency shifter.

#include "mapping/MacroMapping.h"
#include "mapping/ShifterCurves.h"
#include "shared/env/EnvVars.h"

#include <cmath>

namespace zr::mapping
{
settings::DisperserSettings mapDisperser (const MacroState& m, MappedValues& snap) noexcept
{
    const float dispers = m[kDispers];

    settings::DisperserSettings s;
    s.amount = clamp01 (dispers);
    s.frequency = clamp01 (m[kDispersFreq]);
    s.qAmount = clamp01 (0.5f - 0.2007874f * dispers);

    snap[Snap::dispersAmount] = s.amount;
    snap[Snap::dispersFrequency] = s.frequency;
    return s;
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
