// Hosts do send blocks longer than the maximum they announced (offline
// bounces, a buffer-size change before the next preparation, hosts that merge
// blocks). Every buffer of the chain is sized for the announced maximum, so
// such a block must be processed in pieces, with exactly the result the host
// would have got by sending the pieces itself.

#include "PluginProcessor.h"
#include "NoiseBlock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
juce::AudioBuffer<float> noise (int n, int seed) { return zr::test::noiseBuffer (2, n, seed, 0.8f); }

void setAll (ZRZunkRackAudioProcessor& p, const std::vector<std::pair<const char*, float>>& values)
{
    for (const auto& [id, v] : values)
        p.getParameters().getParameter (id)->setValueNotifyingHost (v);
}

struct LongBlockCase
{
    const char* name;
    int prepared;   // what prepareToPlay is told
    int piece;      // the pieces the processor is expected to use
    int blockSize;  // what the host then sends
    std::vector<std::pair<const char*, float>> macros;
};

const std::vector<std::pair<const char*, float>> everyStage {
    { "zunk", 1.0f }, { "dry", 1.0f }, { "wide", 1.0f }, { "buzz", 1.0f },
    { "dispers", 1.0f }, { "dispers_freq", 0.05f }, { "shift", 1.0f }, { "shift_x_freq", 1.0f }
};
} // namespace

TEST (LongBlocks, AreProcessedAsThePiecesAHostCouldHaveSent)
{
    const std::vector<LongBlockCase> cases {
        { "64 then 1000", 64, 64, 1000, {} },
        { "64 then 65", 64, 64, 65, {} },
        { "64 then 8192, every stage", 64, 64, 8192, everyStage },
        { "512 then 600", 512, 512, 600, {} },
        { "128 then 1024, every stage", 128, 128, 1024, everyStage },
        { "nothing announced then 1300", 0, 512, 1300, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        ZRZunkRackAudioProcessor whole, pieces;
        setAll (whole, c.macros);
        setAll (pieces, c.macros);
        whole.prepareToPlay (48000.0, c.prepared);
        pieces.prepareToPlay (48000.0, c.prepared);

        juce::MidiBuffer midi;

        // Two long blocks in a row, so the second starts from states the
        // first left behind.
        for (int round = 0; round < 2; ++round)
        {
            auto a = noise (c.blockSize, 7 + round);
            auto b = a;

            whole.processBlock (a, midi);

            for (int start = 0; start < c.blockSize; start += c.piece)
            {
                juce::AudioBuffer<float> view (b.getArrayOfWritePointers(), 2, start, std::min (c.piece, c.blockSize - start));
                pieces.processBlock (view, midi);
            }

            for (int ch = 0; ch < 2; ++ch)
            {
                for (int i = 0; i < c.blockSize; ++i)
                    ASSERT_TRUE (std::isfinite (a.getSample (ch, i))) << "channel " << ch << " sample " << i;

                EXPECT_EQ (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) c.blockSize), 0)
                    << "round " << round << " channel " << ch;
            }
        }

        EXPECT_EQ (whole.getNonFiniteBlockCount(), 0);
    }
}

TEST (LongBlocks, BypassDelaysLongBlocksLikeShortOnes)
{
    // The bypassed signal is delayed by the latency whatever the block length.
    ZRZunkRackAudioProcessor p;
    p.prepareToPlay (48000.0, 64);
    const int latency = p.getLatencySamples();
    ASSERT_GT (latency, 0);

    auto input = noise (8192, 3);
    auto block = input;
    juce::MidiBuffer midi;
    p.processBlockBypassed (block, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 8192; ++i)
            ASSERT_EQ (block.getSample (ch, i), i < latency ? 0.0f : input.getSample (ch, i - latency)) << ch << ", " << i;
}
