// Denormals: ten seconds of silence after loud material must cost no more
// than 1.2 times ten seconds of noise. Default macros with DISPERS, SHIFT and
// WIDE at 1. Compare the two rows; the soak tool checks the ratio.

#include "NoiseBlock.h"
#include "PluginProcessor.h"
#include "dsp/SignalGuards.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kTenSecondsOfBlocks = (int) (10.0 * kRate) / kBlock;

void setMacrosForDenormalRun (ZRZunkRackAudioProcessor& p)
{
    auto& params = p.getParameters();
    for (const auto* id : { "wide", "dispers", "shift" })
        params.getParameter (id)->setValueNotifyingHost (1.0f);

    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    p.setStateInformation (blob.getData(), (int) blob.getSize());
}

using zr::test::fillNoise;

// One iteration: ten seconds of silence (level 0) or noise, each after one
// second of full-scale noise on a fresh instance.
void tenSecondsAfterLoud (benchmark::State& state, float level)
{
    juce::AudioBuffer<float> b (2, kBlock);
    juce::MidiBuffer midi;
    juce::Random rng (3);

    std::vector<juce::AudioBuffer<float>> input ((size_t) kTenSecondsOfBlocks, juce::AudioBuffer<float> (2, kBlock));
    for (auto& block : input)
        fillNoise (block, rng, level);

    for (auto _ : state)
    {
        state.PauseTiming();
        ZRZunkRackAudioProcessor p;
        setMacrosForDenormalRun (p);
        p.prepareToPlay (kRate, kBlock);
        for (int i = 0; i < (int) kRate / kBlock; ++i)
        {
            fillNoise (b, rng, 1.0f);
            p.processBlock (b, midi);
        }
        state.ResumeTiming();

        for (auto& block : input)
        {
            b.makeCopyOf (block, true);
            p.processBlock (b, midi);
        }
        benchmark::DoNotOptimize (b.getReadPointer (0));
    }
}

void tenSecondsOfSilenceAfterLoud (benchmark::State& state) { tenSecondsAfterLoud (state, 0.0f); }
void tenSecondsOfNoiseAfterLoud (benchmark::State& state) { tenSecondsAfterLoud (state, 0.5f); }
BENCHMARK (tenSecondsOfSilenceAfterLoud)->Unit (benchmark::kMillisecond);
BENCHMARK (tenSecondsOfNoiseAfterLoud)->Unit (benchmark::kMillisecond);

// The per-block test for NaN and infinity, on a stereo 512-sample block.
void nonFiniteCheck (benchmark::State& state)
{
    juce::AudioBuffer<float> b (2, kBlock);
    juce::Random rng (4);
    fillNoise (b, rng, 1.0f);
    for (auto _ : state)
        benchmark::DoNotOptimize (zr::dsp::hasNonFinite (b));
    state.SetItemsProcessed (state.iterations() * kBlock);
}
BENCHMARK (nonFiniteCheck);
} // namespace
