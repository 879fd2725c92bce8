// The disperser at full setting and the split shifter, 48 kHz stereo in
// 512-sample blocks. The "x_realtime" counter is seconds of audio processed
// per second of CPU time. The disperser and the shifter's oscillator also run
// through the plain per-sample models the unit tests compare them with, for
// side-by-side figures.

#include "DisperserReference.h"
#include "FrequencyShifterReference.h"
#include "NoiseBlock.h"
#include "dsp/DisperserStage.h"
#include "dsp/VorazFeedbackShifterStage.h"
#include "mapping/MacroMapping.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr int kBlock = 512;
constexpr double kFs = 48000.0;

juce::AudioBuffer<float> noiseBlock() { return zr::test::noiseBuffer (2, kBlock, 3, 0.25f); }

void setRealTimeCounter (benchmark::State& state)
{
    state.counters["x_realtime"] = benchmark::Counter ((double) state.iterations() * kBlock / kFs, benchmark::Counter::kIsRate);
}

template <bool plainModel>
void disperserFull (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    zr::dsp::DisperserStage stage;
    stage.apply (zr::mapping::disperserVoicing (1.0f, (float) state.range (0) / 100.0f, 0.5f - 0.2007874f));
    stage.prepare ({ kFs, (juce::uint32) kBlock, 2 });

    const auto input = noiseBlock();
    juce::AudioBuffer<float> work (2, kBlock);

    zr::test::ReferenceDisperser reference (stage);

    for (auto _ : state)
    {
        work.makeCopyOf (input, true);
        stage.apply (stage.settings()); // as every mapping pass does
        if constexpr (plainModel)
        {
            reference.modelRebuilt();
            reference.process (work);
        }
        else
            stage.process (work);
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }

    setRealTimeCounter (state);
}
BENCHMARK_TEMPLATE (disperserFull, false)->Name ("disperserFull/fast")->Arg (100)->Arg (50)->Arg (5);
BENCHMARK_TEMPLATE (disperserFull, true)->Name ("disperserFull/plain")->Arg (100);

void shifterSplit (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    zr::dsp::VorazFeedbackShifterStage stage;
    stage.prepare ({ kFs, (juce::uint32) kBlock, 2 });
    zr::settings::ShifterSettings settings;
    settings.shiftHz = 1000.0f;
    settings.splitOn = state.range (0) != 0;
    settings.crossoverHz = 1318.1f;
    settings.outputGain = 0.96f;
    stage.apply (settings);

    const auto input = noiseBlock();
    juce::AudioBuffer<float> work (2, kBlock);

    for (auto _ : state)
    {
        work.makeCopyOf (input, true);
        stage.process (work);
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }

    setRealTimeCounter (state);
}
BENCHMARK (shifterSplit)->Arg (1)->Arg (0);

// Both channels through the shifter alone, with the oscillator advanced by
// rotation (fast) or by a sine and cosine per sample (plain).
template <bool plainOscillator>
void shifterChannels (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    zr::dsp::LiveFrequencyShifter shifter;
    shifter.prepare (kFs);
    shifter.shiftHz = 1000.0f;

    const auto input = noiseBlock();
    juce::AudioBuffer<float> work (2, kBlock);

    for (auto _ : state)
    {
        work.makeCopyOf (input, true);
        for (int ch = 0; ch < 2; ++ch)
        {
            if constexpr (plainOscillator)
                zr::test::referenceShiftChannel (shifter, work.getWritePointer (ch), (unsigned long) ch, kBlock);
            else
                shifter.processChannel (work.getWritePointer (ch), (unsigned long) ch, kBlock);
        }
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }

    setRealTimeCounter (state);
}
BENCHMARK_TEMPLATE (shifterChannels, false)->Name ("shifterChannels/fast");
BENCHMARK_TEMPLATE (shifterChannels, true)->Name ("shifterChannels/plain");
} // namespace
