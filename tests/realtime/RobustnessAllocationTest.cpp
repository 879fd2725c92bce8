// Recovering from hostile input and odd block patterns costs the audio thread
// no allocation; a block larger than prepared does, once.

#include "PluginProcessor.h"
#include "AllocationCounter.h"
#include "NoiseBlock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>

namespace
{
// Like a host, wraps its own storage in a buffer of the block's length, so
// that the only allocations counted are the processor's.
juce::AudioBuffer<float> noiseBlock (juce::AudioBuffer<float>& storage, int n, juce::Random& rng)
{
    juce::AudioBuffer<float> b (storage.getArrayOfWritePointers(), storage.getNumChannels(), n);
    zr::test::fillNoise (b, rng, 0.5f);
    return b;
}
} // namespace

TEST (RealTime, HostileInputAndBlockPatternsAllocateNothing)
{
    ZRZunkRackAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> b (2, 512);
    juce::MidiBuffer midi;
    juce::Random rng (5);

    for (int i = 0; i < 20; ++i)
    {
        auto block = noiseBlock (b, 512, rng);
        p.processBlock (block, midi);
    }

    zr::test::ScopedAllocationCount scope;

    for (int i = 0; i < 600; ++i)
    {
        const int n = i % 9 == 0 ? 0 : rng.nextInt (513);
        auto block = noiseBlock (b, n, rng);
        if (n > 0 && i % 50 == 1)
            block.setSample (i % 2, n / 2, i % 100 == 1 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::max());
        p.processBlock (block, midi);
    }

    EXPECT_EQ (scope.count(), 0);
}

TEST (RealTime, OversizedBlockGrowsTheDryCopyOnceOnly)
{
    ZRZunkRackAudioProcessor p;
    p.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> b (2, 4096);
    juce::MidiBuffer midi;
    juce::Random rng (6);

    for (int i = 0; i < 20; ++i)
    {
        auto block = noiseBlock (b, 64, rng);
        p.processBlock (block, midi);
    }

    long first = 0;
    {
        auto block = noiseBlock (b, 4096, rng);
        zr::test::ScopedAllocationCount scope;
        p.processBlock (block, midi);
        first = scope.count();
    }
    RecordProperty ("allocationsForFirstOversizedBlock", (int) first);
    std::printf ("first block of 4096 samples, prepared for 64: %ld allocation(s)\n", first);

    zr::test::ScopedAllocationCount scope;
    for (int i = 0; i < 50; ++i)
    {
        auto block = noiseBlock (b, i % 2 == 0 ? 4096 : 64, rng);
        p.processBlock (block, midi);
    }
    EXPECT_EQ (scope.count(), 0) << "the grown storage is kept and reused";
}
