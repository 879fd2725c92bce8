// The overdrive's filtered topology, its crest tilt and both equalisers run
// and are redesigned on every block without touching the heap.

#include "PluginProcessor.h"
#include "debug/ParityTrace.h"
#include "AllocationCounter.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

TEST (RealTime, DriveAndToneStagesAllocateNothingWithEveryFilterSwitchedOn)
{
    // Live topology: wet low-pass and high-pass on; the shelves and emphasis
    // filters on through their own variables.
    zr::test::ScopedEnv live ("ZR_ZUNK_OVERDRIVE_LIVE_TOPOLOGY", "1");
    zr::test::ScopedEnv tone ("ZR_ZUNK_OVERDRIVE_LIVE_TONE_DB", "2");
    zr::test::ScopedEnv pre ("ZR_ZUNK_OVERDRIVE_FILTER_PRE_SHELF_DB", "-3");
    zr::test::ScopedEnv emphasis ("ZR_ZUNK_OVERDRIVE_PRE_HIGHPASS_DB", "2");
    zr::test::ScopedEnv allpass ("ZR_ZUNK_OVERDRIVE_WET_ALLPASS", "0.3");
    zr::test::ScopedEnv delay ("ZR_ZUNK_OVERDRIVE_WET_DELAY_SAMPLES", "4");
    zr::test::ScopedEnv eqb ("ZR_ZUNK_EQB_MID_DB", "1");

    ZRZunkRackAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    auto& params = processor.getParameters();
    params.getParameter ("wide")->setValueNotifyingHost (0.8f); // overdrive on

    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    juce::Random rng (17);

    auto fill = [&] (int blockIndex)
    {
        // Alternating quiet noise and spikes keeps the crest tilt redesigning.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample (ch, i, (blockIndex / 20) % 2 == 0 ? rng.nextFloat() - 0.5f : (i == 0 ? 0.9f : 0.0f));
    };

    for (int i = 0; i < 50; ++i)
    {
        fill (i);
        processor.processBlock (block, midi);
    }

    {
        zr::test::ScopedAllocationCount scope;

        for (int i = 0; i < 600; ++i)
        {
            // Dispers switches between the two equalisers; zunk moves every design.
            if (i % 10 == 0)
            {
                params.getParameter ("dispers")->setValueNotifyingHost ((i / 10) % 2 == 0 ? 0.0f : 0.5f);
                params.getParameter ("zunk")->setValueNotifyingHost ((float) ((i / 10) % 7) / 6.0f);
            }

            fill (i);
            processor.processBlock (block, midi);
        }

        EXPECT_EQ (scope.count(), 0);
    }

    zr::debug::ParityTrace::instance().flush();
}
