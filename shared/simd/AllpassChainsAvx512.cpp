// The skewed all-pass chains built for AVX-512 F and VL (see
// AllpassChainsWide.h). The build compiles this file alone with those enabled
// (x86-64 with GCC or Clang); the library calls into it only on processors
// that have both, and elsewhere keeps its four-lane kernel.
#include "shared/simd/AllpassChains.h"
#include "shared/simd/AllpassChainsWide.h"

#if defined(__GNUC__) || defined(__clang__)
 #define ZUNK_CHAINS_FLATTEN __attribute__ ((flatten))
#else
 #define ZUNK_CHAINS_FLATTEN
#endif

namespace shared::simd::detail
{
#if defined(__AVX512F__) && defined(__AVX512VL__)
// Everything the kernel calls is taken inline, so no code built here for
// AVX-512 can stand in for a shared function elsewhere.
ZUNK_CHAINS_FLATTEN void allpassChainsSharedRowsSixteenLanes (const float* const* x, float* const* y, int length,
                                                              FirstOrderAllpassState* const* state, const float* k,
                                                              int stages, bool pairs) noexcept
{
    if (stages <= 0 || stages > kMaxAllpassChainStages)
        allpassChainsSharedRowsPlain (x, y, length, state, k, stages, pairs);
    else
        sharedRowsSixteen (x, y, length, state, k, stages, pairs);
}

ZUNK_CHAINS_FLATTEN void allpassChainPairSplitSixteenLanes (const float* const* x, float* const* y, int length,
                                                            FirstOrderAllpassState* const* state, const float* k,
                                                            int stages) noexcept
{
    if (stages <= 0 || stages > kMaxAllpassChainStages)
        allpassChainPairSplitPlain (x, y, length, state, k, stages);
    else
        pairSplitSixteen (x, y, length, state, k, stages);
}

bool sixteenLaneChainsAvailable() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl");
}
#else
// Built without AVX-512 (another processor or compiler): never picked.
void allpassChainsSharedRowsSixteenLanes (const float* const* x, float* const* y, int length,
                                          FirstOrderAllpassState* const* state, const float* k, int stages,
                                          bool pairs) noexcept
{
    allpassChainsSharedRowsPlain (x, y, length, state, k, stages, pairs);
}

void allpassChainPairSplitSixteenLanes (const float* const* x, float* const* y, int length,
                                        FirstOrderAllpassState* const* state, const float* k, int stages) noexcept
{
    allpassChainPairSplitPlain (x, y, length, state, k, stages);
}

bool sixteenLaneChainsAvailable() noexcept
{
    return false;
}
#endif
} // namespace shared::simd::detail
