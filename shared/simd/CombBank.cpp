#include "shared/simd/CombBank.h"

#if defined(__aarch64__) || defined(_M_ARM64)
 #include <arm_neon.h>
 #define ZUNK_COMBS_NEON 1
#elif defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define ZUNK_COMBS_SSE2 1
#endif

namespace shared::simd
{
void dampedCombBankPlain (const float* const* reads, float* const* writes, const float* input, const float* damp,
                          const float* oneMinusDamp, const float* feedback, float* last, std::size_t count,
                          bool undenormalise) noexcept
{
    for (std::size_t j = 0; j < kCombBankSize; ++j)
    {
        float l = last[j];

        for (std::size_t i = 0; i < count; ++i)
        {
            const float out = reads[j][i];
            l = (out * oneMinusDamp[i]) + (l * damp[i]);
            if (undenormalise)
            {
                l += 0.1f;
                l -= 0.1f;
            }

            float w = input[i] + (l * feedback[i]);
            if (undenormalise)
            {
                w += 0.1f;
                w -= 0.1f;
            }
            writes[j][i] = w;
        }

        last[j] = l;
    }
}

#if ZUNK_COMBS_SSE2 || ZUNK_COMBS_NEON
namespace
{
 #if ZUNK_COMBS_SSE2
using V = __m128;
inline V load (const float* p) noexcept { return _mm_loadu_ps (p); }
inline void store (float* p, V v) noexcept { _mm_storeu_ps (p, v); }
inline V splat (float x) noexcept { return _mm_set1_ps (x); }
inline V add (V a, V b) noexcept { return _mm_add_ps (a, b); }
inline V sub (V a, V b) noexcept { return _mm_sub_ps (a, b); }
inline V mul (V a, V b) noexcept { return _mm_mul_ps (a, b); }
inline void transpose (V& a, V& b, V& c, V& d) noexcept { _MM_TRANSPOSE4_PS (a, b, c, d); }
 #else
using V = float32x4_t;
inline V load (const float* p) noexcept { return vld1q_f32 (p); }
inline void store (float* p, V v) noexcept { vst1q_f32 (p, v); }
inline V splat (float x) noexcept { return vdupq_n_f32 (x); }
inline V add (V a, V b) noexcept { return vaddq_f32 (a, b); }
inline V sub (V a, V b) noexcept { return vsubq_f32 (a, b); }
inline V mul (V a, V b) noexcept { return vmulq_f32 (a, b); }
inline void transpose (V& a, V& b, V& c, V& d) noexcept
{
    const float32x4x2_t ab = vtrnq_f32 (a, b), cd = vtrnq_f32 (c, d);
    a = vcombine_f32 (vget_low_f32 (ab.val[0]), vget_low_f32 (cd.val[0]));
    b = vcombine_f32 (vget_low_f32 (ab.val[1]), vget_low_f32 (cd.val[1]));
    c = vcombine_f32 (vget_high_f32 (ab.val[0]), vget_high_f32 (cd.val[0]));
    d = vcombine_f32 (vget_high_f32 (ab.val[1]), vget_high_f32 (cd.val[1]));
}
 #endif

// Four combs (one per lane) through one sample.
template <bool undenormalise>
inline V step (V out, V& last, V x, V d, V omd, V fb) noexcept
{
    const V tenth = splat (0.1f);
    last = add (mul (out, omd), mul (last, d));
    if constexpr (undenormalise)
        last = sub (add (last, tenth), tenth);

    V w = add (x, mul (last, fb));
    if constexpr (undenormalise)
        w = sub (add (w, tenth), tenth);
    return w;
}

// The eight combs over the run, four samples at a time: the comb-major runs
// turned into per-sample lanes and back by 4x4 transposes. The two halves of
// the bank interleave so their recursions overlap in the pipeline.
template <bool undenormalise>
void eightCombs (const float* const* reads, float* const* writes, const float* input, const float* damp,
                 const float* oneMinusDamp, const float* feedback, float* last, std::size_t count) noexcept
{
    V lo = load (last), hi = load (last + 4);
    std::size_t i = 0;

    for (; i + 4 <= count; i += 4)
    {
        V a0 = load (reads[0] + i), a1 = load (reads[1] + i), a2 = load (reads[2] + i), a3 = load (reads[3] + i);
        V b0 = load (reads[4] + i), b1 = load (reads[5] + i), b2 = load (reads[6] + i), b3 = load (reads[7] + i);
        transpose (a0, a1, a2, a3);
        transpose (b0, b1, b2, b3);

        V* const as[4] = { &a0, &a1, &a2, &a3 };
        V* const bs[4] = { &b0, &b1, &b2, &b3 };
        for (std::size_t k = 0; k < 4; ++k)
        {
            const V x = splat (input[i + k]), d = splat (damp[i + k]);
            const V omd = splat (oneMinusDamp[i + k]), fb = splat (feedback[i + k]);
            *as[k] = step<undenormalise> (*as[k], lo, x, d, omd, fb);
            *bs[k] = step<undenormalise> (*bs[k], hi, x, d, omd, fb);
        }

        transpose (a0, a1, a2, a3);
        transpose (b0, b1, b2, b3);
        store (writes[0] + i, a0);
        store (writes[1] + i, a1);
        store (writes[2] + i, a2);
        store (writes[3] + i, a3);
        store (writes[4] + i, b0);
        store (writes[5] + i, b1);
        store (writes[6] + i, b2);
        store (writes[7] + i, b3);
    }

    for (; i < count; ++i)
    {
        const float lanesA[4] = { reads[0][i], reads[1][i], reads[2][i], reads[3][i] };
        const float lanesB[4] = { reads[4][i], reads[5][i], reads[6][i], reads[7][i] };
        const V x = splat (input[i]), d = splat (damp[i]), omd = splat (oneMinusDamp[i]), fb = splat (feedback[i]);
        float w[8];
        store (w, step<undenormalise> (load (lanesA), lo, x, d, omd, fb));
        store (w + 4, step<undenormalise> (load (lanesB), hi, x, d, omd, fb));
        for (std::size_t j = 0; j < 8; ++j)
            writes[j][i] = w[j];
    }

    store (last, lo);
    store (last + 4, hi);
}
} // namespace
#endif

void allPassSeriesPlain (float* output, const float* const* delayed, float* const* out, std::size_t count,
                         bool undenormalise) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
    {
        float o = output[i];
        for (std::size_t k = 0; k < kAllPassSeriesSize; ++k)
        {
            const float l = delayed[k][i];
            float temp = o + (l * 0.5f);
            if (undenormalise)
            {
                temp += 0.1f;
                temp -= 0.1f;
            }
            out[k][i] = temp;
            o = l - o;
        }
        output[i] = o;
    }
}

