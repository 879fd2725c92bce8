#pragma once

#include <cstddef>
#include <vector>

// Eight damped feedback comb filters. The delay
// lines themselves stay with the caller, which hands over a run of reads per
// comb (reads[j][i]: what comb j's line gives back at sample i) and takes
// back the values to write into the lines (writes[j][i]). For every comb and
// sample, in order:
//     out   = reads[j][i]
//     last  = out * oneMinusDamp[i] + last * damp[i]       (then undenormalised)
//     write = input[i] + last * feedback[i]                (then undenormalised)
// where undenormalising adds and subtracts 0.1, as JUCE's reverb does on
// Intel processors; pass undenormalise = false where it does not.
namespace shared::simd
{
inline constexpr std::size_t kCombBankSize = 8;

// One comb at a time, one sample at a time (reverbRun's plain twin is built
// from it).
void dampedCombBankPlain (const float* const* reads, float* const* writes, const float* input, const float* damp,
                          const float* oneMinusDamp, const float* feedback, float* last, std::size_t count,
                          bool undenormalise) noexcept;

// Four all-passes in series over a run, one sample at a time through all four
// in line order: for each sample, with o = output[i] and k = 0..3,
//     l     = delayed[k][i]
//     temp  = o + l * 0.5                                  (then undenormalised)
//     out[k][i] = temp, o = l - o
// and output[i] = o at the end. delayed[k] and out[k] may be the same run
// (each slot is read before it is written); the four lines are apart. One
// sample at a time (reverbRun's plain twin is built from it).
inline constexpr std::size_t kAllPassSeriesSize = 4;

void allPassSeriesPlain (float* output, const float* const* delayed, float* const* out, std::size_t count,
                         bool undenormalise) noexcept;

// One run of the reverb's tail, fused: for each sample, in order,
//     sum   = 0 + reads[0][i] + reads[1][i] + ... + reads[7][i]   (comb order)
// then the eight combs as dampedCombBankPlain steps them, the sum through the
// four all-passes as allPassSeriesPlain takes it (output = sum), and the mix
//     w = output * wet[i] + samples[i] * dry[i]
// which is the new samples[i], or with `mixOver`
//     samples[i] = samples[i] * overDry + w
// (the reverb laid over its own input).
// The combs' recursions are serial and leave the processor waiting; the sum,
// the all-passes and the mix depend on nothing they compute within a run (a
// run is shorter than any line), so one loop does them in that time. The
// same operations per sample as the four steps one after the other.
struct ReverbRunLines
{
    const float* const* combReads;      // kCombBankSize runs
    float* const* combWrites;           // may be combReads' runs (read before written)
    float* combLast;                    // kCombBankSize states
    const float* const* allPassDelayed; // kAllPassSeriesSize runs
    float* const* allPassOut;           // may be allPassDelayed's runs
};

struct ReverbRunRamps
{
    const float *input, *damp, *oneMinusDamp, *feedback, *wet, *dry;
    bool mixOver = false;
    float overDry = 1.0f;
    // Every sample's damp, oneMinusDamp, feedback, wet and dry are the first
    // (only [0] is read).
    bool steady = false;
};

void reverbRun (float* samples, const ReverbRunLines& lines, const ReverbRunRamps& ramps, std::size_t count,
                bool undenormalise) noexcept;

// The plain twin: the sum, dampedCombBankPlain, allPassSeriesPlain and the
// mix, each over the run in turn.
void reverbRunPlain (float* samples, const ReverbRunLines& lines, const ReverbRunRamps& ramps, std::size_t count,
                     bool undenormalise) noexcept;

// Every build of reverbRun this processor can run (the baseline's vectors,
// and on x86-64 with AVX-512 the wide build), each with the plain tail
// reverbRun gives it, for tests against the plain twin.
struct ReverbRunVariant
{
    const char* name;
    decltype (&reverbRunPlain) run;
};
std::vector<ReverbRunVariant> reverbRunVariants();
} // namespace shared::simd
