/*
 * Scales a channel by a gain and blends a dry signal into a wet one, both in place. The vector
 * loops handle whole groups of four with unaligned loads and stores, and scalar loops finish from
 * the same index, so callers need neither alignment nor padding. fusedMix only forwards through a
 * function pointer to one of two implementations with the same rounding, while dryWetMix rounds
 * differently in its blocks and its tail.
 */
#include "shared/simd/VectorOps.h"

#include <cmath>

#if defined(__aarch64__) || defined(_M_ARM64)
 #include <arm_neon.h>
 #define ZUNK_SIMD_NEON 1
#elif defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define ZUNK_SIMD_SSE2 1
#endif

namespace shared::simd
{
void bufferScale (float* data, float gain, std::size_t count) noexcept
{
    if (gain == 1.0f || count == 0)
        return;

    std::size_t i = 0;

#if ZUNK_SIMD_NEON
    const float32x4_t g = vdupq_n_f32 (gain);
    // The bound admits only full groups: for count = 10 the blocks start at 0 and 4, leaving i = 8
    // for the scalar loop.
    for (; i + 4 <= count; i += 4)
        vst1q_f32 (data + i, vmulq_f32 (vld1q_f32 (data + i), g));
#elif ZUNK_SIMD_SSE2
    const __m128 g = _mm_set1_ps (gain);
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps (data + i, _mm_mul_ps (_mm_loadu_ps (data + i), g));
#endif

    for (; i < count; ++i)
        data[i] *= gain;
}

void dryWetMix (float* out, const float* dry, float wetGain, float dryGain, std::size_t count) noexcept
{
    if (count == 0)
        return;

    // Besides saving work, this leaves dry unread, so a NaN or infinity there cannot reach out
    // through a multiplication by zero.
    if (wetGain == 1.0f && dryGain == 0.0f)
        return;

    // Which samples are fused depends on count: with 10, they are samples 8 and 9. Splitting one
    // buffer into other lengths can therefore change last bits.
    std::size_t i = 0;

#if ZUNK_SIMD_NEON
    const float32x4_t w = vdupq_n_f32 (wetGain);
    const float32x4_t d = vdupq_n_f32 (dryGain);
    for (; i + 4 <= count; i += 4)
    {
        const float32x4_t p = vmulq_f32 (vld1q_f32 (out + i), w);
        const float32x4_t q = vmulq_f32 (vld1q_f32 (dry + i), d);
        vst1q_f32 (out + i, vaddq_f32 (p, q));
    }
#elif ZUNK_SIMD_SSE2
    const __m128 w = _mm_set1_ps (wetGain);
    const __m128 d = _mm_set1_ps (dryGain);
    for (; i + 4 <= count; i += 4)
    {
        const __m128 p = _mm_mul_ps (_mm_loadu_ps (out + i), w);
        const __m128 q = _mm_mul_ps (_mm_loadu_ps (dry + i), d);
        _mm_storeu_ps (out + i, _mm_add_ps (p, q));
    }
#else
    for (; i + 4 <= count; i += 4)
        for (std::size_t k = i; k < i + 4; ++k)
        {
            // volatile keeps the compiler from contracting into an FMA, which
            // would change the last bit against the vector paths.
            volatile float p = out[k] * wetGain;
            volatile float q = dry[k] * dryGain;
            out[k] = p + q;
        }
#endif

    // The tail uses one rounding for out * wetGain + (dryGain * dry).
    for (; i < count; ++i)
        out[i] = std::fma (out[i], wetGain, dryGain * dry[i]);
}

void fusedMixPlain (float* out, const float* dry, float wetGain, float dryGain, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = std::fma (out[i], wetGain, dryGain * dry[i]);
}

namespace
{
using FusedMix = void (*) (float*, const float*, float, float, std::size_t) noexcept;

// Chosen once when the library loads, so the audio thread never waits.
const FusedMix bestFusedMix = detail::fmaAvailable() ? &detail::fusedMixFma : &fusedMixPlain;
} // namespace

void fusedMix (float* out, const float* dry, float wetGain, float dryGain, std::size_t count) noexcept
{
    bestFusedMix (out, dry, wetGain, dryGain, count);
}
} // namespace shared::simd
