#pragma once

#include "shared/simd/CombBank.h"

#include <cstddef>
#include <type_traits>

#if defined(__aarch64__) || defined(_M_ARM64)
 #include <arm_neon.h>
 #define ZUNK_COMBS_NEON 1
#elif defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define ZUNK_COMBS_SSE2 1
#endif

namespace shared::simd::detail
{
namespace
{
// The same run from sample `from` on.
struct RunFrom
{
    const float* reads[kCombBankSize];
    float* writes[kCombBankSize];
    const float* delayed[kAllPassSeriesSize];
    float* out[kAllPassSeriesSize];
    ReverbRunLines lines;
    ReverbRunRamps ramps;

    RunFrom (const ReverbRunLines& l, const ReverbRunRamps& r, std::size_t from) noexcept
    {
        for (std::size_t j = 0; j < kCombBankSize; ++j)
        {
            reads[j] = l.combReads[j] + from;
            writes[j] = l.combWrites[j] + from;
        }
        for (std::size_t k = 0; k < kAllPassSeriesSize; ++k)
        {
            delayed[k] = l.allPassDelayed[k] + from;
            out[k] = l.allPassOut[k] + from;
        }
        lines = { reads, writes, l.combLast, delayed, out };
        const std::size_t at = r.steady ? 0 : from;
        ramps = { r.input + from, r.damp + at, r.oneMinusDamp + at, r.feedback + at, r.wet + at, r.dry + at,
                  r.mixOver, r.overDry, r.steady };
    }
};
} // namespace
} // namespace shared::simd::detail

