// Presets and A/B act on the message thread while the audio thread plays and
// a host saves and restores the state from a thread of its own. Run under
// ThreadSanitizer this proves the three never race; in the normal build it
// still checks that the last state restored is what the instance holds.

#include "PluginProcessor.h"
#include "debug/ParityTrace.h"
#include "UserFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST (Concurrency, PresetsAndABBesideAudioAndAHostSavingState)
{
    zr::test::ScopedEmptyUserFolder clean;
    juce::ScopedJuceInitialiser_GUI gui;
    ZRZunkRackAudioProcessor processor;
    processor.prepareToPlay (48000.0, 64);

    auto& presets = processor.getPresetManager();
    processor.getParameters().getParameter ("zunk")->setValueNotifyingHost (0.2f);
    ASSERT_TRUE (presets.saveAs ("Low").wasOk());
    processor.getParameters().getParameter ("zunk")->setValueNotifyingHost (0.95f);
    ASSERT_TRUE (presets.saveAs ("High").wasOk());

    std::atomic<bool> done { false };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 64);
        juce::MidiBuffer midi;
        while (! done.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 64; ++i)
                    block.setSample (ch, i, (float) ((i * 5 + ch) % 11) / 11.0f - 0.5f);
            processor.processBlock (block, midi);
        }
    });

    juce::MemoryBlock lastSaved;
    std::thread host ([&]
    {
        for (int round = 0; round < 200; ++round)
        {
            juce::MemoryBlock blob;
            processor.getStateInformation (blob);
            if (round % 4 == 0)
                processor.setStateInformation (blob.getData(), (int) blob.getSize());
            lastSaved = blob;
        }
    });

    for (int round = 0; round < 200; ++round)
    {
        presets.loadPreset (round % 2 == 0 ? "Low" : "High");
        presets.switchToSlot (round % 3 == 0 ? PresetManager::Slot::b : PresetManager::Slot::a);
        if (round % 7 == 0)
            presets.copyToOtherSlot();
        presets.setInstanceZoom (1.0 + (round % 5) * 0.25);
        juce::ignoreUnused (presets.isModified(), presets.getCurrentPresetName());
    }

    host.join();
    done = true;
    audio.join();

    // What the host saved last comes back whole in a new instance.
    ZRZunkRackAudioProcessor restored;
    restored.setStateInformation (lastSaved.getData(), (int) lastSaved.getSize());
    juce::MemoryBlock again;
    restored.getStateInformation (again);
    EXPECT_EQ (again, lastSaved);

    zr::debug::ParityTrace::instance().flush();
}
