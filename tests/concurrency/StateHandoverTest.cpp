// A state load or program change from the message thread must never race the
// audio thread. Run under ThreadSanitizer (ZUNK_TSAN=ON) this proves the
// hand-over; in the normal build it still checks the end result.

#include "PluginProcessor.h"
#include "debug/ParityTrace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
juce::MemoryBlock stateWith (float zunk, float dry, float outputDb)
{
    ZRZunkRackAudioProcessor source;
    auto& params = source.getParameters();
    params.getParameter ("zunk")->setValueNotifyingHost (zunk);
    params.getParameter ("dry")->setValueNotifyingHost (dry);
    auto* gain = params.getParameter ("output_gain_db");
    gain->setValueNotifyingHost (gain->convertTo0to1 (outputDb));

    juce::MemoryBlock blob;
    source.getStateInformation (blob);
    return blob;
}
} // namespace

TEST (Concurrency, StateLoadsAndProgramChangesHandOverToTheAudioThread)
{
    std::vector<juce::MemoryBlock> states;
    for (int i = 0; i < 8; ++i)
        states.push_back (stateWith ((float) i / 8.0f, 1.0f - (float) i / 8.0f, (float) (i - 4)));

    ZRZunkRackAudioProcessor processor;
    processor.prepareToPlay (48000.0, 64);

    std::atomic<bool> done { false };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 64);
        juce::MidiBuffer midi;
        while (! done.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 64; ++i)
                    block.setSample (ch, i, (float) ((i * 7 + ch) % 13) / 13.0f - 0.5f);
            processor.processBlock (block, midi);
        }
    });

    std::thread message ([&]
    {
        for (int round = 0; round < 300; ++round)
        {
            const auto& blob = states[(size_t) round % states.size()];
            processor.setStateInformation (blob.getData(), (int) blob.getSize());

            if (round % 3 == 0)
                processor.setCurrentProgram (0);

            juce::MemoryBlock saved;
            processor.getStateInformation (saved);
        }

        const auto& last = states[3];
        processor.setStateInformation (last.getData(), (int) last.getSize());
        done = true;
    });

    message.join();
    audio.join();

    // The last load reaches the graph at the next block, without a ramp.
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);

    auto& graph = processor.getGraph();
    const auto mapped = zr::mapping::mapMacros (processor.getMacroState(), zr::settings::Tuning {});
    EXPECT_EQ (mapped.rawZunk, 3.0f / 8.0f);
    EXPECT_EQ (graph.snapshot().values, mapped.snapshot.values); // the graph mapped this very state
    EXPECT_EQ (graph.rawDry(), 1.0f - 3.0f / 8.0f);
    EXPECT_EQ (*processor.getParameters().getRawParameterValue ("output_gain_db"), -1.0f);

    zr::debug::ParityTrace::instance().flush();
}
