// Cost of the five multiband stages on one 512-sample stereo block, with the
// per-block mapping call included (the audio thread makes it every block).

#include "NoiseBlock.h"
#include "dsp/MultibandDynamicsStage.h"
#include "mapping/MacroMapping.h"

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
    }

    const auto input = zr::test::noiseBuffer (2, blockSize, 1, 0.25f);
    juce::AudioBuffer<float> block (2, blockSize);

    for (auto _ : state)
    {
        block.makeCopyOf (input, true);
        for (std::size_t i = 0; i < stages.size(); ++i)
        {
            stages[i].apply (zr::mapping::dynamicsVoicing (kinds[i], zunk));
            stages[i].process (block);
        }
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

BENCHMARK_CAPTURE (multibandStages, defaultMacros, 0.78740156f);
BENCHMARK_CAPTURE (multibandStages, zunkAtOne, 1.0f);
} // namespace
