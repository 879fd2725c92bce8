#include "dsp/DryPath.h"
#include "dsp/ZRZunkRackGraph.h"
#include "mapping/MacroCurves.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using zr::dsp::ZRZunkRackGraph;

namespace
{
juce::dsp::ProcessSpec spec48k (juce::uint32 block = 512, juce::uint32 channels = 2)
{
    return { 48000.0, block, channels };
}

juce::AudioBuffer<float> stereoOf (const std::vector<float>& samples)
{
    juce::AudioBuffer<float> b (2, (int) samples.size());
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < (int) samples.size(); ++i)
            b.setSample (ch, i, samples[(size_t) i]);
    return b;
}

// A prepared graph with every switchable step idle. The disperser at DISPERS 0
// still scales by its chain gain, set to unity here.
struct IdleGraph : public ::testing::Test
{
    static zr::settings::Tuning unityChainGain()
    {
        zr::settings::Tuning t;
        t.disperser.chainGain = 1.0f;
        return t;
    }

    void SetUp() override { prepareIdle(); }

    // The settings of a fresh preparation (every macro at 0) with both
    // equalisers and the overdrive switched off, the saturator, which always
    // runs, mixed fully dry, and the wide chain's and the utility's gains at
    // 0 dB (as a preparation leaves them until the first mapping pass).
    static zr::mapping::RackSettings idleSettings()
    {
        auto s = zr::mapping::mapMacros ({}, unityChainGain());
        s.width.peakDb = 0.0f;
        s.width.shelfDb = 0.0f;
        s.utility.gainLinear = 1.0f;
        s.utility.lowShelfDb = 0.0f;
        zr::settings::EqSettings closed;
        closed.engaged = false;
        s.eqA = closed;
        s.eqB = closed;
        s.overdrive = {};
        zr::settings::SaturatorSettings dry;
        dry.dryWet = 0.0f;
        dry.outputTrim = 1.0f;
        s.saturator = dry;
        s.reverb = { 0.5f, 0.5f, 0.0f, 1.0f, 1.0f };
        s.zunkChain = { 0.0f, 0.0f };
        s.parallelClipper = { 0.0f };

        // A prepared limiter still limits; leave it nothing to do so the
        // graph's own steps can be checked exactly.
        zr::settings::LimiterSettings quiet;
        quiet.inputDb = quiet.outputDb = 0.0f;
        quiet.thresholdDb = 200.0f;
        s.limiter = quiet;
        return s;
    }

    void prepareIdle()
    {
        graph.prepare (spec48k(), unityChainGain());
        graph.applySettings (idleSettings());
    }

    ZRZunkRackGraph graph;
};
} // namespace

TEST (RackGraph, WideEngagedThresholds)
{
    struct Case
    {
        float value;
        bool engaged;
    };

    for (const auto& c : { Case { 0.0f, false }, Case { 1.0e-5f, false }, Case { 0.01f, false },
                           Case { 0.03f, true }, Case { 0.3f, true }, Case { 0.503937f, true },
                           Case { 1.0f, true }, Case { 2.0f, true }, Case { -0.5f, false } })
        EXPECT_EQ (zr::mapping::wideEngaged (c.value), c.engaged) << c.value;
}

TEST_F (IdleGraph, EqualiserAndOverdriveGates)
{
    struct Case
    {
        float zunk, wide, dispers;
        bool eqA, overdrive, eqB;
    };

    // zunk 0.5, wide engaged: dispers chooses the equaliser.
    const Case cases[] = {
        { 0.5f, 0.5f, 0.0f, true, true, false },
        { 0.5f, 0.5f, 0.12f, false, true, true },
        { 0.5f, 0.5f, 0.92f, false, true, true },
        { 0.5f, 0.0f, 0.5f, true, false, false },   // wide disengaged: eqA, no overdrive
        { 0.5f, 0.01f, 0.5f, true, false, false },
        { 0.04f, 0.5f, 0.5f, true, true, false },   // zunk at 0.04 keeps eqA
        { 0.0f, 0.0f, 0.95f, false, false, false }, // dispers >= 0.92 always skips eqA
    };

    zr::mapping::MacroState m;
    for (std::size_t i = 0; i < zr::mapping::macroSpecs.size(); ++i)
        m[i] = zr::mapping::macroSpecs[i].defaultValue;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "zunk " << c.zunk << " wide " << c.wide << " dispers " << c.dispers);
        m[zr::mapping::kZunk] = c.zunk;
        m[zr::mapping::kWide] = c.wide;
        m[zr::mapping::kDispers] = c.dispers;

        // The mapping decides; the graph's gates follow its settings.
        const auto s = zr::mapping::mapMacros (m, {});
        EXPECT_EQ (s.eqA.engaged, c.eqA);
        EXPECT_EQ (s.overdrive.engaged, c.overdrive);
        EXPECT_EQ (s.eqB.engaged, c.eqB);

        graph.applyMacros (m, unityChainGain());
        EXPECT_EQ (graph.eqAGate(), c.eqA);
        EXPECT_EQ (graph.overdriveGate(), c.overdrive);
        EXPECT_EQ (graph.eqBGate(), c.eqB);
    }

    zr::debug::ParityTrace::instance().flush(); // the mapping passes' trace lines
}

