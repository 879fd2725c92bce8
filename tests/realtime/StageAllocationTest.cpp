// Every stage of the rack, in the settings that make it work hardest, runs
// and is redesigned block after block without touching the heap once
// warmed up. One row per corner: the environment's tuning that switches a
// stage's heavier topology in, the macros that engage it, the input that
// keeps its measures moving and the macro moves while the blocks are counted.

#include "PluginProcessor.h"
#include "debug/ParityTrace.h"
#include "dsp/VorazFeedbackShifterStage.h"
#include "AllocationCounter.h"
#include "NoiseBlock.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace
{
using SetMacro = std::function<void (const char* id, float value)>;

struct Corner
{
    const char* name;
    // Tuning variables set for the corner (nullptr unsets one).
    std::vector<std::pair<const char*, const char*>> environment;
    // Macros set before preparation (part of the first mapping) and after it.
    std::vector<std::pair<const char*, float>> beforePrepare, afterPrepare;
    int expectedLatency = -1; // -1: not checked
    juce::int64 seed = 1;
    float peak = 1.0f;
    // Blocks of quiet noise and of single spikes by turns, twenty of each,
    // instead of plain noise: keeps the overdrive's crest tilt redesigning.
    bool noiseAndSpikes = false;
    int countedBlocks = 600;
    // Called before each counted block with its index.
    std::function<void (int block, const SetMacro&)> move;
    // What must hold afterwards.
    std::function<void (ZRZunkRackAudioProcessor&)> check;
};

float step (int i, int every, int positions) { return (float) ((i / every) % positions) / (float) (positions - 1); }

void checkMultiband (ZRZunkRackAudioProcessor& processor, int ottModel, int mbcModel)
{
    using Step = zr::dsp::ZRZunkRackGraph::Step;
    const auto& graph = processor.getGraph();
    for (const auto* s : { &graph.stage<Step::dynamics0>(), &graph.stage<Step::dynamics1>(), &graph.stage<Step::dynamics2>(),
                           &graph.stage<Step::dynamics3>(), &graph.stage<Step::dynamics4>() })
        EXPECT_TRUE (s->design().modelActive);
    EXPECT_EQ (graph.stage<Step::dynamics0>().design().ottBandModel, ottModel);
    EXPECT_EQ (graph.stage<Step::dynamics4>().design().mbcBandModel, mbcModel);
    EXPECT_NEAR (graph.stage<Step::dynamics1>().settings().upwardDb, 9.0f * 0.635f, 1.0e-3f); // zunk at the top
}

// Default macros first, then ZUNK at 1.
void zunkToTopHalfway (int i, const SetMacro& set)
{
    if (i == 300)
        set ("zunk", 1.0f);
}

std::vector<Corner> corners()
{
    std::vector<Corner> c;

    // The five multiband stages, all active: the model chain and the
    // band-split models with and without the phase all-passes.
    c.push_back ({ "multiband: model chain",
                   { { "ZR_ZUNK_OTT_PER_BAND_MODEL", nullptr }, { "ZR_ZUNK_MBC_PER_BAND_MODEL", nullptr }, { "ZR_ZUNK_MBC_PER_BAND_PHASE_ORDER", nullptr } },
                   {}, {}, -1, 5, 1.0f, false, 600, zunkToTopHalfway,
                   [] (ZRZunkRackAudioProcessor& p) { checkMultiband (p, 0, 0); } });
    c.push_back ({ "multiband: OTT model 4, MBC model 2 with phase",
                   { { "ZR_ZUNK_OTT_PER_BAND_MODEL", "4" }, { "ZR_ZUNK_MBC_PER_BAND_MODEL", "2" }, { "ZR_ZUNK_MBC_PER_BAND_PHASE_ORDER", "3" } },
                   {}, {}, -1, 5, 1.0f, false, 600, zunkToTopHalfway,
                   [] (ZRZunkRackAudioProcessor& p) { checkMultiband (p, 4, 2); } });
    c.push_back ({ "multiband: OTT model 1, MBC model 1",
                   { { "ZR_ZUNK_OTT_PER_BAND_MODEL", "1" }, { "ZR_ZUNK_MBC_PER_BAND_MODEL", "1" }, { "ZR_ZUNK_MBC_PER_BAND_PHASE_ORDER", nullptr } },
                   {}, {}, -1, 5, 1.0f, false, 600, zunkToTopHalfway,
                   [] (ZRZunkRackAudioProcessor& p) { checkMultiband (p, 1, 1); } });

    // The disperser and the split shifter at their heaviest, the disperser
    // swept through low-roll mode and back.
    c.push_back ({ "full disperser and split shifter",
                   {},
                   { { "dispers", 1.0f }, { "dispers_freq", 1.0f }, { "shift", 1.0f }, { "shift_x_freq", 1.0f } },
                   {}, -1, 7, 0.5f, false, 400,
                   [] (int i, const SetMacro& set)
                   {
                       if (i % 20 == 0)
                           set ("dispers_freq", step (i, 20, 5));
                   },
                   nullptr });

    // The overdrive's live topology with every tone filter, emphasis,
    // all-pass and wet delay on, and both equalisers: dispers switches
    // between the equalisers, zunk moves every design, the input's crest
    // keeps the tilt redesigning.
    c.push_back ({ "overdrive with every filter on, both equalisers",
                   { { "ZR_ZUNK_OVERDRIVE_LIVE_TOPOLOGY", "1" },
                     { "ZR_ZUNK_OVERDRIVE_LIVE_TONE_DB", "2" },
                     { "ZR_ZUNK_OVERDRIVE_FILTER_PRE_SHELF_DB", "-3" },
                     { "ZR_ZUNK_OVERDRIVE_PRE_HIGHPASS_DB", "2" },
                     { "ZR_ZUNK_OVERDRIVE_WET_ALLPASS", "0.3" },
                     { "ZR_ZUNK_OVERDRIVE_WET_DELAY_SAMPLES", "4" },
                     { "ZR_ZUNK_EQB_MID_DB", "1" } },
                   {}, { { "wide", 0.8f } }, -1, 17, 1.0f, true, 600,
                   [] (int i, const SetMacro& set)
                   {
                       if (i % 10 == 0)
                       {
                           set ("dispers", (i / 10) % 2 == 0 ? 0.0f : 0.5f);
                           set ("zunk", step (i, 10, 7));
                       }
                   },
                   nullptr });

    // The width chain, the utility, the buzz path, the reverb block and a
    // limiter delaying by 300 samples, driven loud enough to keep the limiter
    // busy. Zunk moves the reverb wet (buzz at 1 holds it at 0 until buzz
    // drops), the utility gain and the limiter trim; wide moves the width
    // filters and the utility width.
    c.push_back ({ "wide, buzz, reverb and a delaying limiter",
                   { { "ZR_ZUNK_LIMITER_OUTPUT_DELAY_SAMPLES", "300" } },
                   { { "wide", 1.0f }, { "buzz", 1.0f } },
                   {}, 15 + 300, 11, 4.0f, false, 600,
                   [] (int i, const SetMacro& set)
                   {
                       if (i % 10 == 0)
                       {
                           set ("zunk", step (i, 10, 7));
                           set ("wide", i < 300 ? 1.0f : step (i, 10, 4));
                           set ("buzz", i < 300 ? 1.0f : 0.5f);
                       }
                   },
                   nullptr });

    return c;
}
} // namespace

