// The reverb's fused run kernel built for AVX-512 F and VL (see
// CombKernels.h). The build compiles this file alone with those enabled
// (x86-64 with GCC or Clang); the library calls into it only on processors
// that have both.
#include "shared/simd/CombKernels.h"

#if ZUNK_COMBS_SSE2
namespace shared::simd::detail
{
// Everything the kernel calls is taken inline, so no code built here for
// AVX-512 can stand in for a shared function elsewhere.
 #if defined(__GNUC__) || defined(__clang__)
__attribute__ ((flatten))
 #endif
std::size_t reverbRunVectorsWide (float* samples, const ReverbRunLines& lines, const ReverbRunRamps& ramps,
                                  std::size_t count, bool undenormalise) noexcept
{
    return reverbRunKernelFor (undenormalise, ramps.mixOver, ramps.steady) (samples, lines, ramps, count);
}

bool wideReverbAvailable() noexcept
{
 #if defined(__AVX512F__) && defined(__AVX512VL__)
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl");
 #else
    // Built without AVX-512 (another compiler): the copy above is the
    // baseline's, and the baseline runs.
    return false;
 #endif
}
} // namespace shared::simd::detail
#endif
