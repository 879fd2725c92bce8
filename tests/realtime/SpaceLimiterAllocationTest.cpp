// The width chain, the utility, the buzz path, the reverb block and a
// delaying limiter allocate nothing on the audio thread once warmed up.

#include "PluginProcessor.h"
#include "debug/ParityTrace.h"
#include "AllocationCounter.h"
#include "NoiseBlock.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

TEST (RealTime, WideBuzzAndDelayingLimiterAllocateNothing)
{
    zr::test::ScopedEnv delay ("ZR_ZUNK_LIMITER_OUTPUT_DELAY_SAMPLES", "300");

    ZRZunkRackAudioProcessor processor;
    auto& params = processor.getParameters();
    params.getParameter ("wide")->setValueNotifyingHost (1.0f);
    params.getParameter ("buzz")->setValueNotifyingHost (1.0f);
    processor.prepareToPlay (48000.0, 256);
    ASSERT_EQ (processor.getLatencySamples(), 15 + 300);

    // Loud enough to keep the limiter busy.
    zr::test::NoiseBlock noise (256, 11, 4.0f);
    noise.process (processor, 50);

    {
        zr::test::ScopedAllocationCount scope;

        for (int i = 0; i < 600; ++i)
        {
            // Zunk moves the reverb wet (buzz at 1 holds it at 0 until buzz
            // drops), the utility gain and the limiter trim; wide moves the
            // width filters and the utility width.
            if (i % 10 == 0)
            {
                params.getParameter ("zunk")->setValueNotifyingHost ((float) ((i / 10) % 7) / 6.0f);
                params.getParameter ("wide")->setValueNotifyingHost (i < 300 ? 1.0f : (float) ((i / 10) % 4) / 3.0f);
                params.getParameter ("buzz")->setValueNotifyingHost (i < 300 ? 1.0f : 0.5f);
            }

            processor.processBlock (noise.next(), noise.midi);
        }

        EXPECT_EQ (scope.count(), 0);
    }

    zr::debug::ParityTrace::instance().flush();
}
