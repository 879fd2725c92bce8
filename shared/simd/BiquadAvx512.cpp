// The skewed biquad kernels built for AVX-512 F and VL (see BiquadKernels.h).
// The build compiles this file alone with those enabled (x86-64 with GCC or
// Clang); the library calls into it only on processors that have both.
#include "shared/simd/BiquadKernels.h"

#if defined(__GNUC__) || defined(__clang__)
 #define ZUNK_BIQUAD_FLATTEN __attribute__ ((flatten))
#else
 #define ZUNK_BIQUAD_FLATTEN
#endif

#if ZUNK_BIQUAD_SSE2
namespace shared::simd::detail
{
// Everything the kernels call is taken inline, so no code built here for
// AVX-512 can stand in for a shared function elsewhere.
ZUNK_BIQUAD_FLATTEN void stereoSectionWide (float* ch0, float* ch1, std::size_t count, const BiquadCoefficients& c,
                                            BiquadState& state0, BiquadState& state1) noexcept
{
    stereoSection (ch0, ch1, count, c, state0, state1);
}

ZUNK_BIQUAD_FLATTEN bool skewedCascadeWide (float* ch0, float* ch1, std::size_t count, const BiquadCoefficients* c,
                                            BiquadState* state0, BiquadState* state1, std::size_t sections) noexcept
{
    return skewedCascade (ch0, ch1, count, c, state0, state1, sections);
}

ZUNK_BIQUAD_FLATTEN bool runFusedWide (float* ch0, float* ch1, std::size_t count, const float* allpassCoeffs,
                                       int allpasses, AllpassSectionState* allpass0, AllpassSectionState* allpass1,
                                       const BiquadCoefficients* c, BiquadState* state0, BiquadState* state1,
                                       std::size_t sections, const float* gainBeforeLast) noexcept
{
    return runFused (ch0, ch1, count, allpassCoeffs, allpasses, allpass0, allpass1, c, state0, state1, sections,
                     gainBeforeLast);
}

bool wideBiquadsAvailable() noexcept
{
 #if defined(__AVX512F__) && defined(__AVX512VL__)
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl");
 #else
    // Built without AVX-512 (another compiler): the copies above are the
    // baseline's, and the baseline runs.
    return false;
 #endif
}
} // namespace shared::simd::detail
#endif
