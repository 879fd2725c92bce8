// Reading the whole tuning from the environment: what a knob text costs on
// the message thread (getenv for every variable) and what a block whose
// environment changed costs on the audio thread (the block's snapshot).
#include "mapping/MacroDisplay.h"
#include "mapping/MacroSpecs.h"
#include "shared/env/EnvVars.h"
#include "shared/env/TuningReader.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_ReadTuningThroughGetenv (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (zr::env::readTuning());
}
BENCHMARK (BM_ReadTuningThroughGetenv);

void BM_ReadTuningFromABlockSnapshot (benchmark::State& state)
{
    zr::env::BlockSnapshot storage;
    const zr::env::ScopedBlockSnapshot scope (storage);
    for (auto _ : state)
        benchmark::DoNotOptimize (zr::env::readTuning());
}
BENCHMARK (BM_ReadTuningFromABlockSnapshot);

// The Disp. Freq. host text as the processor makes it: the tuning read, then
// the text.
void BM_DispersFreqText (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (zr::mapping::formatMacroValue (zr::mapping::kDispersFreq, 0.5f, zr::env::readTuning().disperser));
}
BENCHMARK (BM_DispersFreqText);
} // namespace