TEST_F (IdleGraph, GraphOwnStepsAreGatedBySettings)
{
    auto s = idleSettings();
    EXPECT_FALSE (graph.reverbGate (512));
    s.reverb = { 0.5f, 0.5f, 1.0e-5f, 1.0f, 1.0f };
    graph.applySettings (s);
    EXPECT_FALSE (graph.reverbGate (512));
    s.reverb = { 0.5f, 0.5f, 1.1e-5f, 1.0f, 1.0f };
    graph.applySettings (s);
    EXPECT_TRUE (graph.reverbGate (512));
    EXPECT_FALSE (graph.reverbGate (0));

    EXPECT_FALSE (graph.zunkChainGate());
    s.zunkChain = { 0.0f, 1.0e-5f };
    graph.applySettings (s);
    EXPECT_TRUE (graph.zunkChainGate());

    EXPECT_FALSE (graph.buzzGate());
    s.parallelClipper = { 1.0e-5f };
    graph.applySettings (s);
    EXPECT_FALSE (graph.buzzGate());
    s.parallelClipper = { 1.1e-5f };
    graph.applySettings (s);
    EXPECT_TRUE (graph.buzzGate());

    ASSERT_NE (graph.stage<ZRZunkRackGraph::Step::shifter>(), nullptr);
    s.shifter = {};
    s.shifter.shiftHz = 0.4f;
    graph.applySettings (s);
    EXPECT_FALSE (graph.shifterGate());
    s.shifter.shiftHz = -0.5f;
    graph.applySettings (s);
    EXPECT_TRUE (graph.shifterGate());
}

// The colour and the clipper on their own, prepared as the graph prepares them.
TEST (RackStages, ZunkChainColourMatchesHandComputedSamples)
{
    // Reference values worked out by hand in double precision at 48 kHz.
    zr::dsp::ZunkColourStage colour;
    colour.prepare (spec48k());
    colour.apply ({ 0.6f, 0.3f });
    auto block = stereoOf ({ 0.5f, -0.25f, 1.0f, 0.0f });
    colour.process (block);

    const float expected[] = { 0.6108621f, -0.3210329f, 1.1714905f, -0.0287127f };
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR (block.getSample (ch, i), expected[i], 2.0e-6f) << ch << ":" << i;

    // Only the high section, and its state carries into the next block.
    zr::dsp::ZunkColourStage highOnly;
    highOnly.prepare (spec48k());
    highOnly.apply ({ 0.6f, 0.0f });
    auto first = stereoOf ({ 0.5f, -0.25f });
    auto second = stereoOf ({ 1.0f, 0.0f });
    highOnly.process (first);
    highOnly.process (second);
    EXPECT_NEAR (first.getSample (0, 1), -0.3216196f, 2.0e-6f);
    EXPECT_NEAR (second.getSample (1, 0), 1.1684148f, 2.0e-6f);
    EXPECT_NEAR (second.getSample (1, 1), -0.0316491f, 2.0e-6f);
    EXPECT_EQ (highOnly.lowStates()[0], 0.0f);
}

TEST (RackStages, BuzzClipperMatchesHandComputedSamples)
{
    struct Case
    {
        float wet;
        float expected[4];
    };

    // Full-scale 1.0 at wet 1: r = 2.65, k = 1, e = 1 - e^-1.
    for (const auto& c : { Case { 1.0f, { 0.9256534f, -0.6898816f, 0.0419198f, -0.1279721f } },
                           Case { 0.4f, { 0.9702614f, -0.3959526f, 0.0467679f, -0.0511888f } } })
    {
        zr::dsp::ParallelClipperStage clipper;
        clipper.prepare (spec48k());
        clipper.apply ({ c.wet });
        auto block = stereoOf ({ 1.0f, -0.2f, 0.05f, 0.0f });
        clipper.process (block);

        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR (block.getSample (1, i), c.expected[i], 2.0e-6f) << c.wet << ":" << i;
    }
}

TEST_F (IdleGraph, IdleChainLeavesTheBlockUnchanged)
{
    auto block = stereoOf ({ 0.1f, -0.7f, 0.3f, 0.9f });
    const auto original = block;
    graph.processBlockStageMask (block);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (block.getSample (ch, i), original.getSample (ch, i));
}

