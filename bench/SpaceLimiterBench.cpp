// Per-block cost of the limiter, the utility, the wide nested chain and the
// reverb block on 512-sample stereo blocks, with the settings the default
// macros give them.

#include "dsp/ZRZunkRackStages.h"
#include "mapping/MacroMapping.h"
#include "shared/settings/Tuning.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int kBlock = 512;

// The four stages on their own, prepared as the graph prepares them and set
// as the default macros set them, and a block of noise.
struct MappedStages
{
    MappedStages()
    {
        zr::mapping::MacroState m;
        for (std::size_t i = 0; i < zr::mapping::macroSpecs.size(); ++i)
            m[i] = zr::mapping::macroSpecs[i].defaultValue;
        m[zr::mapping::kWide] = 1.0f; // the utility's width step runs too
        const auto settings = zr::mapping::mapMacros (m, zr::settings::Tuning {});

        const juce::dsp::ProcessSpec spec { 48000.0, (juce::uint32) kBlock, 2 };
        limiter.prepare (spec);
        utility.prepare (spec);
        wideNestedChain.prepare (spec);
        reverb.prepare (spec);
        limiter.apply (settings.limiter);
        utility.apply (settings.utility);
        wideNestedChain.apply (settings.width);
        reverb.apply (settings.reverb);

        juce::Random rng (2);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i)
                block.setSample (ch, i, 2.0f * rng.nextFloat() - 1.0f); // peaks that keep the limiter working
    }

    zr::dsp::LimiterStage limiter;
    zr::dsp::UtilityStage utility;
    zr::dsp::WideNestedChainStubStage wideNestedChain;
    zr::dsp::HybridReverbStage reverb;
    juce::AudioBuffer<float> block { 2, kBlock };
};

template <typename Step>
void runBlocks (benchmark::State& state, Step&& step)
{
    MappedStages stages;
    auto work = stages.block;
    for (auto _ : state)
    {
        work.makeCopyOf (stages.block, true);
        step (stages, work);
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * kBlock);
}

void limiterBlock (benchmark::State& state)
{
    runBlocks (state, [] (auto& s, auto& b) { s.limiter.process (b); });
}
BENCHMARK (limiterBlock);

void utilityBlock (benchmark::State& state)
{
    runBlocks (state, [] (auto& s, auto& b) { s.utility.process (b); });
}
BENCHMARK (utilityBlock);

void wideNestedChainBlock (benchmark::State& state)
{
    runBlocks (state, [] (auto& s, auto& b) { s.wideNestedChain.process (b); });
}
BENCHMARK (wideNestedChainBlock);

void reverbBlock (benchmark::State& state)
{
    runBlocks (state, [] (auto& s, auto& b) { s.reverb.process (b); });
}
BENCHMARK (reverbBlock);

// The copy every run above starts with, to subtract from their figures.
void blockCopyOnly (benchmark::State& state)
{
    runBlocks (state, [] (auto&, auto&) {});
}
BENCHMARK (blockCopyOnly);
} // namespace
