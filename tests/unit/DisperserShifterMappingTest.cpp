/*
 * Checks how macro positions become shifter and disperser settings. The curve functions are called
 * directly; the other tests send whole macro sets through applyMacros on a rack graph and read the
 * result from its snapshot or its stages. The fixture keeps a tuning beside its graph, and the
 * graph sees it only when map passes it on, so a test edits the tuning first and maps afterwards.
 */
#include "dsp/ZRZunkRackGraph.h"
#include "mapping/ShifterCurves.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

using Step = zr::dsp::ZRZunkRackGraph::Step;
using zr::dsp::ZRZunkRackGraph;
using zr::mapping::MacroState;

namespace
{
// Pairs are applied in list order, so the last one wins for a repeated index. An index has to be
// below kNumMacros, as it is not checked here.
MacroState macrosWith (std::initializer_list<std::pair<std::size_t, float>> values)
{
    MacroState m;
    for (std::size_t i = 0; i < zr::mapping::kNumMacros; ++i)
        m.values[i] = zr::mapping::macroSpecs[i].defaultValue;
    for (const auto& [index, value] : values)
        m.values[index] = value;
    return m;
}

// gtest builds a new fixture for each test, so tuning changes do not leak into the next one. The
// graph is prepared first because the shifter tests dereference a stage pointer that is null on a
// fresh graph.
struct PreparedGraph : public ::testing::Test
{
    void SetUp() override { graph.prepare ({ 48000.0, 512, 2 }); }

    void map (std::initializer_list<std::pair<std::size_t, float>> values) { graph.applyMacros (macrosWith (values), tuning); }

    ZRZunkRackGraph graph;
    zr::settings::Tuning tuning;
};

// One-pole coefficient at 48 kHz: 0.004 s is 192 samples and gives 1 - exp(-1/192), about 0.0052.
// The floor avoids a division by zero, so 0 s gives 1, a jump straight to the target.
float coeffForSeconds (double seconds) { return (float) (1.0 - std::exp (-1.0 / std::max (seconds * 48000.0, 1.0e-4))); }
} // namespace

TEST (ShifterCurves, ShiftForMacro)
{
    struct Case
    {
        float macro, hz, tolerance;
    };

    // Above the centre the values follow 1000 x (macro - 0.503937) / 0.496063, so 0.75 gives
    // 496.03 Hz. At 0.507 that line would give about 6 Hz, yet the shift has to be exactly 0.
    // Macros outside 0 to 1 act as the nearer end.
    for (const auto& c : { Case { 0.0f, 0.0f, 0.0f }, Case { 0.1f, -108.0f, 1e-3f }, Case { 0.2f, -216.0f, 1e-3f },
                           Case { 0.25f, -140.0f, 1e-3f }, Case { 0.3f, -64.0f, 1e-3f }, Case { 0.4f, -8.0f, 1e-4f },
                           Case { 0.499f, -0.38f, 2e-3f }, Case { 0.5f, 0.0f, 0.0f }, Case { 0.503937f, 0.0f, 0.0f },
                           Case { 0.507f, 0.0f, 0.0f }, Case { 0.75f, 496.03f, 0.01f }, Case { 1.0f, 1000.0f, 1e-3f },
                           Case { -1.0f, 0.0f, 0.0f }, Case { 3.0f, 1000.0f, 1e-3f } })
        EXPECT_NEAR (zr::mapping::shiftHzForMacro (c.macro), c.hz, c.tolerance) << c.macro;
}

TEST (ShifterCurves, CrossoverForMacro)
{
    // 420 Hz is the geometric middle of the range: 133.8 x 3.14 is about 420, and 420 x 3.14 about
    // 1318.
    EXPECT_NEAR (zr::mapping::crossoverHzForMacro (0.349485f), 420.0f, 1e-3f);
    EXPECT_NEAR (zr::mapping::crossoverHzForMacro (0.0f), 133.8f, 0.05f);
    EXPECT_NEAR (zr::mapping::crossoverHzForMacro (1.0f), 1318.1f, 0.05f);
    EXPECT_NEAR (zr::mapping::crossoverHzForMacro (-2.0f), 133.8f, 0.05f);
}

