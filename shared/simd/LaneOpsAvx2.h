/*
 * Supplies the 256-bit counterparts of Ops4 and OpsD2 under the same function names, so a kernel
 * template widens just by taking a different struct. Ops8 carries floats and 32-bit integers,
 * OpsD4 doubles and 64-bit patterns. Comparisons produce full-lane masks that feed the selects and
 * maskBits, and nothing is stored between calls.
 */
#pragma once

// The lane operations of the generic kernels for eight lanes with AVX2.
// Include only in a file built with AVX2 enabled, and call what it builds only
// on processors that have AVX2.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace shared::simd::detail
{
// A kernel built on this handles eight floats per step, so load and store touch 32 bytes at p,
// with no alignment beyond that of a float.
struct Ops8
{
    using VF = __m256;
    using VI = __m256i;
    static constexpr std::size_t lanes = 8;

    static VF load (const float* p) noexcept { return _mm256_loadu_ps (p); }
    static void store (float* p, VF v) noexcept { _mm256_storeu_ps (p, v); }
    static VF splat (float x) noexcept { return _mm256_set1_ps (x); }
    static VI splatI (std::int32_t x) noexcept { return _mm256_set1_epi32 (x); }
    static VF add (VF a, VF b) noexcept { return _mm256_add_ps (a, b); }
    static VF sub (VF a, VF b) noexcept { return _mm256_sub_ps (a, b); }
    static VF mul (VF a, VF b) noexcept { return _mm256_mul_ps (a, b); }
    static VF div (VF a, VF b) noexcept { return _mm256_div_ps (a, b); }
    static VI bitsOf (VF a) noexcept { return _mm256_castps_si256 (a); }
    static VF floatOf (VI a) noexcept { return _mm256_castsi256_ps (a); }
    static VI andI (VI a, VI b) noexcept { return _mm256_and_si256 (a, b); }
    static VI orI (VI a, VI b) noexcept { return _mm256_or_si256 (a, b); }
    static VI xorI (VI a, VI b) noexcept { return _mm256_xor_si256 (a, b); }
    static VI addI (VI a, VI b) noexcept { return _mm256_add_epi32 (a, b); }
    static VI subI (VI a, VI b) noexcept { return _mm256_sub_epi32 (a, b); }
    static VI shiftExponent (VI k) noexcept { return _mm256_slli_epi32 (k, 23); }
    static VI greaterI (VI a, VI b) noexcept { return _mm256_cmpgt_epi32 (a, b); }
    static VI equalI (VI a, VI b) noexcept { return _mm256_cmpeq_epi32 (a, b); }
    // The ordered predicate makes a lane with NaN false, as the SSE2 and NEON versions do.
    static VI lessF (VF a, VF b) noexcept { return _mm256_castps_si256 (_mm256_cmp_ps (a, b, _CMP_LT_OQ)); }
    // NaN and out-of-range lanes give 0x80000000, as with SSE2.
    static VI truncateToInt (VF a) noexcept { return _mm256_cvttps_epi32 (a); }
    static VF toFloat (VI a) noexcept { return _mm256_cvtepi32_ps (a); }
    // The blend takes its second operand where the mask's top bit is set, hence b before a. Only
    // that bit counts, whereas the four-lane versions use every mask bit; full-lane masks give the
    // same result in both.
    static VF select (VI mask, VF a, VF b) noexcept { return _mm256_blendv_ps (b, a, _mm256_castsi256_ps (mask)); }
    // Chooses byte by byte, so every byte of a mask lane must agree, as comparison results do.
    static VI selectI (VI mask, VI a, VI b) noexcept { return _mm256_blendv_epi8 (b, a, mask); }
    // One bit per lane of a mask, lane 0 in bit 0.
    static int maskBits (VI mask) noexcept { return _mm256_movemask_ps (_mm256_castsi256_ps (mask)); }
};
// Four floats fill a 128-bit register and widen to four doubles, so loads and stores touch 16
// bytes.
struct OpsD4
{
    using VD = __m256d;
    using VB = __m256i;
    static constexpr std::size_t lanes = 4;

    static VD loadFloats (const float* p) noexcept { return _mm256_cvtps_pd (_mm_loadu_ps (p)); }
    static void storeFloats (float* p, VD v) noexcept { _mm_storeu_ps (p, _mm256_cvtpd_ps (v)); }
    static VD roundToFloat (VD v) noexcept { return _mm256_cvtps_pd (_mm256_cvtpd_ps (v)); }
    static VD splat (double x) noexcept { return _mm256_set1_pd (x); }
    static VB splatB (std::int64_t x) noexcept { return _mm256_set1_epi64x (x); }
    static VD add (VD a, VD b) noexcept { return _mm256_add_pd (a, b); }
    static VD sub (VD a, VD b) noexcept { return _mm256_sub_pd (a, b); }
    static VD mul (VD a, VD b) noexcept { return _mm256_mul_pd (a, b); }
    static VD div (VD a, VD b) noexcept { return _mm256_div_pd (a, b); }
    static VB bitsOf (VD a) noexcept { return _mm256_castpd_si256 (a); }
    static VD doubleOf (VB a) noexcept { return _mm256_castsi256_pd (a); }
    static VB andB (VB a, VB b) noexcept { return _mm256_and_si256 (a, b); }
    static VB orB (VB a, VB b) noexcept { return _mm256_or_si256 (a, b); }
    static VB addB (VB a, VB b) noexcept { return _mm256_add_epi64 (a, b); }
    // Shifts in zeros, so the sign bit would land in bit 11; the result is a bare biased exponent
    // only for non-negative values.
    static VB shiftRight52 (VB a) noexcept { return _mm256_srli_epi64 (a, 52); }
    static VB shiftLeft52 (VB a) noexcept { return _mm256_slli_epi64 (a, 52); }
    static VB lessEqual (VD a, VD b) noexcept { return _mm256_castpd_si256 (_mm256_cmp_pd (a, b, _CMP_LE_OQ)); }
    static VB greater (VD a, VD b) noexcept { return _mm256_castpd_si256 (_mm256_cmp_pd (a, b, _CMP_GT_OQ)); }
    // The unordered predicate makes NaN lanes true, in line with OpsD2.
    static VB notEqual (VD a, VD b) noexcept { return _mm256_castpd_si256 (_mm256_cmp_pd (a, b, _CMP_NEQ_UQ)); }
    static VD select (VB mask, VD a, VD b) noexcept { return _mm256_blendv_pd (b, a, _mm256_castsi256_pd (mask)); }
    // Lane 0 lands in bit 0, so lanes 0 and 3 set give 1 + 8 = 9.
    static int maskBits (VB mask) noexcept { return _mm256_movemask_pd (_mm256_castsi256_pd (mask)); }
};
} // namespace shared::simd::detail
