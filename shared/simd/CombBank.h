#pragma once

#include <cstddef>

// Eight damped feedback comb filters side by side, one per lane. The delay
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

void dampedCombBank (const float* const* reads, float* const* writes, const float* input, const float* damp,
                     const float* oneMinusDamp, const float* feedback, float* last, std::size_t count,
                     bool undenormalise) noexcept;

// The plain twin: one comb at a time, one sample at a time.
void dampedCombBankPlain (const float* const* reads, float* const* writes, const float* input, const float* damp,
                          const float* oneMinusDamp, const float* feedback, float* last, std::size_t count,
                          bool undenormalise) noexcept;

// Four all-passes in series over a run, one sample at a time through all four
// in line order: for each sample, with o = output[i] and k = 0..3,
//     l     = delayed[k][i]
//     temp  = o + l * 0.5                                  (then undenormalised)
//     out[k][i] = temp, o = l - o
// and output[i] = o at the end. delayed[k] and out[k] may be the same run
// (each slot is read before it is written); the four lines are apart. Four
// samples per vector (SSE2 or NEON), each lane with the plain loop's
// operations in its order.
inline constexpr std::size_t kAllPassSeriesSize = 4;

void allPassSeries (float* output, const float* const* delayed, float* const* out, std::size_t count,
                    bool undenormalise) noexcept;

// The plain twin: one sample at a time.
void allPassSeriesPlain (float* output, const float* const* delayed, float* const* out, std::size_t count,
                         bool undenormalise) noexcept;
} // namespace shared::simd