TEST (RealTime, EveryStageAtItsHeaviestAllocatesNothing)
{
    constexpr int kBlock = 256;
    constexpr int kWarmUpBlocks = 50;

    for (const auto& corner : corners())
    {
        SCOPED_TRACE (corner.name);

        std::vector<std::unique_ptr<zr::test::ScopedEnv>> environment;
        for (const auto& [variable, value] : corner.environment)
            environment.push_back (std::make_unique<zr::test::ScopedEnv> (variable, value));

        ZRZunkRackAudioProcessor processor;
        auto& params = processor.getParameters();
        const SetMacro set = [&] (const char* id, float value) { params.getParameter (id)->setValueNotifyingHost (value); };

        for (const auto& [id, value] : corner.beforePrepare)
            set (id, value);
        processor.prepareToPlay (48000.0, kBlock);
        for (const auto& [id, value] : corner.afterPrepare)
            set (id, value);

        if (corner.expectedLatency >= 0)
        {
            ASSERT_EQ (processor.getLatencySamples(), corner.expectedLatency);
        }

        zr::test::NoiseBlock noise (kBlock, corner.seed, corner.peak);
        juce::Random spikeRng (corner.seed);
        auto nextBlock = [&] (int blockIndex) -> juce::AudioBuffer<float>&
        {
            if (! corner.noiseAndSpikes)
                return noise.next();

            auto& block = noise.block;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < kBlock; ++i)
                    block.setSample (ch, i, (blockIndex / 20) % 2 == 0 ? spikeRng.nextFloat() - 0.5f : (i == 0 ? 0.9f : 0.0f));
            return block;
        };

        for (int i = 0; i < kWarmUpBlocks; ++i)
            processor.processBlock (nextBlock (i), noise.midi);

        {
            zr::test::ScopedAllocationCount scope;
            for (int i = 0; i < corner.countedBlocks; ++i)
            {
                if (corner.move)
                    corner.move (i, set);
                processor.processBlock (nextBlock (i), noise.midi);
            }
            EXPECT_EQ (scope.count(), 0);
        }

        if (corner.check)
            corner.check (processor);
    }

    zr::debug::ParityTrace::instance().flush();
}

// The shifter alone, outside the rack (which never hands a stage more than
// it prepared for): with the split on, a block four times longer than
// prepared still runs in the storage of the preparation.
TEST (RealTime, ShifterSplitWithALongerBlockThanPreparedAllocatesNothing)
{
    zr::dsp::VorazFeedbackShifterStage stage;
    stage.prepare ({ 48000.0, 128, 2 });
    zr::settings::ShifterSettings settings;
    settings.shiftHz = 500.0f;
    settings.splitOn = true;
    settings.crossoverHz = 804.5f;
    stage.apply (settings);

    juce::AudioBuffer<float> longBlock (2, 1024);
    longBlock.clear();
    longBlock.setSample (0, 0, 1.0f);

    zr::test::ScopedAllocationCount scope;
    stage.process (longBlock);
    EXPECT_EQ (scope.count(), 0);
}
