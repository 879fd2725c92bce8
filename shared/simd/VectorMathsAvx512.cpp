// The sixteen-lane kernels. The build compiles this file alone with AVX-512 F
// and DQ enabled (x86-64 with GCC or Clang); the library calls them only on
// processors that have both, so the rest of it still runs on any x86-64.
#include "shared/simd/AllpassChains.h"
#include "shared/simd/ChainCoefficientKernel.h"
#include "shared/simd/ExpLogKernel.h"
#include "shared/simd/TanhKernel.h"
#include "shared/simd/VectorMaths.h"

#if defined(__AVX512F__) && defined(__AVX512DQ__)
 #include "shared/simd/LaneOpsAvx512.h"
#endif

namespace shared::simd::detail
{
#if defined(__AVX512F__) && defined(__AVX512DQ__)
// The tanh kernel's masks in mask registers: compares and blends take them
// as they are, without turning each into a vector and back.
template <>
struct TanhMasks<Ops16>
{
    using VF = __m512;
    using VI = __m512i;
    using VM = __mmask16;

    static VM greater (VI a, VI b) noexcept { return _mm512_cmpgt_epi32_mask (a, b); }
    static VM less (VI a, VI b) noexcept { return _mm512_cmpgt_epi32_mask (b, a); }
    static VM equal (VI a, VI b) noexcept { return _mm512_cmpeq_epi32_mask (a, b); }
    static VM lessF (VF a, VF b) noexcept { return _mm512_cmp_ps_mask (a, b, _CMP_LT_OQ); }
    static VM orM (VM a, VM b) noexcept { return _mm512_kor (a, b); }
    static VF select (VM m, VF a, VF b) noexcept { return _mm512_mask_blend_ps (m, b, a); }
    static VI selectI (VM m, VI a, VI b) noexcept { return _mm512_mask_blend_epi32 (m, b, a); }
    static VI zeroUnless (VM m, VI v) noexcept { return _mm512_maskz_mov_epi32 (m, v); }
    static int bits (VM m) noexcept { return (int) m; }
};

void tanhRunSixteenLanes (const float* in, float* out, std::size_t count) noexcept
{
    TanhKernel<Ops16>::run (in, out, count);
}

void allpassChainCoefficientsSixteenLanes (float centre, const float* stageGain, int count, float maxHz,
                                           float radiansPerHz, float* k) noexcept
{
    ChainCoefficientKernel<Ops16>::run (centre, stageGain, count, maxHz, radiansPerHz, k);
}

void allpassCoefficientsForHzSixteenLanes (const float* hz, int count, float maxHz, float radiansPerHz, float* k) noexcept
{
    ChainCoefficientKernel<Ops16>::runForHz (hz, count, maxHz, radiansPerHz, k);
}

ZUNK_FLATTEN void powRunEightDoubles (const float* in, float y, float* out, std::size_t count) noexcept
{
    ExpLogKernel<Bundled<OpsD8, 2>>::powRun (in, y, out, count);
}

ZUNK_FLATTEN void expRunEightDoubles (const float* in, float* out, std::size_t count) noexcept
{
    ExpLogKernel<Bundled<OpsD8, 2>>::expRun (in, out, count);
}

ZUNK_FLATTEN void decibelsToGainRunEightDoubles (const float* in, float* out, std::size_t count) noexcept
{
    ExpLogKernel<Bundled<OpsD8, 2>>::decibelsToGainRun (in, out, count);
}

bool sixteenLanesAvailable() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq");
}
#else
void tanhRunSixteenLanes (const float* in, float* out, std::size_t count) noexcept
{
    tanhRunEightLanes (in, out, count);
}

void allpassChainCoefficientsSixteenLanes (float centre, const float* stageGain, int count, float maxHz,
                                           float radiansPerHz, float* k) noexcept
{
    allpassChainCoefficientsEightLanes (centre, stageGain, count, maxHz, radiansPerHz, k);
}

void allpassCoefficientsForHzSixteenLanes (const float* hz, int count, float maxHz, float radiansPerHz, float* k) noexcept
{
    allpassCoefficientsForHzEightLanes (hz, count, maxHz, radiansPerHz, k);
}

void powRunEightDoubles (const float* in, float y, float* out, std::size_t count) noexcept
{
    powRunPlain (in, y, out, count);
}

void expRunEightDoubles (const float* in, float* out, std::size_t count) noexcept
{
    expRunPlain (in, out, count);
}

void decibelsToGainRunEightDoubles (const float* in, float* out, std::size_t count) noexcept
{
    decibelsToGainRunPlain (in, out, count);
}

bool sixteenLanesAvailable() noexcept
{
    return false;
}
#endif
} // namespace shared::simd::detail
