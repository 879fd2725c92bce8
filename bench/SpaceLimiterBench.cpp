// Per-block cost of the limiter, the utility, the wide nested chain and the
// reverb block on 512-sample stereo blocks, with the settings the default
// macros give them.

#include "debug/ParityTrace.h"
#include "dsp/ZRZunkRackGraph.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int kBlock = 512;

// A graph mapped at the default macros, and a block of noise.
struct MappedRack
{
    MappedRack()
    {
        graph.prepare ({ 48000.0, (juce::uint32) kBlock, 2 });
        zr::mapping::MacroState m;
        for (std::size_t i = 0; i < zr::mapping::macroSpecs.size(); ++i)
            m[i] = zr::mapping::macroSpecs[i].defaultValue;
        m[zr::mapping::kWide] = 1.0f; // the utility's width step runs too
        graph.applyMacros (m);

        juce::Random rng (2);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i)
                block.setSample (ch, i, 2.0f * rng.nextFloat() - 1.0f); // peaks that keep the limiter working
    }

    zr::dsp::ZRZunkRackGraph graph;
    juce::AudioBuffer<float> block { 2, kBlock };
};

template <typename Step>
void runBlocks (benchmark::State& state, Step&& step)
{
    MappedRack rack;
    auto work = rack.block;
    for (auto _ : state)
    {
        work.makeCopyOf (rack.block, true);
        step (rack.graph, work);
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * kBlock);
    zr::debug::ParityTrace::instance().flush();
}

void limiterBlock (benchmark::State& state)
{
    runBlocks (state, [] (auto& g, auto& b) { g.limiter.process (b); });
}
BENCHMARK (limiterBlock);

void utilityBlock (benchmark::State& state)
{
    runBlocks (state, [] (auto& g, auto& b) { g.utility.process (b); });
}
BENCHMARK (utilityBlock);

void wideNestedChainBlock (benchmark::State& state)
{
    runBlocks (state, [] (auto& g, auto& b) { g.wideNestedChain.process (b); });
}
BENCHMARK (wideNestedChainBlock);

void reverbBlock (benchmark::State& state)
{
    runBlocks (state, [] (auto& g, auto& b) { g.reverb.process (b); });
}
BENCHMARK (reverbBlock);

// The copy every run above starts with, to subtract from their figures.
void blockCopyOnly (benchmark::State& state)
{
    runBlocks (state, [] (auto&, auto&) {});
}
BENCHMARK (blockCopyOnly);
} // namespace