TEST (DisperserShifterMapping, SnapshotIsWrittenBeforeTheShifterExists)
{
    ZRZunkRackGraph graph;
    ASSERT_EQ (graph.stage<Step::shifter>(), nullptr);
    graph.applyMacros (macrosWith ({ { zr::mapping::kShift, 0.75f }, { zr::mapping::kDispers, 0.5f }, { zr::mapping::kDispersFreq, 0.3f } }));

    using F = zr::debug::MappedSnapshot;
    EXPECT_NEAR (graph.snapshot().get (F::vorazShiftHz), 496.03f, 0.01f);
    EXPECT_EQ (graph.snapshot().get (F::vorazDelayMs), 10.0f);
    EXPECT_EQ (graph.snapshot().get (F::vorazFeedbackPct), 0.0f);
    EXPECT_EQ (graph.snapshot().get (F::dispersAmount), 0.5f);
    EXPECT_EQ (graph.snapshot().get (F::dispersFrequency), 0.3f);
}

TEST_F (PreparedGraph, ShifterSettings)
{
    struct Case
    {
        float shift, xFreq;
        bool split;
        // 0 leaves the frequency of that row unchecked.
        float crossoverHz;
    };

    const Case cases[] = {
        { 0.75f, 0.349485f, false, 420.0f }, // neutral crossover
        { 0.75f, 0.0f, true, 133.8f },
        { 0.75f, 1.0f, true, 1318.1f },
        { 0.75f, 0.34f, false, 0.0f },       // within 4 % of neutral
        { 0.75f, 0.33f, true, 0.0f },
        { 0.75f, 0.40f, true, 0.0f },
        { 0.25f, 0.0f, false, 133.8f },      // downward shifts never split
        { 0.25f, 1.0f, false, 1318.1f },
        { 0.499f, 1.0f, false, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.shift << " / " << c.xFreq);
        map ({ { zr::mapping::kShift, c.shift }, { zr::mapping::kShiftXFreq, c.xFreq } });
        const auto& s = *graph.stage<Step::shifter>();
        const float shift = zr::mapping::shiftHzForMacro (c.shift);
        EXPECT_EQ (s.settings().shiftHz, shift);
        EXPECT_EQ (s.frequencyShifter().shiftHz, shift);
        EXPECT_EQ (s.frequencyShifter().shiftNegative, shift < 0.0f);
        EXPECT_EQ (s.settings().splitOn, c.split);
        if (c.crossoverHz > 0.0f)
            EXPECT_NEAR (s.settings().crossoverHz, c.crossoverHz, 0.1f);
        // The coefficient follows the crossover even in rows where the split is off. At 420 Hz it
        // is about 0.9465 and the gain 0.0535.
        EXPECT_NEAR (s.design().coeff, std::exp (-2.0 * M_PI * s.settings().crossoverHz / 48000.0), 1e-6);
        EXPECT_EQ (s.design().gain, 1.0f - s.design().coeff);
    }
}

