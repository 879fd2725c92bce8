// What the window does with presets, A/B and zoom happens on the message
// thread; the audio thread, running blocks all the while, only ever sees new
// parameter values: it allocates nothing and its output stays finite.

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "debug/ParityTrace.h"
#include "dsp/SignalGuards.h"
#include "presets/EditorZoom.h"
#include "AllocationCounter.h"
#include "NoiseBlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST (RealTime, PresetsABAndZoomWhileBlocksRunAllocateNothingOnTheAudioThread)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ZRZunkRackAudioProcessor processor;
    processor.prepareToPlay (48000.0, 128);

    auto& presets = processor.getPresetManager();
    auto& params = processor.getParameters();
    params.getParameter ("zunk")->setValueNotifyingHost (0.9f);
    params.getParameter ("wide")->setValueNotifyingHost (1.0f);
    ASSERT_TRUE (presets.saveAs ("Loud").wasOk());
    params.getParameter ("dispers")->setValueNotifyingHost (0.8f);
    params.getParameter ("input_gain_db")->setValueNotifyingHost (0.9f);
    ASSERT_TRUE (presets.saveAs ("Wet").wasOk());

    ZRZunkRackAudioProcessorEditor editor (processor);

    std::atomic<bool> done { false };
    std::atomic<long> allocations { -1 };
    std::atomic<int> nonFinite { 0 };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        zr::test::NoiseBlock noise (128, 7, 1.0f);
        noise.process (processor, 50);

        zr::test::ScopedAllocationCount scope;
        while (! done.load())
        {
            auto& block = noise.next();
            processor.processBlock (block, noise.midi);
            if (zr::dsp::hasNonFinite (block))
                nonFinite.fetch_add (1);
            blocks.fetch_add (1);
        }
        allocations = scope.count();
    });

    auto& bar = editor.getPresetBar();
    for (int round = 0; round < 40; ++round)
    {
        bar.choosePreset (round % 3 == 0 ? "Loud" : round % 3 == 1 ? "Wet" : "ADG Rack Default");
        bar.switchSlot (round % 2 == 0 ? PresetManager::Slot::b : PresetManager::Slot::a);
        if (round % 5 == 0)
            bar.copySlot();
        bar.stepPreset (round % 2 == 0 ? 1 : -1);
        editor.setZoom (zr::presets::kZoomStepsPercent[(std::size_t) round % 6] / 100.0);
        editor.setBoundsConstrained ({ 0, 0, 700 + 37 * round, 500 });
        bar.refresh();

        // Each round's changes reach a few blocks, however slow the audio
        // thread runs (an emulated processor, for one).
        const int seen = blocks.load();
        while (blocks.load() < seen + 4)
            std::this_thread::yield();
    }

    done = true;
    audio.join();

    EXPECT_GT (blocks.load(), 100);
    EXPECT_EQ (allocations.load(), 0) << "allocations on the audio thread";
    EXPECT_EQ (nonFinite.load(), 0);
    EXPECT_EQ (processor.getNonFiniteBlockCount(), 0);

    zr::debug::ParityTrace::instance().flush();
}