#if ZUNK_COMBS_SSE2 || ZUNK_COMBS_NEON
namespace
{
template <bool undenormalise>
std::size_t allPassSeriesVectors (float* output, const float* const* delayed, float* const* out, std::size_t count) noexcept
{
    const V half = splat (0.5f), tenth = splat (0.1f);
    std::size_t i = 0;

    for (; i + 4 <= count; i += 4)
    {
        V o = load (output + i);
        for (std::size_t k = 0; k < kAllPassSeriesSize; ++k)
        {
            const V l = load (delayed[k] + i);
            V temp = add (o, mul (l, half));
            if constexpr (undenormalise)
                temp = sub (add (temp, tenth), tenth);
            store (out[k] + i, temp);
            o = sub (l, o);
        }
        store (output + i, o);
    }

    return i;
}
} // namespace
#endif

void allPassSeries (float* output, const float* const* delayed, float* const* out, std::size_t count,
                    bool undenormalise) noexcept
{
    std::size_t i = 0;
#if ZUNK_COMBS_SSE2 || ZUNK_COMBS_NEON
    i = undenormalise ? allPassSeriesVectors<true> (output, delayed, out, count)
                      : allPassSeriesVectors<false> (output, delayed, out, count);
#endif
    if (i < count)
    {
        const float* delayedTail[kAllPassSeriesSize];
        float* outTail[kAllPassSeriesSize];
        for (std::size_t k = 0; k < kAllPassSeriesSize; ++k)
        {
            delayedTail[k] = delayed[k] + i;
            outTail[k] = out[k] + i;
        }
        allPassSeriesPlain (output + i, delayedTail, outTail, count - i, undenormalise);
    }
}

void dampedCombBank (const float* const* reads, float* const* writes, const float* input, const float* damp,
                     const float* oneMinusDamp, const float* feedback, float* last, std::size_t count,
                     bool undenormalise) noexcept
{
#if ZUNK_COMBS_SSE2 || ZUNK_COMBS_NEON
    static_assert (kCombBankSize == 8);
    if (undenormalise)
        eightCombs<true> (reads, writes, input, damp, oneMinusDamp, feedback, last, count);
    else
        eightCombs<false> (reads, writes, input, damp, oneMinusDamp, feedback, last, count);
#else
    dampedCombBankPlain (reads, writes, input, damp, oneMinusDamp, feedback, last, count, undenormalise);
#endif
}
} // namespace shared::simd
