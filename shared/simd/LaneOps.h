/*
 * Gives templated kernels one vocabulary of static functions over SSE2 or NEON registers, so the
 * same kernel source compiles for either processor. Ops4 works on floats and 32-bit integers;
 * OpsD2 works on doubles and 64-bit patterns. Data is loaded from float arrays, worked on in
 * registers and stored back. Comparisons yield masks whose lanes are all ones or all zeros, and
 * those masks steer the selects or are packed into an int for scalar branching. No state is kept,
 * so calls depend only on their arguments.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__aarch64__) || defined(_M_ARM64)
 #include <arm_neon.h>
 // ARM is tested first here, and the struct conditions below exclude ARM from the x86 branch, so
 // the header included always matches the intrinsics used.
 #define ZUNK_LANE_OPS4 1
#elif defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 // _M_X64 is tested as well because MSVC does not define __SSE2__.
 #define ZUNK_LANE_OPS4 1
#endif

// The lane operations the generic kernels (TanhKernel, ChainCoefficientKernel)
// are written in, for four lanes: SSE2 on x86-64, NEON on arm64. Every float
// operation is one IEEE operation with one rounding, as in scalar code;
// selects are bitwise. Elsewhere ZUNK_LANE_OPS4 stays undefined and callers
// use their plain code.
namespace shared::simd::detail
{
#if (defined(__SSE2__) || defined(_M_X64)) && ! (defined(__aarch64__) || defined(_M_ARM64))
// VI serves both as four signed integers and as a lane mask, so a comparison result can go
// straight into andI, orI or select.
struct Ops4
{
    using VF = __m128;
    using VI = __m128i;
    static constexpr std::size_t lanes = 4;

    // The unaligned load lets kernels start at any float in a buffer; four floats must be readable
    // from p.
    static VF load (const float* p) noexcept { return _mm_loadu_ps (p); }
    static void store (float* p, VF v) noexcept { _mm_storeu_ps (p, v); }
    static VF splat (float x) noexcept { return _mm_set1_ps (x); }
    static VI splatI (std::int32_t x) noexcept { return _mm_set1_epi32 (x); }
    static VF add (VF a, VF b) noexcept { return _mm_add_ps (a, b); }
    static VF sub (VF a, VF b) noexcept { return _mm_sub_ps (a, b); }
    static VF mul (VF a, VF b) noexcept { return _mm_mul_ps (a, b); }
    static VF div (VF a, VF b) noexcept { return _mm_div_ps (a, b); }
    // Reinterprets the bits without converting: 1.0f becomes 0x3f800000, whereas truncateToInt
    // would give 1.
    static VI bitsOf (VF a) noexcept { return _mm_castps_si128 (a); }
    static VF floatOf (VI a) noexcept { return _mm_castsi128_ps (a); }
    static VI andI (VI a, VI b) noexcept { return _mm_and_si128 (a, b); }
    static VI orI (VI a, VI b) noexcept { return _mm_or_si128 (a, b); }
    static VI xorI (VI a, VI b) noexcept { return _mm_xor_si128 (a, b); }
    static VI addI (VI a, VI b) noexcept { return _mm_add_epi32 (a, b); }
    static VI subI (VI a, VI b) noexcept { return _mm_sub_epi32 (a, b); }
    // Moves an integer into the float exponent field. A biased exponent gives a power of two: 128
    // << 23 is 0x40000000, the bits of 2.0f. Bits pushed past the top are lost.
    static VI shiftExponent (VI k) noexcept { return _mm_slli_epi32 (k, 23); }
    static VI greaterI (VI a, VI b) noexcept { return _mm_cmpgt_epi32 (a, b); }
    static VI equalI (VI a, VI b) noexcept { return _mm_cmpeq_epi32 (a, b); }
    // False in a lane where either operand is NaN, so such a lane takes the b side of a select.
    static VI lessF (VF a, VF b) noexcept { return _mm_castps_si128 (_mm_cmplt_ps (a, b)); }
    // Rounds toward zero, so -2.7f gives -2. NaN and values outside the int32 range give
    // 0x80000000 here, while the NEON version saturates and turns NaN into 0; a kernel needing
    // equal results on both must keep such lanes out.
    static VI truncateToInt (VF a) noexcept { return _mm_cvttps_epi32 (a); }
    static VF toFloat (VI a) noexcept { return _mm_cvtepi32_ps (a); }
    // SSE2 has no blend instruction, so a and b are masked and merged. This works bit by bit: a
    // mask lane that is only partly set would mix the two values.
    static VF select (VI mask, VF a, VF b) noexcept
    {
        const VF m = _mm_castsi128_ps (mask);
        return _mm_or_ps (_mm_and_ps (m, a), _mm_andnot_ps (m, b));
    }
    static VI selectI (VI mask, VI a, VI b) noexcept { return _mm_or_si128 (_mm_and_si128 (mask, a), _mm_andnot_si128 (mask, b)); }
    // One bit per lane of a mask, lane 0 in bit 0.
    static int maskBits (VI mask) noexcept { return _mm_movemask_ps (_mm_castsi128_ps (mask)); }
};
#elif defined(__aarch64__) || defined(_M_ARM64)
// Same names and mask convention as the SSE2 struct. VI stays signed, so the unsigned masks NEON
// comparisons return are reinterpreted on the way out and back again in the selects.
struct Ops4
{
    using VF = float32x4_t;
    using VI = int32x4_t;
    static constexpr std::size_t lanes = 4;

    static VF load (const float* p) noexcept { return vld1q_f32 (p); }
    static void store (float* p, VF v) noexcept { vst1q_f32 (p, v); }
    static VF splat (float x) noexcept { return vdupq_n_f32 (x); }
    static VI splatI (std::int32_t x) noexcept { return vdupq_n_s32 (x); }
    static VF add (VF a, VF b) noexcept { return vaddq_f32 (a, b); }
    static VF sub (VF a, VF b) noexcept { return vsubq_f32 (a, b); }
    static VF mul (VF a, VF b) noexcept { return vmulq_f32 (a, b); }
    static VF div (VF a, VF b) noexcept { return vdivq_f32 (a, b); }
    static VI bitsOf (VF a) noexcept { return vreinterpretq_s32_f32 (a); }
    static VF floatOf (VI a) noexcept { return vreinterpretq_f32_s32 (a); }
    static VI andI (VI a, VI b) noexcept { return vandq_s32 (a, b); }
    static VI orI (VI a, VI b) noexcept { return vorrq_s32 (a, b); }
    static VI xorI (VI a, VI b) noexcept { return veorq_s32 (a, b); }
    static VI addI (VI a, VI b) noexcept { return vaddq_s32 (a, b); }
    static VI subI (VI a, VI b) noexcept { return vsubq_s32 (a, b); }
    static VI shiftExponent (VI k) noexcept { return vshlq_n_s32 (k, 23); }
    static VI greaterI (VI a, VI b) noexcept { return vreinterpretq_s32_u32 (vcgtq_s32 (a, b)); }
    static VI equalI (VI a, VI b) noexcept { return vreinterpretq_s32_u32 (vceqq_s32 (a, b)); }
    static VI lessF (VF a, VF b) noexcept { return vreinterpretq_s32_u32 (vcltq_f32 (a, b)); }
    // Also rounds toward zero, but out-of-range lanes clamp to the nearest int32 limit.
    static VI truncateToInt (VF a) noexcept { return vcvtq_s32_f32 (a); }
    static VF toFloat (VI a) noexcept { return vcvtq_f32_s32 (a); }
    static VF select (VI mask, VF a, VF b) noexcept { return vbslq_f32 (vreinterpretq_u32_s32 (mask), a, b); }
    static VI selectI (VI mask, VI a, VI b) noexcept { return vbslq_s32 (vreinterpretq_u32_s32 (mask), a, b); }
    // One bit per lane of a mask, lane 0 in bit 0.
    static int maskBits (VI mask) noexcept
    {
        // NEON has no move-mask instruction, so each lane's top bit is brought down to 0 or 1,
        // weighted by its position and summed. Lanes 0 and 2 set give 1 + 0 + 4 + 0 = 5.
        const uint32x4_t bits = vshrq_n_u32 (vreinterpretq_u32_s32 (mask), 31);
        const int32x4_t weights = { 1, 2, 4, 8 };
        return (int) vaddvq_u32 (vreinterpretq_u32_s32 (vmulq_s32 (vreinterpretq_s32_u32 (bits), weights)));
    }
};
#endif

// Two double lanes, for the kernels that evaluate float functions in double
// precision (ExpLogKernel). Floats come in and go out through conversions
// that are exact one way and round to nearest the other.
#if (defined(__SSE2__) || defined(_M_X64)) && ! (defined(__aarch64__) || defined(_M_ARM64))
struct OpsD2
{
    using VD = __m128d;
    using VB = __m128i; // 64-bit integer lanes: bit patterns and masks
    static constexpr std::size_t lanes = 2;

    // Reads exactly two floats. A full four-float load would run past the end of a buffer holding
    // only two more.
    static VD loadFloats (const float* p) noexcept
    {
        return _mm_cvtps_pd (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p))));
    }
    // The narrowed pair sits in the low half of the register, and only that half is written,
    // leaving p[2] and p[3] untouched.
    static void storeFloats (float* p, VD v) noexcept
    {
        _mm_storel_epi64 (reinterpret_cast<__m128i*> (p), _mm_castps_si128 (_mm_cvtpd_ps (v)));
    }
    // The trip through float drops the extra precision but leaves a double to compare: 1 + 2^-30
    // comes back as 1. ExpLogKernel::nearHalfway relies on this to see whether a small nudge
    // changes the float.
    static VD roundToFloat (VD v) noexcept { return _mm_cvtps_pd (_mm_cvtpd_ps (v)); }
    static VD splat (double x) noexcept { return _mm_set1_pd (x); }
    static VB splatB (std::int64_t x) noexcept { return _mm_set1_epi64x (x); }
    static VD add (VD a, VD b) noexcept { return _mm_add_pd (a, b); }
    static VD sub (VD a, VD b) noexcept { return _mm_sub_pd (a, b); }
    static VD mul (VD a, VD b) noexcept { return _mm_mul_pd (a, b); }
    static VD div (VD a, VD b) noexcept { return _mm_div_pd (a, b); }
    static VB bitsOf (VD a) noexcept { return _mm_castpd_si128 (a); }
    static VD doubleOf (VB a) noexcept { return _mm_castsi128_pd (a); }
    static VB andB (VB a, VB b) noexcept { return _mm_and_si128 (a, b); }
    static VB orB (VB a, VB b) noexcept { return _mm_or_si128 (a, b); }
    static VB addB (VB a, VB b) noexcept { return _mm_add_epi64 (a, b); }
    // A logical shift, filling with zeros. For a positive double it leaves the biased exponent:
    // 8.0 gives 1026, which is 3 + 1023.
    static VB shiftRight52 (VB a) noexcept { return _mm_srli_epi64 (a, 52); }
    // Only the low 12 bits survive. ExpLogKernel::exp depends on that to discard the upper bits of
    // its shifter constant and keep n + 1023.
    static VB shiftLeft52 (VB a) noexcept { return _mm_slli_epi64 (a, 52); }
    // False for NaN, which is how ExpLogKernel's range tests send NaN lanes to the C library.
    static VB lessEqual (VD a, VD b) noexcept { return _mm_castpd_si128 (_mm_cmple_pd (a, b)); }
    static VB greater (VD a, VD b) noexcept { return _mm_castpd_si128 (_mm_cmpgt_pd (a, b)); }
    // Unlike the other two comparisons, true when either operand is NaN.
    static VB notEqual (VD a, VD b) noexcept { return _mm_castpd_si128 (_mm_cmpneq_pd (a, b)); }
    static VD select (VB mask, VD a, VD b) noexcept
    {
        const __m128d m = _mm_castsi128_pd (mask);
        return _mm_or_pd (_mm_and_pd (m, a), _mm_andnot_pd (m, b));
    }
    // One bit per lane of a mask, lane 0 in bit 0.
    static int maskBits (VB mask) noexcept { return _mm_movemask_pd (_mm_castsi128_pd (mask)); }
};
#elif defined(__aarch64__) || defined(_M_ARM64)
// VB is unsigned here, which makes the right shift logical, as in the SSE2 version.
struct OpsD2
{
    using VD = float64x2_t;
    using VB = uint64x2_t;
    static constexpr std::size_t lanes = 2;

    static VD loadFloats (const float* p) noexcept { return vcvt_f64_f32 (vld1_f32 (p)); }
    static void storeFloats (float* p, VD v) noexcept { vst1_f32 (p, vcvt_f32_f64 (v)); }
    static VD roundToFloat (VD v) noexcept { return vcvt_f64_f32 (vcvt_f32_f64 (v)); }
    static VD splat (double x) noexcept { return vdupq_n_f64 (x); }
    // The cast keeps the bit pattern, so a negative constant fills the lane just as it does on
    // x86.
    static VB splatB (std::int64_t x) noexcept { return vdupq_n_u64 ((std::uint64_t) x); }
    static VD add (VD a, VD b) noexcept { return vaddq_f64 (a, b); }
    static VD sub (VD a, VD b) noexcept { return vsubq_f64 (a, b); }
    static VD mul (VD a, VD b) noexcept { return vmulq_f64 (a, b); }
    static VD div (VD a, VD b) noexcept { return vdivq_f64 (a, b); }
    static VB bitsOf (VD a) noexcept { return vreinterpretq_u64_f64 (a); }
    static VD doubleOf (VB a) noexcept { return vreinterpretq_f64_u64 (a); }
    static VB andB (VB a, VB b) noexcept { return vandq_u64 (a, b); }
    static VB orB (VB a, VB b) noexcept { return vorrq_u64 (a, b); }
    static VB addB (VB a, VB b) noexcept { return vaddq_u64 (a, b); }
    static VB shiftRight52 (VB a) noexcept { return vshrq_n_u64 (a, 52); }
    static VB shiftLeft52 (VB a) noexcept { return vshlq_n_u64 (a, 52); }
    static VB lessEqual (VD a, VD b) noexcept { return vcleq_f64 (a, b); }
    static VB greater (VD a, VD b) noexcept { return vcgtq_f64 (a, b); }
    // NEON lacks a not-equal comparison, so equality is inverted. NaN compares unequal, so the
    // inversion yields true, matching SSE2.
    static VB notEqual (VD a, VD b) noexcept { return veorq_u64 (vceqq_f64 (a, b), vdupq_n_u64 (~0ull)); }
    static VD select (VB mask, VD a, VD b) noexcept { return vbslq_f64 (mask, a, b); }
    // Takes the top bit of each lane and puts lane 1's in bit 1, so a mask with only lane 1 set
    // returns 2.
    static int maskBits (VB mask) noexcept
    {
        return (int) ((vgetq_lane_u64 (mask, 0) >> 63) | ((vgetq_lane_u64 (mask, 1) >> 63) << 1));
    }
};
#endif

} // namespace shared::simd::detail
