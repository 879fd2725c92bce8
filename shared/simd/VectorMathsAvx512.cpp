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

// Two sixteen-lane registers side by side as one vector of 32 lanes. The
// kernel's dependency chains (two divisions deep) leave one register waiting
// on latency; two independent ones in the same instructions keep the
// processor busy. Each lane still does exactly its own operations: a pair
// takes the all-small or all-large path only when both registers would, and
// the mixed path otherwise, which gives every lane the same bits.
struct Ops16x2
{
    struct VF { __m512 r[2]; };
    struct VI { __m512i r[2]; };
    static constexpr std::size_t lanes = 32;

    template <typename Out, typename F, typename... Args>
    static Out each (F&& f, const Args&... args) noexcept
    {
        Out o;
        for (int j = 0; j < 2; ++j)
            o.r[j] = f (args.r[j]...);
        return o;
    }

    static VF load (const float* p) noexcept { return { { Ops16::load (p), Ops16::load (p + 16) } }; }
    static void store (float* p, VF v) noexcept
    {
        Ops16::store (p, v.r[0]);
        Ops16::store (p + 16, v.r[1]);
    }
    static VF splat (float x) noexcept { return { { Ops16::splat (x), Ops16::splat (x) } }; }
    static VI splatI (std::int32_t x) noexcept { return { { Ops16::splatI (x), Ops16::splatI (x) } }; }
    static VF add (VF a, VF b) noexcept { return each<VF> (Ops16::add, a, b); }
    static VF sub (VF a, VF b) noexcept { return each<VF> (Ops16::sub, a, b); }
    static VF mul (VF a, VF b) noexcept { return each<VF> (Ops16::mul, a, b); }
    static VF div (VF a, VF b) noexcept { return each<VF> (Ops16::div, a, b); }
    static VI bitsOf (VF a) noexcept { return each<VI> (Ops16::bitsOf, a); }
    static VF floatOf (VI a) noexcept { return each<VF> (Ops16::floatOf, a); }
    static VI andI (VI a, VI b) noexcept { return each<VI> (Ops16::andI, a, b); }
    static VI orI (VI a, VI b) noexcept { return each<VI> (Ops16::orI, a, b); }
    static VI xorI (VI a, VI b) noexcept { return each<VI> (Ops16::xorI, a, b); }
    static VI addI (VI a, VI b) noexcept { return each<VI> (Ops16::addI, a, b); }
    static VI subI (VI a, VI b) noexcept { return each<VI> (Ops16::subI, a, b); }
    static VI shiftExponent (VI k) noexcept { return each<VI> (Ops16::shiftExponent, k); }
    static VI truncateToInt (VF a) noexcept { return each<VI> (Ops16::truncateToInt, a); }
    static VF toFloat (VI a) noexcept { return each<VF> (Ops16::toFloat, a); }
};

template <>
struct TanhMasks<Ops16x2>
{
    using O = Ops16x2;
    using VF = O::VF;
    using VI = O::VI;
    using One = TanhMasks<Ops16>;
    struct VM { __mmask16 m[2]; };

    template <typename F, typename A>
    static VM compare (F&& f, const A& a, const A& b) noexcept { return { { f (a.r[0], b.r[0]), f (a.r[1], b.r[1]) } }; }

    static VM greater (VI a, VI b) noexcept { return compare (One::greater, a, b); }
    static VM less (VI a, VI b) noexcept { return compare (One::less, a, b); }
    static VM equal (VI a, VI b) noexcept { return compare (One::equal, a, b); }
    static VM lessF (VF a, VF b) noexcept { return compare (One::lessF, a, b); }
    static VM orM (VM a, VM b) noexcept { return { { One::orM (a.m[0], b.m[0]), One::orM (a.m[1], b.m[1]) } }; }
    static VF select (VM m, VF a, VF b) noexcept
    {
        return { { One::select (m.m[0], a.r[0], b.r[0]), One::select (m.m[1], a.r[1], b.r[1]) } };
    }
    static VI selectI (VM m, VI a, VI b) noexcept
    {
        return { { One::selectI (m.m[0], a.r[0], b.r[0]), One::selectI (m.m[1], a.r[1], b.r[1]) } };
    }
    static VI zeroUnless (VM m, VI v) noexcept { return { { One::zeroUnless (m.m[0], v.r[0]), One::zeroUnless (m.m[1], v.r[1]) } }; }
    static int bits (VM m) noexcept { return (int) ((unsigned) m.m[0] | ((unsigned) m.m[1] << 16)); }
};

ZUNK_FLATTEN void tanhRunSixteenLanes (const float* in, float* out, std::size_t count) noexcept
{
    // Whole pairs of registers, then any sixteen left, then the tail.
    constexpr std::size_t pair = Ops16x2::lanes;
    const std::size_t paired = count / pair * pair;
    TanhKernel<Ops16x2>::run (in, out, paired);
    TanhKernel<Ops16>::run (in + paired, out + paired, count - paired);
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

// pickExpLog takes this together with the exp and decibel runs as one ExpLogVariant, so a
// processor gets all three from the same instruction set.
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

// Both features are required: Ops16 and OpsD8 convert between mask registers and vector masks with
// DQ instructions, while their arithmetic needs F.
bool sixteenLanesAvailable() noexcept
{
    // pickTanhRun and pickExpLog reach this from namespace-scope initialisers, so the processor
    // data must be set up here before it is queried.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq");
}
#else
// Keeps the symbol defined for the code that takes its address. A direct call still needs a
// processor that can run the eight-lane version, which may itself be built with AVX2.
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

// Falls back to the C library loop, unlike the tanh fallback above, so it needs no eight-lane
// support.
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

// False keeps pickTanhRun on eight or four lanes and stops the variant lists from offering these
// fallbacks under the name avx512.
bool sixteenLanesAvailable() noexcept
{
    return false;
}
#endif
} // namespace shared::simd::detail
