// Mapping steps: the disperser and the frequency shifter.

#include "dsp/ZRZunkRackGraph.h"
#include "mapping/ShifterCurves.h"
#include "shared/env/EnvVars.h"

#include <cmath>

namespace zr::dsp
{
void ZRZunkRackGraph::mapDisperser (const Macros& m, const Derived&)
{
    using F = debug::MappedSnapshot;

    const float dispers = m[mapping::kDispers];
    disperser.dispersAmount = mapping::clamp01 (dispers);
    disperser.dispersFrequency = mapping::clamp01 (m[mapping::kDispersFreq]);
    disperser.dispersQAmount = mapping::clamp01 (0.5f - 0.2007874f * dispers);
    disperser.rebuildDispersModel();

    // Fast centre smoothing at the lowest settings (where the LFO moves the
    // centres), slower elsewhere; the variable replaces either time.
    disperser.centerSmoothCoeff = DisperserStage::centerSmoothCoeffFor (disperser.dispersFrequency, disperser.sampleRate);
    disperser.updatePostEq();

    snapshot.set (F::dispersAmount, disperser.dispersAmount);
    snapshot.set (F::dispersFrequency, disperser.dispersFrequency);
}

void ZRZunkRackGraph::mapShifter (const Macros& m, const Derived&)
{
    using F = debug::MappedSnapshot;

    const float shift = mapping::shiftHzForMacro (m[mapping::kShift]);

    if (shifter != nullptr)
    {
        const float x = mapping::clamp01 (m[mapping::kShiftXFreq]);
        const float crossover = mapping::crossoverHzForMacro (x);
        const float lowAmount = x < 0.34938502f ? mapping::clamp01 ((0.349485f - x) / 0.349485f) : 0.0f;
        const float highAmount = mapping::clamp01 ((crossover - 420.0f) / 898.1013f);

        auto& s = *shifter;
        s.shiftHz = shift;
        s.crossoverHz = crossover;
        // Only upward shifts split, and only with the crossover clearly away
        // from its neutral setting.
        s.splitOn = shift > 0.5f && (lowAmount > 0.04f || highAmount > 0.04f);
        s.shifter.shiftHz = shift;
        s.shifter.shiftNegative = shift < 0.0f;

        float db = env::guardedFloat ("ZR_ZUNK_SHIFT_OUTPUT_DB", 0.0f);
        if (std::abs (shift) > 80.0f)
            db -= 0.35f;
        s.outputGain = std::pow (10.0f, db / 20.0f);

        s.crossoverCoeff = (float) std::exp (-juce::MathConstants<double>::twoPi * (double) crossover / s.sampleRate);
        s.crossoverGain = 1.0f - s.crossoverCoeff;
    }

    snapshot.set (F::vorazShiftHz, shift);
    snapshot.set (F::vorazDelayMs, 10.0f);
    snapshot.set (F::vorazFeedbackPct, 0.0f);
}
} // namespace zr::dsp
