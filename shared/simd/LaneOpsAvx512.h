#pragma once

// The lane operations of the generic kernels for sixteen lanes with AVX-512
// (F and DQ). Include only in a file built with those enabled, and call what
// it builds only on processors that have them.
//
// The kernels treat a mask as a vector whose lanes are all ones or all zeros,
// as SSE2 and AVX2 comparisons give it; AVX-512 compares into mask registers,
// so these operations convert between the two at the edges.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace shared::simd::detail
{
struct Ops16
{
    using VF = __m512;
    using VI = __m512i;
    static constexpr std::size_t lanes = 16;

    static VF load (const float* p) noexcept { return _mm512_loadu_ps (p); }
    static void store (float* p, VF v) noexcept { _mm512_storeu_ps (p, v); }
    static VF splat (float x) noexcept { return _mm512_set1_ps (x); }
    static VI splatI (std::int32_t x) noexcept { return _mm512_set1_epi32 (x); }
    static VF add (VF a, VF b) noexcept { return _mm512_add_ps (a, b); }
    static VF sub (VF a, VF b) noexcept { return _mm512_sub_ps (a, b); }
    static VF mul (VF a, VF b) noexcept { return _mm512_mul_ps (a, b); }
    static VF div (VF a, VF b) noexcept { return _mm512_div_ps (a, b); }
    static VI bitsOf (VF a) noexcept { return _mm512_castps_si512 (a); }
    static VF floatOf (VI a) noexcept { return _mm512_castsi512_ps (a); }
    static VI andI (VI a, VI b) noexcept { return _mm512_and_si512 (a, b); }
    static VI orI (VI a, VI b) noexcept { return _mm512_or_si512 (a, b); }
    static VI xorI (VI a, VI b) noexcept { return _mm512_xor_si512 (a, b); }
    static VI addI (VI a, VI b) noexcept { return _mm512_add_epi32 (a, b); }
    static VI subI (VI a, VI b) noexcept { return _mm512_sub_epi32 (a, b); }
    static VI shiftExponent (VI k) noexcept { return _mm512_slli_epi32 (k, 23); }
    static VI greaterI (VI a, VI b) noexcept { return _mm512_movm_epi32 (_mm512_cmpgt_epi32_mask (a, b)); }
    static VI equalI (VI a, VI b) noexcept { return _mm512_movm_epi32 (_mm512_cmpeq_epi32_mask (a, b)); }
    static VI lessF (VF a, VF b) noexcept { return _mm512_movm_epi32 (_mm512_cmp_ps_mask (a, b, _CMP_LT_OQ)); }
    static VI truncateToInt (VF a) noexcept { return _mm512_cvttps_epi32 (a); }
    static VF toFloat (VI a) noexcept { return _mm512_cvtepi32_ps (a); }
    static VF select (VI mask, VF a, VF b) noexcept { return _mm512_mask_blend_ps (_mm512_movepi32_mask (mask), b, a); }
    static VI selectI (VI mask, VI a, VI b) noexcept { return _mm512_mask_blend_epi32 (_mm512_movepi32_mask (mask), b, a); }
    // One bit per lane of a mask, lane 0 in bit 0.
    static int maskBits (VI mask) noexcept { return (int) _mm512_movepi32_mask (mask); }
};
struct OpsD8
{
    using VD = __m512d;
    using VB = __m512i;
    static constexpr std::size_t lanes = 8;

    static VD loadFloats (const float* p) noexcept { return _mm512_cvtps_pd (_mm256_loadu_ps (p)); }
    static void storeFloats (float* p, VD v) noexcept { _mm256_storeu_ps (p, _mm512_cvtpd_ps (v)); }
    static VD roundToFloat (VD v) noexcept { return _mm512_cvtps_pd (_mm512_cvtpd_ps (v)); }
    static VD splat (double x) noexcept { return _mm512_set1_pd (x); }
    static VB splatB (std::int64_t x) noexcept { return _mm512_set1_epi64 (x); }
    static VD add (VD a, VD b) noexcept { return _mm512_add_pd (a, b); }
    static VD sub (VD a, VD b) noexcept { return _mm512_sub_pd (a, b); }
    static VD mul (VD a, VD b) noexcept { return _mm512_mul_pd (a, b); }
    static VD div (VD a, VD b) noexcept { return _mm512_div_pd (a, b); }
    static VB bitsOf (VD a) noexcept { return _mm512_castpd_si512 (a); }
    static VD doubleOf (VB a) noexcept { return _mm512_castsi512_pd (a); }
    static VB andB (VB a, VB b) noexcept { return _mm512_and_si512 (a, b); }
    static VB orB (VB a, VB b) noexcept { return _mm512_or_si512 (a, b); }
    static VB addB (VB a, VB b) noexcept { return _mm512_add_epi64 (a, b); }
    static VB shiftRight52 (VB a) noexcept { return _mm512_srli_epi64 (a, 52); }
    static VB shiftLeft52 (VB a) noexcept { return _mm512_slli_epi64 (a, 52); }
    static VB lessEqual (VD a, VD b) noexcept { return _mm512_movm_epi64 (_mm512_cmp_pd_mask (a, b, _CMP_LE_OQ)); }
    static VB greater (VD a, VD b) noexcept { return _mm512_movm_epi64 (_mm512_cmp_pd_mask (a, b, _CMP_GT_OQ)); }
    static VB notEqual (VD a, VD b) noexcept { return _mm512_movm_epi64 (_mm512_cmp_pd_mask (a, b, _CMP_NEQ_UQ)); }
    static VD select (VB mask, VD a, VD b) noexcept { return _mm512_mask_blend_pd (_mm512_movepi64_mask (mask), b, a); }
    static int maskBits (VB mask) noexcept { return (int) _mm512_movepi64_mask (mask); }
};
} // namespace shared::simd::detail
