// The two equalisers, the overdrive in both topologies and the saturator, one
// 512-sample stereo block at a time, with the settings of the default macros.

#include "NoiseBlock.h"
#include "dsp/ZRZunkRackStages.h"
#include "mapping/MacroMapping.h"
#include "shared/settings/Tuning.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int kBlock = 512;

// The drive and tone stages on their own, prepared as the graph prepares them
// and set as the default macros (with the given DISPERS) set them.
struct MappedRack
{
    explicit MappedRack (double dispers = 0.0)
    {
        zr::mapping::MacroState m;
        for (std::size_t i = 0; i < zr::mapping::macroSpecs.size(); ++i)
            m[i] = zr::mapping::macroSpecs[i].defaultValue;
        m[zr::mapping::kDispers] = (float) dispers;
        const auto settings = zr::mapping::mapMacros (m, zr::settings::Tuning {});

        const juce::dsp::ProcessSpec spec { 48000.0, kBlock, 2 };
        eqA.prepare (spec);
        eqB.prepare (spec);
        overdrive.prepare (spec);
        saturator.prepare (spec);
        eqA.apply (settings.eqA);
        eqB.apply (settings.eqB);
        overdrive.apply (settings.overdrive);
        saturator.apply (settings.saturator);

        input = zr::test::noiseBuffer (2, kBlock, 1, 0.25f);
    }

    zr::dsp::Eq8Stage eqA;
    zr::dsp::Eq8Stage eqB;
    zr::dsp::OverdriveStage overdrive;
    zr::dsp::SaturatorStage saturator;
    juce::AudioBuffer<float> input { 2, kBlock };
    juce::AudioBuffer<float> block { 2, kBlock };
};

template <typename Step>
void runBlocks (benchmark::State& state, MappedRack& rack, Step step)
{
    for (auto _ : state)
    {
        rack.block.makeCopyOf (rack.input, true);
        step (rack.block);
        benchmark::DoNotOptimize (rack.block.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * kBlock);
}

void eqABlock (benchmark::State& state)
{
    MappedRack rack;
    runBlocks (state, rack, [&] (auto& b) { rack.eqA.process (b); });
}

void eqBBlock (benchmark::State& state)
{
    MappedRack rack (0.5);
    runBlocks (state, rack, [&] (auto& b) { rack.eqB.process (b); });
}

// Direct topology: the default voicing only switches the post shelf on, so
// it is switched off here to reach the direct path.
void overdriveDirectBlock (benchmark::State& state)
{
    MappedRack rack;
    auto settings = rack.overdrive.settings();
    settings.postShelfDb = 0.0f;
    rack.overdrive.apply (settings);
    runBlocks (state, rack, [&] (auto& b) { rack.overdrive.process (b); });
}

// Filtered topology with every filter on and the crest tilt measuring.
void overdriveFilteredBlock (benchmark::State& state)
{
    MappedRack rack;
    auto& od = rack.overdrive;
    auto settings = od.settings();
    settings.preShelfDb = 1.0f;
    settings.wetLowpassHz = 12000.0f;
    settings.wetHighpassHz = 120.0f;
    settings.wetShelfDb = -1.0f;
    od.apply (settings);
    runBlocks (state, rack, [&] (auto& b) { od.process (b); });
}

void saturatorBlock (benchmark::State& state)
{
    MappedRack rack;
    runBlocks (state, rack, [&] (auto& b) { rack.saturator.process (b); });
}

// Both equalisers redesigned from their settings, as every mapping pass does.
void equaliserRedesign (benchmark::State& state)
{
    MappedRack rack;
    for (auto _ : state)
    {
        rack.eqA.apply (rack.eqA.settings());
        rack.eqB.apply (rack.eqB.settings());
        benchmark::ClobberMemory();
    }
}
} // namespace

BENCHMARK (eqABlock);
BENCHMARK (eqBBlock);
BENCHMARK (overdriveDirectBlock);
BENCHMARK (overdriveFilteredBlock);
BENCHMARK (saturatorBlock);
BENCHMARK (equaliserRedesign);
