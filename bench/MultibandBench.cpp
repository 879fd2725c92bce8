// Cost of the five multiband stages on one 512-sample stereo block, with the
// per-block mapping call included (the audio thread makes it every block).

#include "dsp/MultibandDynamicsStage.h"

#include <benchmark/benchmark.h>

#include <array>

namespace
{
using zr::dsp::MultibandDynamicsStage;
using Kind = MultibandDynamicsStage::Kind;

void multibandStages (benchmark::State& state, float zunk)
{
    constexpr int blockSize = 512;
    const Kind kinds[] = { Kind::Ott, Kind::OttPass2, Kind::Mbc, Kind::Mbc, Kind::Mbc };
    std::array<MultibandDynamicsStage, 5> stages;

    for (auto& s : stages)
    {
        s.prepare ({ 48000.0, (juce::uint32) blockSize, 2 });
        s.zunkAmount = zunk;
    }

    juce::AudioBuffer<float> input (2, blockSize), block (2, blockSize);
    juce::Random rng (1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            input.setSample (ch, i, rng.nextFloat() * 0.5f - 0.25f);

    for (auto _ : state)
    {
        block.makeCopyOf (input, true);
        for (std::size_t i = 0; i < stages.size(); ++i)
        {
            stages[i].setMacroInfluence (kinds[i], 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
            stages[i].process (block);
        }
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

BENCHMARK_CAPTURE (multibandStages, defaultMacros, 0.78740156f);
BENCHMARK_CAPTURE (multibandStages, zunkAtOne, 1.0f);
} // namespace
