// Proves the audio thread's steady state allocates nothing: heap allocations
// made by the test's own thread are counted while processBlock runs (the
// trace's writer thread does its file work elsewhere and is not counted).

#include "PluginProcessor.h"
#include "debug/ParityTrace.h"
#include "AllocationCounter.h"
#include "NoiseBlock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

// The compiler may drop an allocation whose pointer is never observed; the
// volatile sink keeps both calls real.
void* volatile observedPointer = nullptr;

TEST (RealTime, CounterSeesAllocations)
{
    zr::test::ScopedAllocationCount scope;
    auto* p = new int (3);
    observedPointer = p;
    delete p;
    void* m = std::malloc (16);
    observedPointer = m;
    std::free (m);
    EXPECT_EQ (scope.count(), 2);
}

TEST (RealTime, ProcessBlockAllocatesNothingAfterWarmUp)
{
    ZRZunkRackAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    auto& params = processor.getParameters();
    zr::test::NoiseBlock noise (256, 42, 1.0f);
    noise.process (processor, 50);

    {
        zr::test::ScopedAllocationCount scope;

        for (int i = 0; i < 1000; ++i)
        {
            // Moving macros keeps the ramps, the change trace and every gate busy.
            if (i % 10 == 0)
            {
                params.getParameter ("zunk")->setValueNotifyingHost ((float) ((i / 10) % 7) / 6.0f);
                params.getParameter ("dry")->setValueNotifyingHost ((float) ((i / 10) % 5) / 4.0f);
            }

            processor.processBlock (noise.next(), noise.midi);
        }

        EXPECT_EQ (scope.count(), 0);
    }

    zr::debug::ParityTrace::instance().flush();
}

TEST (RealTime, BlocksLongerThanPreparedAllocateNothing)
{
    ZRZunkRackAudioProcessor processor;
    processor.prepareToPlay (48000.0, 64);

    // Every stage on, so every buffer sized at preparation is in use.
    for (const auto* id : { "dispers", "shift", "shift_x_freq", "wide", "buzz", "dry" })
        processor.getParameters().getParameter (id)->setValueNotifyingHost (1.0f);

    zr::test::NoiseBlock warmUp (64, 5, 1.0f);
    warmUp.process (processor, 50);

    for (const int length : { 65, 1000, 8192 })
    {
        zr::test::NoiseBlock noise (length, length, 1.0f);
        auto& block = noise.next();

        for (const bool bypassed : { false, true })
        {
            zr::test::ScopedAllocationCount scope;

            if (bypassed)
                processor.processBlockBypassed (block, noise.midi);
            else
                processor.processBlock (block, noise.midi);

            EXPECT_EQ (scope.count(), 0) << length << " samples" << (bypassed ? ", bypassed" : "");
        }

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                ASSERT_TRUE (std::isfinite (block.getSample (ch, i)));
    }

    EXPECT_EQ (processor.getNonFiniteBlockCount(), 0);
    zr::debug::ParityTrace::instance().flush();
}
