// The fused multiply-add mix on processors with FMA3. The build compiles this
// file alone with AVX2 and FMA enabled (x86-64 with GCC or Clang); the library
// calls it only where the processor reports both. An FMA instruction rounds
// once, exactly as std::fma does, so its results equal the plain loop's.
#include "shared/simd/VectorOps.h"

#include <cmath>

#if defined(__FMA__) && defined(__AVX2__)
 #include <immintrin.h>
#endif

namespace shared::simd::detail
{
#if defined(__FMA__) && defined(__AVX2__)
void fusedMixFma (float* out, const float* dry, float wetGain, float dryGain, std::size_t count) noexcept
{
    const __m256 w = _mm256_set1_ps (wetGain);
    const __m256 d = _mm256_set1_ps (dryGain);
    std::size_t i = 0;

    for (; i + 8 <= count; i += 8)
    {
        const __m256 scaledDry = _mm256_mul_ps (d, _mm256_loadu_ps (dry + i));
        _mm256_storeu_ps (out + i, _mm256_fmadd_ps (_mm256_loadu_ps (out + i), w, scaledDry));
    }

    for (; i < count; ++i)
        out[i] = std::fma (out[i], wetGain, dryGain * dry[i]);
}

bool fmaAvailable() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
}
#else
void fusedMixFma (float* out, const float* dry, float wetGain, float dryGain, std::size_t count) noexcept
{
    fusedMixPlain (out, dry, wetGain, dryGain, count);
}

bool fmaAvailable() noexcept
{
    return false;
}
#endif
} // namespace shared::simd::detail
