// Headless CPU benchmarks of the block path. The parity trace stays on (it is
// part of the real cost) but writes into a temporary folder that is removed
// when the benchmark exits.

#include "NoiseBlock.h"
#include "ScratchTraceFolder.h"
#include "PluginProcessor.h"
#include "shared/simd/VectorOps.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <utility>
#include <unistd.h>
#include <vector>

namespace
{
const ScratchTraceFolder scratchTraceFolder ("zunk-bench-");

// Noise through the whole processor, blocks of state.range (0) samples, with
// the given macros set (plain values by parameter ID).
void processBlocks (benchmark::State& state, std::initializer_list<std::pair<const char*, float>> settings)
{
    const int blockSize = (int) state.range (0);

    ZRZunkRackAudioProcessor processor;
    for (const auto& [id, plain] : settings)
        if (auto* param = processor.getParameters().getParameter (id))
            param->setValueNotifyingHost (param->convertTo0to1 (plain));
    processor.prepareToPlay (48000.0, blockSize);

    // Fresh noise for every block, as a host plays it: two seconds of it,
    // made up front and cycled. (Feeding a block its own output again and
    // again would measure whatever that signal settles into instead.)
    constexpr int kNoiseSamples = 96000;
    const int blocksOfNoise = kNoiseSamples / blockSize;
    const auto noise = zr::test::noiseBuffer (2, blocksOfNoise * blockSize, 1, 0.25f);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    int next = 0;
    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, noise, ch, next * blockSize, blockSize);
        next = (next + 1) % blocksOfNoise;

        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

void processBlockDefaults (benchmark::State& state)
{
    processBlocks (state, {});
}
BENCHMARK (processBlockDefaults)->Arg (64)->Arg (512);

// ZUNK, WIDE, BUZZ, SHIFT and DISPERS all at 1, the disperser in its low-roll
// mode and the shifter's split on: every stage of the chain runs.
void processBlockHeaviest (benchmark::State& state)
{
    processBlocks (state, { { "zunk", 1.0f }, { "wide", 1.0f }, { "buzz", 1.0f }, { "dispers", 1.0f },
                            { "dispers_freq", 0.05f }, { "shift", 1.0f }, { "shift_x_freq", 1.0f } });
}
BENCHMARK (processBlockHeaviest)->Arg (512);

void dryWetMix (benchmark::State& state)
{
    std::vector<float> out (512, 0.5f), dry (512, 0.25f);
    for (auto _ : state)
    {
        shared::simd::dryWetMix (out.data(), dry.data(), 0.672f, 0.328f, out.size());
        benchmark::DoNotOptimize (out.data());
    }
    state.SetItemsProcessed (state.iterations() * 512);
}
BENCHMARK (dryWetMix);
} // namespace