TEST_F (PreparedGraph, OutputTrimAbove80Hz)
{
    // The macro position whose shift is the last one at or below 80 Hz.
    float at80 = 0.503937f + 0.08f * 0.496063f;
    // The starting point is only a linear estimate that rounding can put on either side of 80 Hz.
    // The first loop steps down to 80 Hz or less, the second up to the last float that still
    // qualifies, so at80 and above80 are neighbouring floats on both sides of the threshold.
    while (zr::mapping::shiftHzForMacro (at80) > 80.0f)
        at80 = std::nextafter (at80, 0.0f);
    while (zr::mapping::shiftHzForMacro (std::nextafter (at80, 1.0f)) <= 80.0f)
        at80 = std::nextafter (at80, 1.0f);
    const float above80 = std::nextafter (at80, 1.0f);
    const float at90 = 0.503937f + 0.09f * 0.496063f;
    const float trim = std::pow (10.0f, -0.35f / 20.0f);

    struct Case
    {
        float macro;
        float outputDb;
        float gain;
    };

    // The threshold looks at the size of the shift, not its sign: 0.1 is -108 Hz and gets trimmed,
    // 0.4 is -8 Hz and does not. The trim adds to the output setting in decibels, -6 - 0.35 =
    // -6.35.
    for (const auto& c : { Case { at80, 0.0f, 1.0f }, Case { above80, 0.0f, trim }, Case { at90, 0.0f, trim },
                           Case { 0.1f, 0.0f, trim }, Case { 0.4f, 0.0f, 1.0f },
                           Case { at90, -6.0f, std::pow (10.0f, -6.35f / 20.0f) }, Case { at80, 3.0f, std::pow (10.0f, 3.0f / 20.0f) } })
    {
        tuning.shiftOutputDb = c.outputDb;
        map ({ { zr::mapping::kShift, c.macro } });
        EXPECT_NEAR (graph.stage<Step::shifter>()->settings().outputGain, c.gain, 1e-6f) << c.macro << " Hz " << graph.stage<Step::shifter>()->settings().shiftHz;
    }
}

TEST_F (PreparedGraph, DisperserSettingsAndCentreSmoothing)
{
    struct Case
    {
        float dispers, frequency;
        float maxNorm;
        std::optional<float> smoothSec;
        float coeff;
    };

    // Without an explicit time the centre is smoothed over 4 ms up to and including the low-roll
    // limit and over 45 ms above it. An explicit time wins on both sides of the limit.
    const Case cases[] = {
        { 0.5f, 0.08f, 0.08f, std::nullopt, coeffForSeconds (0.004) },
        { 0.5f, 0.081f, 0.08f, std::nullopt, coeffForSeconds (0.045) },
        { 0.5f, 0.09f, 0.1f, std::nullopt, coeffForSeconds (0.004) },
        { 0.5f, 0.5f, 0.08f, 0.01f, coeffForSeconds (0.01) },
        { 0.5f, 0.05f, 0.08f, 0.01f, coeffForSeconds (0.01) },
        { 0.5f, 0.5f, 0.08f, 0.0f, 1.0f }, // 0 s: no smoothing
    };

    for (const auto& c : cases)
    {
        tuning.disperser.lowRollFreqNormMax = c.maxNorm;
        tuning.disperser.centerSmoothSec = c.smoothSec;
        map ({ { zr::mapping::kDispers, c.dispers }, { zr::mapping::kDispersFreq, c.frequency } });
        EXPECT_NEAR (graph.stage<Step::disperser>().design().centerSmoothCoeff, c.coeff, 1e-7f) << c.frequency << " " << c.smoothSec.value_or (-1.0f);
    }
    // Drops the 0 s smoothing and the limit left by the last row before the amounts are checked.
    tuning = {};

    // The amount is the clamped macro, shaped to the depth; the Q amount
    // falls from 0.5 as dispers rises and sets the sections' Q (at the top
    // frequency: (0.35 + 11.65 q) x 0.82).
    struct Amounts
    {
        float dispers, depth, q;
    };

    // The depth is clamped but the Q amount uses the raw macro: at 1.5 the depth is 1 while q is
    // 0.5 - 0.2007874 x 1.5 = 0.1988. At q = 0.5 the section Q is 6.175 x 0.82, about 5.06.
    for (const auto& c : { Amounts { 0.0f, 0.0f, 0.5f }, Amounts { 1.0f, 1.0f, 0.2992126f }, Amounts { 1.5f, 1.0f, 0.19881889f },
                           Amounts { -1.0f, 0.0f, 0.7007874f } })
    {
        map ({ { zr::mapping::kDispers, c.dispers }, { zr::mapping::kDispersFreq, 1.0f } });
        EXPECT_EQ (graph.stage<Step::disperser>().settings().depth, c.depth);
        EXPECT_NEAR (graph.stage<Step::disperser>().settings().sectionQ, (0.35f + 11.65f * c.q) * 0.82f, 1e-5f);
        EXPECT_EQ (graph.stage<Step::disperser>().design().khStages, c.depth > 0.0f ? 16 : 0);
    }
}
