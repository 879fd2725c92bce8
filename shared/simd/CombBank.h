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
} // namespace shared::simd
