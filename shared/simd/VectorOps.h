#pragma once

#include <cstddef>

// Whole-buffer arithmetic on one channel at a time. Four float lanes per step
// (SSE2 on x86-64, NEON on arm64, plain scalar code elsewhere); every platform
// produces bit-identical results.
namespace shared::simd
{
// data[i] *= gain. A gain of exactly 1 returns without touching the data.
void bufferScale (float* data, float gain, std::size_t count) noexcept;

// out[i] = out[i] * wetGain + dry[i] * dryGain. Blocks of four multiply and
// add with one rounding each; the 0..3 trailing samples use a fused
// multiply-add. wetGain == 1 and dryGain == 0 exactly returns at once.
// out and dry may be the same array.
void dryWetMix (float* out, const float* dry, float wetGain, float dryGain, std::size_t count) noexcept;

// out[i] = std::fma (out[i], wetGain, dryGain * dry[i]): the product with
// dry rounded, then one rounding for the multiply-add. With FMA3 (x86-64,
// picked at load time) eight lanes at a time; otherwise the plain loop,
// which is its twin. The results are the same either way.
void fusedMix (float* out, const float* dry, float wetGain, float dryGain, std::size_t count) noexcept;
void fusedMixPlain (float* out, const float* dry, float wetGain, float dryGain, std::size_t count) noexcept;

namespace detail
{
// In a file of its own built for FMA3; call only when fmaAvailable().
void fusedMixFma (float* out, const float* dry, float wetGain, float dryGain, std::size_t count) noexcept;
bool fmaAvailable() noexcept;
} // namespace detail
} // namespace shared::simd
