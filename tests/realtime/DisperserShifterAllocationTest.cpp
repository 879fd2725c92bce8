// The disperser and the shifter at their heaviest settings, and the shifter's
// split with a block longer than prepared, allocate nothing on the audio thread.

#include "PluginProcessor.h"
#include "debug/ParityTrace.h"
#include "dsp/VorazFeedbackShifterStage.h"
#include "AllocationCounter.h"
#include "NoiseBlock.h"

#include <gtest/gtest.h>

TEST (RealTime, FullDisperserAndSplitShifterAllocateNothing)
{
    ZRZunkRackAudioProcessor processor;
    auto setParam = [&] (const char* id, float value) { processor.getParameters().getParameter (id)->setValueNotifyingHost (value); };

    setParam ("dispers", 1.0f);
    setParam ("dispers_freq", 1.0f);
    setParam ("shift", 1.0f);
    setParam ("shift_x_freq", 1.0f);
    processor.prepareToPlay (48000.0, 256);

    zr::test::NoiseBlock noise (256, 7, 0.5f);
    noise.process (processor, 50);

    {
        zr::test::ScopedAllocationCount scope;
        for (int i = 0; i < 400; ++i)
        {
            // Sweep the disperser through low-roll mode and back.
            if (i % 20 == 0)
                setParam ("dispers_freq", (float) ((i / 20) % 5) * 0.25f);
            processor.processBlock (noise.next(), noise.midi);
        }
        EXPECT_EQ (scope.count(), 0);
    }

    zr::debug::ParityTrace::instance().flush();
}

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