TEST (RackGraph, DryDelayIsTheSumOfTheStagesLatencies)
{
    struct Case
    {
        std::optional<int> modelDelay;
        int align;
        int limiterDelay;
        int expected;
    };

    const Case cases[] = {
        { std::nullopt, 0, 0, 15 },
        { 9, 0, 0, 40 },       // clamped to 8, times 5
        { -3, 0, 0, 0 },
        { std::nullopt, -100, 0, 0 },    // never below 0
        { std::nullopt, 8192, 0, 8207 },
        { std::nullopt, 5, 2000, 1044 }, // limiter delay clamped to 1024
        { 2, -3, 0, 7 },
        { 2, -3, 4, 11 },
    };

    for (const auto& c : cases)
    {
        zr::settings::Tuning tuning;
        tuning.dynamics.mbdModelDelay = c.modelDelay;
        tuning.dryAlignSamples = c.align;
        tuning.limiter.outputDelaySamples = c.limiterDelay;

        ZRZunkRackGraph graph;
        graph.prepare (spec48k (256), tuning);
        EXPECT_EQ (graph.latencySamples(), c.expected);
        zr::dsp::DryPath dry;
        dry.prepare (2, 256, graph.latencySamples());
        ASSERT_EQ (dry.lines().size(), 2u);
        EXPECT_EQ (dry.lines()[0].size(), (size_t) std::max (2, c.expected + 256 + 1));

        // A second preparation keeps the shifter and the same line lengths.
        const auto* shifter = graph.stage<ZRZunkRackGraph::Step::shifter>();
        graph.prepare (spec48k (256), tuning);
        dry.prepare (2, 256, graph.latencySamples());
        EXPECT_EQ (graph.stage<ZRZunkRackGraph::Step::shifter>(), shifter);
        EXPECT_EQ (dry.lines()[1].size(), (size_t) std::max (2, c.expected + 256 + 1));
    }
}

TEST (DryPath, WeightCurveStepsAtPointNineNine)
{
    struct Case
    {
        float dry, weight;
    };

    for (const auto& c : { Case { -1.0f, 0.0f }, Case { 0.0f, 0.0f }, Case { 0.25f, 0.0734763f },
                           Case { 0.5f, 0.1521350f }, Case { 0.9899f, 0.3116603f }, Case { 0.99f, 0.3248506f },
                           Case { 1.0f, 0.328f }, Case { 3.0f, 0.328f } })
        EXPECT_NEAR (zr::dsp::dryWeight (c.dry), c.weight, 1.0e-6f) << c.dry;
}

TEST (DryPath, DelayedCopyArrivesExactlyOneLatencyLate)
{
    // Blocks of 10 so the impulse crosses block boundaries on its way.
    for (const int align : { 0, -100, 12 })
    {
        zr::settings::Tuning tuning;
        tuning.dryAlignSamples = align;
        ZRZunkRackGraph graph;
        graph.prepare (spec48k (10), tuning);
        const int delay = graph.latencySamples();
        zr::dsp::DryPath dry;
        dry.prepare (2, 10, delay);
        const float w = 0.328f;

        std::vector<float> left, right;
        for (int block = 0; block < 5; ++block)
        {
            juce::AudioBuffer<float> input (2, 10);
            input.clear();
            if (block == 0)
            {
                input.setSample (0, 3, 1.0f);
                input.setSample (1, 4, -0.5f);
            }

            dry.capture (input, w);
            juce::AudioBuffer<float> processed (2, 10);
            processed.clear();
            dry.mix (processed, w);

            for (int i = 0; i < 10; ++i)
            {
                left.push_back (processed.getSample (0, i));
                right.push_back (processed.getSample (1, i));
            }
        }

        for (int i = 0; i < (int) left.size(); ++i)
        {
            EXPECT_EQ (left[(size_t) i], i == 3 + delay ? w : 0.0f) << "align " << align << " at " << i;
            EXPECT_EQ (right[(size_t) i], i == 4 + delay ? -0.5f * w : 0.0f) << i;
        }
    }
}

TEST (DryPath, LinesKeepTheInputWhileTheDryMacroIsDown)
{
    // While the weight is 0 the input still passes through the lines, so the
    // first latency's worth of dry signal after the macro comes up is the
    // input of the block before, not what the lines held long ago.
    ZRZunkRackGraph graph;
    graph.prepare (spec48k (32));
    const int delay = graph.latencySamples();
    zr::dsp::DryPath dry;
    dry.prepare (2, 32, delay);
    ASSERT_GT (delay, 0);
    ASSERT_LT (delay, 32);

    auto ramp = [] (float base)
    {
        juce::AudioBuffer<float> b (2, 32);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 32; ++i)
                b.setSample (ch, i, base + (float) i + 100.0f * (float) ch);
        return b;
    };

    // Old audio in the lines, then a block with the macro down.
    dry.capture (ramp (1000.0f), 1.0f);
    juce::AudioBuffer<float> scratch (2, 32);
    scratch.clear();
    dry.mix (scratch, 1.0f);
    dry.capture (ramp (2000.0f), 0.0f);

    // The macro comes up: the delayed copy starts with the previous block's tail.
    dry.capture (ramp (3000.0f), 1.0f);
    juce::AudioBuffer<float> out (2, 32);
    out.clear();
    dry.mix (out, 1.0f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 32; ++i)
        {
            const float expected = i < delay ? 2000.0f + (float) (32 - delay + i) + 100.0f * (float) ch
                                             : 3000.0f + (float) (i - delay) + 100.0f * (float) ch;
            EXPECT_EQ (out.getSample (ch, i), expected) << ch << ":" << i;
        }
}
