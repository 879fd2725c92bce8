// The five multiband stages redesign their filters on every block; with all
// of them active (model chain and band-split models, chosen through the
// environment's tuning) the audio thread's steady state must still allocate
// nothing.

#include "PluginProcessor.h"
#include "debug/ParityTrace.h"
#include "AllocationCounter.h"
#include "NoiseBlock.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

using Step = zr::dsp::ZRZunkRackGraph::Step;

TEST (RealTime, MultibandStagesAllocateNothingWhenActive)
{
    // One row per tuning; a nullptr leaves that variable unset while the row runs, and the checks
    // at the end then expect band model 0.
    struct Config
    {
        const char* name;
        const char* ottModel;
        const char* mbcModel;
        const char* mbcPhaseOrder;
    };

    const Config configs[] = {
        { "model chain", nullptr, nullptr, nullptr },
        { "OTT model 4, MBC model 2 with phase", "4", "2", "3" },
        { "OTT model 1, MBC model 1", "1", "1", nullptr },
    };

    for (const auto& config : configs)
    {
        SCOPED_TRACE (config.name);
        // Set before the processor is built, so that its construction and preparation already see
        // the row's tuning. Being declared first, they also outlive it.
        zr::test::ScopedEnv ott ("ZR_ZUNK_OTT_PER_BAND_MODEL", config.ottModel);
        zr::test::ScopedEnv mbc ("ZR_ZUNK_MBC_PER_BAND_MODEL", config.mbcModel);
        zr::test::ScopedEnv phase ("ZR_ZUNK_MBC_PER_BAND_PHASE_ORDER", config.mbcPhaseOrder);

        ZRZunkRackAudioProcessor processor;
        processor.prepareToPlay (48000.0, 256);

        auto* zunk = processor.getParameters().getParameter ("zunk");
        zr::test::NoiseBlock noise (256, 5, 1.0f);
        // Fifty uncounted blocks let first-use allocations happen before the counter starts.
        noise.process (processor, 50);

        auto& graph = processor.getGraph();
        {
            zr::test::ScopedAllocationCount scope;

            // Default macros first, then ZUNK at 1.
            for (int i = 0; i < 600; ++i)
            {
                // The macro change falls inside the counted scope, so an allocation made by the
                // parameter call on this thread would fail the test too.
                if (i == 300)
                    zunk->setValueNotifyingHost (1.0f);

                processor.processBlock (noise.next(), noise.midi);
            }

            EXPECT_EQ (scope.count(), 0);
        }

        // A zero count would prove little if the stages were idle, so check that the model really
        // ran in all five.
        for (const auto* s : { &graph.stage<Step::dynamics0>(), &graph.stage<Step::dynamics1>(), &graph.stage<Step::dynamics2>(), &graph.stage<Step::dynamics3>(), &graph.stage<Step::dynamics4>() })
            EXPECT_TRUE (s->design().modelActive);
        EXPECT_EQ (graph.stage<Step::dynamics0>().design().ottBandModel, config.ottModel ? std::atoi (config.ottModel) : 0);
        EXPECT_EQ (graph.stage<Step::dynamics4>().design().mbcBandModel, config.mbcModel ? std::atoi (config.mbcModel) : 0);
        // 9 * 0.635 = 5.715 dB, expected only because zunk has stood at 1 since block 300; the
        // tolerance allows for float rounding.
        EXPECT_NEAR (graph.stage<Step::dynamics1>().settings().upwardDb, 9.0f * 0.635f, 1.0e-3f); // zunk at the top
    }

    zr::debug::ParityTrace::instance().flush();
}
