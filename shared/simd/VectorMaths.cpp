#include "shared/simd/VectorMaths.h"

#include "shared/env/EnvVars.h"

#include <cmath>
#include <cstdint>

#if defined(__aarch64__) || defined(_M_ARM64)
 #include <arm_neon.h>
 #define ZUNK_MATHS_NEON 1
#elif defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define ZUNK_MATHS_SSE2 1
#endif

namespace shared::simd
{
void tanhRunPlain (const float* in, float* out, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = std::tanh (in[i]);
}

bool exactMathsRequested() noexcept
{
    return zr::env::switchOn ("ZR_ZUNK_EXACT_MATH");
}

#if ZUNK_MATHS_SSE2 || ZUNK_MATHS_NEON
namespace
{
// Four-lane float and int32 operations. Every float operation is a single
// IEEE operation with one rounding, as in scalar code; selects are bitwise.
 #if ZUNK_MATHS_SSE2
using VF = __m128;
using VI = __m128i;

inline VF load (const float* p) noexcept { return _mm_loadu_ps (p); }
inline void store (float* p, VF v) noexcept { _mm_storeu_ps (p, v); }
inline VF splat (float x) noexcept { return _mm_set1_ps (x); }
inline VI splatI (int32_t x) noexcept { return _mm_set1_epi32 (x); }
inline VF add (VF a, VF b) noexcept { return _mm_add_ps (a, b); }
inline VF sub (VF a, VF b) noexcept { return _mm_sub_ps (a, b); }
inline VF mul (VF a, VF b) noexcept { return _mm_mul_ps (a, b); }
inline VF div (VF a, VF b) noexcept { return _mm_div_ps (a, b); }
inline VI bitsOf (VF a) noexcept { return _mm_castps_si128 (a); }
inline VF floatOf (VI a) noexcept { return _mm_castsi128_ps (a); }
inline VI andI (VI a, VI b) noexcept { return _mm_and_si128 (a, b); }
inline VI orI (VI a, VI b) noexcept { return _mm_or_si128 (a, b); }
inline VI xorI (VI a, VI b) noexcept { return _mm_xor_si128 (a, b); }
inline VI addI (VI a, VI b) noexcept { return _mm_add_epi32 (a, b); }
inline VI subI (VI a, VI b) noexcept { return _mm_sub_epi32 (a, b); }
inline VI shiftExponent (VI k) noexcept { return _mm_slli_epi32 (k, 23); }
inline VI greaterI (VI a, VI b) noexcept { return _mm_cmpgt_epi32 (a, b); }
inline VI equalI (VI a, VI b) noexcept { return _mm_cmpeq_epi32 (a, b); }
inline VI lessF (VF a, VF b) noexcept { return _mm_castps_si128 (_mm_cmplt_ps (a, b)); }
inline VI truncateToInt (VF a) noexcept { return _mm_cvttps_epi32 (a); }
inline VF toFloat (VI a) noexcept { return _mm_cvtepi32_ps (a); }
inline VF select (VI mask, VF a, VF b) noexcept
{
    const VF m = _mm_castsi128_ps (mask);
    return _mm_or_ps (_mm_and_ps (m, a), _mm_andnot_ps (m, b));
}
inline VI selectI (VI mask, VI a, VI b) noexcept { return _mm_or_si128 (_mm_and_si128 (mask, a), _mm_andnot_si128 (mask, b)); }
 #else
using VF = float32x4_t;
using VI = int32x4_t;

inline VF load (const float* p) noexcept { return vld1q_f32 (p); }
inline void store (float* p, VF v) noexcept { vst1q_f32 (p, v); }
inline VF splat (float x) noexcept { return vdupq_n_f32 (x); }
inline VI splatI (int32_t x) noexcept { return vdupq_n_s32 (x); }
inline VF add (VF a, VF b) noexcept { return vaddq_f32 (a, b); }
inline VF sub (VF a, VF b) noexcept { return vsubq_f32 (a, b); }
inline VF mul (VF a, VF b) noexcept { return vmulq_f32 (a, b); }
inline VF div (VF a, VF b) noexcept { return vdivq_f32 (a, b); }
inline VI bitsOf (VF a) noexcept { return vreinterpretq_s32_f32 (a); }
inline VF floatOf (VI a) noexcept { return vreinterpretq_f32_s32 (a); }
inline VI andI (VI a, VI b) noexcept { return vandq_s32 (a, b); }
inline VI orI (VI a, VI b) noexcept { return vorrq_s32 (a, b); }
inline VI xorI (VI a, VI b) noexcept { return veorq_s32 (a, b); }
inline VI addI (VI a, VI b) noexcept { return vaddq_s32 (a, b); }
inline VI subI (VI a, VI b) noexcept { return vsubq_s32 (a, b); }
inline VI shiftExponent (VI k) noexcept { return vshlq_n_s32 (k, 23); }
inline VI greaterI (VI a, VI b) noexcept { return vreinterpretq_s32_u32 (vcgtq_s32 (a, b)); }
inline VI equalI (VI a, VI b) noexcept { return vreinterpretq_s32_u32 (vceqq_s32 (a, b)); }
inline VI lessF (VF a, VF b) noexcept { return vreinterpretq_s32_u32 (vcltq_f32 (a, b)); }
inline VI truncateToInt (VF a) noexcept { return vcvtq_s32_f32 (a); }
inline VF toFloat (VI a) noexcept { return vcvtq_f32_s32 (a); }
inline VF select (VI mask, VF a, VF b) noexcept { return vbslq_f32 (vreinterpretq_u32_s32 (mask), a, b); }
inline VI selectI (VI mask, VI a, VI b) noexcept { return vbslq_s32 (vreinterpretq_u32_s32 (mask), a, b); }
 #endif

inline VF floatFromBits (int32_t bits) noexcept { return floatOf (splatI (bits)); }
inline VI lessI (VI a, VI b) noexcept { return greaterI (b, a); }
inline VI notI (VI a) noexcept { return xorI (a, splatI (-1)); }

// Adds k to each lane's binary exponent (y * 2^k without rounding).
inline VF scaleByPowerOfTwo (VF y, VI k) noexcept { return floatOf (addI (bitsOf (y), shiftExponent (k))); }

// expm1 for the arguments tanh gives it: (-2, 0] and [2, 44). Every branch of
// the scalar algorithm that this range reaches is computed and the lane's own
// branch is selected, so each lane sees exactly the scalar operation sequence.
VF expm1ForTanh (VF x) noexcept
{
    const VF ln2Hi = floatFromBits (0x3f317180);
    const VF ln2Lo = floatFromBits (0x3717f7d1);
    const VF invLn2 = floatFromBits (0x3fb8aa3b);
    const VF q1 = floatFromBits ((int32_t) 0xbd088889);
    const VF q2 = floatFromBits (0x3ad00d01);
    const VF q3 = floatFromBits ((int32_t) 0xb8a670cd);
    const VF q4 = floatFromBits (0x36867e54);
    const VF q5 = floatFromBits ((int32_t) 0xb457edbb);
    const VF one = splat (1.0f);
    const VF half = splat (0.5f);
    const VF two = splat (2.0f);

    const VI hx = andI (bitsOf (x), splatI (0x7fffffff));
    const VI negative = lessF (x, splat (0.0f));

    // Argument reduction: x = k·ln2 + r, with r split into hi - lo and the
    // rounding error of that split in c.
    const VI reduced = greaterI (hx, splatI (0x3eb17218));     // |x| > ln2 / 2
    const VI oneStep = lessI (hx, splatI (0x3f851592));        // |x| < 1.5 ln2
    const VI kNearest = truncateToInt (add (mul (invLn2, x), select (negative, splat (-0.5f), half)));
    const VI kOne = selectI (negative, splatI (-1), splatI (1));
    const VI k = andI (reduced, selectI (oneStep, kOne, kNearest));

    const VF t = toFloat (k);
    const VF hi = sub (x, mul (t, ln2Hi));
    const VF lo = mul (t, ln2Lo);
    const VF r = sub (hi, lo);
    const VF c = sub (sub (hi, r), lo);

    // The rational approximation on the reduced argument.
    const VF hfx = mul (half, r);
    const VF hxs = mul (r, hfx);
    const VF r1 = add (one, mul (hxs, add (q1, mul (hxs, add (q2, mul (hxs, add (q3, mul (hxs, add (q4, mul (hxs, q5))))))))));
    const VF t3 = sub (splat (3.0f), mul (r1, hfx));
    const VF e0 = mul (hxs, div (sub (r1, t3), sub (splat (6.0f), mul (r, t3))));

    const VF whenZero = sub (r, sub (mul (r, e0), hxs));

    const VF e = sub (sub (mul (r, sub (e0, c)), c), hxs);
    const VF whenMinusOne = sub (mul (half, sub (r, e)), half);
    const VF whenOne = select (lessF (r, splat (-0.25f)),
                               mul (splat (-2.0f), sub (e, add (r, half))),
                               add (one, mul (two, sub (r, e))));
    const VF whenFar = sub (scaleByPowerOfTwo (sub (one, sub (e, r)), k), one);

    // 2 <= k < 23: 1 - 2^-k is exact.
    const VF powMinusK = floatOf (shiftExponent (subI (splatI (0x7f), k)));
    const VF whenMid = scaleByPowerOfTwo (sub (sub (one, powMinusK), sub (e, r)), k);
    // 23 <= k <= 56.
    const VF whenHigh = scaleByPowerOfTwo (add (sub (r, add (e, powMinusK)), one), k);

    const VI far = orI (lessI (k, splatI (-1)), greaterI (k, splatI (56)));
    const VI mid = andI (greaterI (k, splatI (1)), lessI (k, splatI (23)));

    VF y = select (far, whenFar, select (mid, whenMid, whenHigh));
    y = select (equalI (k, splatI (1)), whenOne, y);
    y = select (equalI (k, splatI (-1)), whenMinusOne, y);
    y = select (equalI (k, splatI (0)), whenZero, y);

    // |x| < 2^-25: expm1(x) rounds to x.
    return select (lessI (hx, splatI (0x33000000)), x, y);
}

VF tanh4 (VF x) noexcept
{
    const VF one = splat (1.0f);
    const VF two = splat (2.0f);

    const VI bits = bitsOf (x);
    const VI ix = andI (bits, splatI (0x7fffffff));
    const VI sign = andI (bits, splatI ((int32_t) 0x80000000));
    const VF ax = floatOf (ix);

    // |x| >= 1 takes expm1(2|x|), smaller |x| takes expm1(-2|x|).
    const VI large = greaterI (ix, splatI (0x3f7fffff));
    const VF twiceAx = mul (two, ax);
    const VF arg = select (large, twiceAx, mul (splat (-2.0f), ax));
    const VF t = expm1ForTanh (arg);

    const VF zLarge = sub (one, div (two, add (t, two)));
    const VF zSmall = div (floatOf (xorI (bitsOf (t), splatI ((int32_t) 0x80000000))), add (t, two));
    VF z = select (large, zLarge, zSmall);
    z = select (lessI (ix, splatI (0x41b00000)), z, one);     // |x| >= 22 (and inf) gives 1
    z = floatOf (xorI (bitsOf (z), sign));

    z = select (lessI (ix, splatI (0x24000000)), mul (x, add (one, x)), z); // tiny |x|
    return select (greaterI (ix, splatI (0x7f800000)), add (x, x), z);      // NaN stays NaN
}
} // namespace

void tanhRun (const float* in, float* out, std::size_t count) noexcept
{
    std::size_t i = 0;

    for (; i + 4 <= count; i += 4)
        store (out + i, tanh4 (load (in + i)));

    if (i < count)
    {
        float lanes[4] = {};
        for (std::size_t j = i; j < count; ++j)
            lanes[j - i] = in[j];

        float results[4];
        store (results, tanh4 (load (lanes)));

        for (std::size_t j = i; j < count; ++j)
            out[j] = results[j - i];
    }
}
#else
void tanhRun (const float* in, float* out, std::size_t count) noexcept
{
    tanhRunPlain (in, out, count);
}
#endif
} // namespace shared::simd