// The vector kernels behind CombBank.h, written once and built twice on x86-64:
// CombBank.cpp builds them for any x86-64 (SSE2) or for Arm (NEON),
// ReverbAvx512.cpp with AVX-512 enabled, where the same SSE2 operations get
// 32 registers, three-operand forms and broadcasts from memory (and where a
// 256-bit kernel of its own takes eight samples a step first). Only the
// encoding and the registers change, never an operation on a lane, so every
// build gives the same bits. Everything here has internal linkage, so the
// builds never stand in for each other.
#if ZUNK_COMBS_SSE2 || ZUNK_COMBS_NEON
namespace shared::simd::detail
{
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

// The eight combs through four samples from i: `a` holds the reads of combs
// 0 to 3, `b` those of combs 4 to 7 (comb-major, as loaded), turned into
// per-sample lanes and back by 4x4 transposes, and the writes stored; x, d,
// omd and fb hold each sample's input and ramps in every lane. The two
// halves of the bank interleave so their recursions overlap in the pipeline.
template <bool undenormalise>
inline void fourSamplesOfCombs (V (&a)[4], V (&b)[4], float* const* writes, std::size_t i, const V (&x)[4],
                                const V (&d)[4], const V (&omd)[4], const V (&fb)[4], V& lo, V& hi) noexcept
{
    transpose (a[0], a[1], a[2], a[3]);
    transpose (b[0], b[1], b[2], b[3]);

    for (std::size_t k = 0; k < 4; ++k)
    {
        a[k] = step<undenormalise> (a[k], lo, x[k], d[k], omd[k], fb[k]);
        b[k] = step<undenormalise> (b[k], hi, x[k], d[k], omd[k], fb[k]);
    }

    transpose (a[0], a[1], a[2], a[3]);
    transpose (b[0], b[1], b[2], b[3]);
    for (std::size_t j = 0; j < 4; ++j)
    {
        store (writes[j] + i, a[j]);
        store (writes[4 + j] + i, b[j]);
    }
}

// Four samples' values of a run, each in every lane.
inline void splatFour (const float* v, std::size_t i, V (&out)[4]) noexcept
{
    for (std::size_t k = 0; k < 4; ++k)
        out[k] = splat (v[i + k]);
}

inline void loadCombReads (const float* const* reads, std::size_t i, V (&a)[4], V (&b)[4]) noexcept
{
    for (std::size_t j = 0; j < 4; ++j)
    {
        a[j] = load (reads[j] + i);
        b[j] = load (reads[4 + j] + i);
    }
}

// Four samples at a time; returns how many it did.
// With `steady` ramps, every sample's damping, feedback, wet and dry are the
// run's first.
template <bool undenormalise, bool mixOver, bool steady>
std::size_t reverbRunVectors (float* samples, const ReverbRunLines& l, const ReverbRunRamps& r, std::size_t count) noexcept
{
    const V zero = splat (0.0f), half = splat (0.5f), tenth = splat (0.1f), overDry = splat (r.overDry);
    V lo = load (l.combLast), hi = load (l.combLast + 4);
    std::size_t i = 0;

    V d[4], omd[4], fb[4], wet, dry;
    if constexpr (steady)
    {
        for (std::size_t k = 0; k < 4; ++k)
        {
            d[k] = splat (r.damp[0]);
            omd[k] = splat (r.oneMinusDamp[0]);
            fb[k] = splat (r.feedback[0]);
        }
        wet = splat (r.wet[0]);
        dry = splat (r.dry[0]);
    }

    for (; i + 4 <= count; i += 4)
    {
        V a[4], b[4], x[4];
        loadCombReads (l.combReads, i, a, b);
        splatFour (r.input, i, x);
        if constexpr (! steady)
        {
            splatFour (r.damp, i, d);
            splatFour (r.oneMinusDamp, i, omd);
            splatFour (r.feedback, i, fb);
            wet = load (r.wet + i);
            dry = load (r.dry + i);
        }

        // The sum is taken from the reads before the combs overwrite them.
        V o = zero;
        for (std::size_t j = 0; j < 4; ++j)
            o = add (o, a[j]);
        for (std::size_t j = 0; j < 4; ++j)
            o = add (o, b[j]);

        fourSamplesOfCombs<undenormalise> (a, b, l.combWrites, i, x, d, omd, fb, lo, hi);

        for (std::size_t k = 0; k < kAllPassSeriesSize; ++k)
        {
            const V delayed = load (l.allPassDelayed[k] + i);
            V temp = add (o, mul (delayed, half));
            if constexpr (undenormalise)
                temp = sub (add (temp, tenth), tenth);
            store (l.allPassOut[k] + i, temp);
            o = sub (delayed, o);
        }

        const V in = load (samples + i);
        const V w = add (mul (o, wet), mul (in, dry));
        store (samples + i, mixOver ? add (mul (in, overDry), w) : w);
    }

    store (l.combLast, lo);
    store (l.combLast + 4, hi);
    return i;
}

// Calls f with the run's three switches as compile-time constants
// (std::bool_constant), so a kernel is instantiated for each combination
// and picked once per run.
template <typename F>
inline std::size_t withRunSwitches (bool undenormalise, bool mixOver, bool steady, F&& f) noexcept
{
    const auto third = [&] (auto u, auto m) noexcept
    { return steady ? f (u, m, std::true_type {}) : f (u, m, std::false_type {}); };
    const auto second = [&] (auto u) noexcept
    { return mixOver ? third (u, std::true_type {}) : third (u, std::false_type {}); };
    return undenormalise ? second (std::true_type {}) : second (std::false_type {});
}

// The four-lane kernel for a run's switches; returns how many samples it did.
inline std::size_t reverbRunFours (float* samples, const ReverbRunLines& lines, const ReverbRunRamps& ramps,
                                   std::size_t count, bool undenormalise) noexcept
{
    return withRunSwitches (undenormalise, ramps.mixOver, ramps.steady, [&] (auto u, auto m, auto st) noexcept
    {
        return reverbRunVectors<decltype (u)::value, decltype (m)::value, decltype (st)::value> (samples, lines, ramps,
                                                                                                count);
    });
}
} // namespace

 #if ZUNK_COMBS_SSE2
// The kernels as built in ReverbAvx512.cpp, for processors with AVX-512 F
// and VL (wideReverbAvailable): eight samples at a time, then four; returns
// how many it did.
bool wideReverbAvailable() noexcept;
std::size_t reverbRunVectorsWide (float* samples, const ReverbRunLines& lines, const ReverbRunRamps& ramps,
                                  std::size_t count, bool undenormalise) noexcept;
 #endif
} // namespace shared::simd::detail
#endif
