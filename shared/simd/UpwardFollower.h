#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define ZUNK_FOLLOWER_SSE2 1
#endif

// The upward compressor's envelope step for two channels at once:
//
//     a     = |x|
//     e     = (float) ((double) a + (a > e ? attack : release) * (double) (e - a))
//     r     = e / reference
//     depth = r < 0 ? 1 : 1 - min (r, 1)
//     curve = depth != 0 ? depth : 1
//
// On noise the attack-or-release choice goes either way at random, and as a
// branch it was mispredicted often enough to cost more than the arithmetic.
// With SSE2 both channels share a register and every choice is a mask, so
// nothing branches; each lane does exactly the scalar operations (the double
// comparison equals the float one, the conversion being exact), so the bits
// are the same. Elsewhere the scalar step runs per channel.
namespace shared::simd
{
class StereoUpwardFollower
{
public:
    StereoUpwardFollower (double attack, double release, float reference, float e0, float e1) noexcept
    {
#if ZUNK_FOLLOWER_SSE2
        attackCoeff = _mm_set1_pd (attack);
        releaseCoeff = _mm_set1_pd (release);
        ref = _mm_set1_ps (reference);
        env = _mm_setr_ps (e0, e1, 0.0f, 0.0f);
#else
        attackCoeff = attack;
        releaseCoeff = release;
        ref = reference;
        env[0] = e0;
        env[1] = e1;
#endif
    }

    // One sample of each channel: the new envelopes, then the depth and the
    // curve input of each, channel 0's first in both pairs.
    void step (float x0, float x1, float* depthOut, float* curveOut) noexcept
    {
#if ZUNK_FOLLOWER_SSE2
        const __m128 one = _mm_set1_ps (1.0f);
        const __m128 zero = _mm_setzero_ps();
        const __m128 a = _mm_and_ps (_mm_setr_ps (x0, x1, 0.0f, 0.0f), _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)));
        const __m128d ad = _mm_cvtps_pd (a);
        const __m128d rising = _mm_cmpgt_pd (ad, _mm_cvtps_pd (env));
        const __m128d k = _mm_or_pd (_mm_and_pd (rising, attackCoeff), _mm_andnot_pd (rising, releaseCoeff));
        env = _mm_cvtpd_ps (_mm_add_pd (ad, _mm_mul_pd (k, _mm_cvtps_pd (_mm_sub_ps (env, a)))));

        const __m128 r = _mm_div_ps (env, ref);
        // _mm_min_ps (1, r) is (1 < r) ? 1 : r, which is std::min (r, 1) (NaN included).
        const __m128 below = _mm_cmplt_ps (r, zero);
        const __m128 d = select (below, one, _mm_sub_ps (one, _mm_min_ps (one, r)));
        const __m128 c = select (_mm_cmpneq_ps (d, zero), d, one);

        _mm_storel_pi (reinterpret_cast<__m64*> (depthOut), d);
        _mm_storel_pi (reinterpret_cast<__m64*> (curveOut), c);
#else
        stepMono (attackCoeff, releaseCoeff, ref, x0, env[0], depthOut[0], curveOut[0]);
        stepMono (attackCoeff, releaseCoeff, ref, x1, env[1], depthOut[1], curveOut[1]);
#endif
    }

    // The same step for a channel on its own.
    static void stepMono (double attack, double release, float reference, float x, float& e, float& depth,
                          float& curve) noexcept
    {
        const float a = std::abs (x);
        const double k = a > e ? attack : release;
        e = (float) ((double) a + k * (double) (e - a));
        const float r = e / reference;
        depth = r < 0.0f ? 1.0f : 1.0f - std::min (r, 1.0f);
        curve = depth != 0.0f ? depth : 1.0f;
    }

    void finish (float& e0, float& e1) const noexcept
    {
#if ZUNK_FOLLOWER_SSE2
        e0 = _mm_cvtss_f32 (env);
        e1 = _mm_cvtss_f32 (_mm_shuffle_ps (env, env, _MM_SHUFFLE (1, 1, 1, 1)));
#else
        e0 = env[0];
        e1 = env[1];
#endif
    }

private:
#if ZUNK_FOLLOWER_SSE2
    static __m128 select (__m128 mask, __m128 a, __m128 b) noexcept
    {
        return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b));
    }

    __m128d attackCoeff, releaseCoeff;
    __m128 ref, env;
#else
    double attackCoeff, releaseCoeff;
    float ref;
    float env[2];
#endif
};

// The upward gain of each value, 10^(depthScaleDb * curve^exponent / 20):
// powRun, the scale, then decibelsToGainRun, as the stage runs them (the
// vector maths or the C library's twins). Any order of values does, as
// every step works value by value. A spent depth (0)
// leaves its sample alone, so its gain is never used and not worked out:
// when some are spent (loud material spends most of them) the live values
// are gathered into one run and their gains put back after, and a spent
// one's gain is 1.
template <typename PowRun, typename MathsRun>
void upwardGains (const float* depth, const float* curve, float* gain, std::size_t count, float exponent,
                  float depthScaleDb, PowRun&& powRun, MathsRun&& decibelsToGainRun) noexcept
{
    constexpr std::size_t most = 255;
    for (; count > most; count -= most, depth += most, curve += most, gain += most)
        upwardGains (depth, curve, gain, most, exponent, depthScaleDb, powRun, decibelsToGainRun);

    const auto curveToGain = [&] (const float* in, float* out, std::size_t n) noexcept
    {
        powRun (in, exponent, out, n);
        for (std::size_t i = 0; i < n; ++i)
            out[i] = depthScaleDb * out[i];
        decibelsToGainRun (out, out, n);
    };

    // Most runs are all live or all spent; only a mixed one is gathered.
    std::size_t lives = 0;
    for (std::size_t i = 0; i < count; ++i)
        lives += depth[i] != 0.0f ? 1 : 0;

    if (lives == count)
    {
        curveToGain (curve, gain, count);
        return;
    }

    std::fill (gain, gain + count, 1.0f);
    if (lives == 0)
        return;

    float live[most];
    unsigned char at[most];
    std::size_t k = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        live[k] = curve[i];
        at[k] = (unsigned char) i;
        k += depth[i] != 0.0f ? 1 : 0;
    }

    curveToGain (live, live, lives);
    for (std::size_t j = 0; j < lives; ++j)
        gain[at[j]] = live[j];
}

// data[i] *= gain[i] wherever depth[i] is not 0: a spent depth is unity gain,
// and leaving it out changes nothing.
inline void applyUpwardGain (float* data, const float* gain, const float* depth, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        data[i] = depth[i] != 0.0f ? data[i] * gain[i] : data[i];
}

// The same for two channels whose gains and depths come in pairs, channel 0's
// first, as StereoUpwardFollower writes them.
inline void applyUpwardGainStereo (float* ch0, float* ch1, const float* gain, const float* depth, std::size_t count) noexcept
{
    std::size_t i = 0;
#if ZUNK_FOLLOWER_SSE2
    const __m128 zero = _mm_setzero_ps();
    for (; i + 4 <= count; i += 4)
    {
        const __m128 g01 = _mm_loadu_ps (gain + 2 * i), g23 = _mm_loadu_ps (gain + 2 * i + 4);
        const __m128 d01 = _mm_loadu_ps (depth + 2 * i), d23 = _mm_loadu_ps (depth + 2 * i + 4);
        float* const out[2] = { ch0 + i, ch1 + i };
        for (int c = 0; c < 2; ++c)
        {
            const __m128 g = c == 0 ? _mm_shuffle_ps (g01, g23, _MM_SHUFFLE (2, 0, 2, 0))
                                    : _mm_shuffle_ps (g01, g23, _MM_SHUFFLE (3, 1, 3, 1));
            const __m128 d = c == 0 ? _mm_shuffle_ps (d01, d23, _MM_SHUFFLE (2, 0, 2, 0))
                                    : _mm_shuffle_ps (d01, d23, _MM_SHUFFLE (3, 1, 3, 1));
            const __m128 x = _mm_loadu_ps (out[c]);
            const __m128 live = _mm_cmpneq_ps (d, zero);
            _mm_storeu_ps (out[c], _mm_or_ps (_mm_and_ps (live, _mm_mul_ps (x, g)), _mm_andnot_ps (live, x)));
        }
    }
#endif
    for (; i < count; ++i)
    {
        ch0[i] = depth[2 * i] != 0.0f ? ch0[i] * gain[2 * i] : ch0[i];
        ch1[i] = depth[2 * i + 1] != 0.0f ? ch1[i] * gain[2 * i + 1] : ch1[i];
    }
}

class StereoBiquadStepper;

// The stage's pair loop for processors with AVX-512 F, DQ and VL
// (UpwardKernels.h): the envelopes of the first count rounded down to a
// multiple of eight samples, their gains (powRun with exponent, the scale,
// decibelsToGainRun, as upwardGains does), the gains put on, then the shelf
// (when there is one) over all of them, with the very bits of the stage's own
// loop. Returns how many samples it did (0 where it does none: a block
// shorter than eight samples, an exponent that is not finite, or another
// processor); the follower and the shelf carry on from there. For the vector
// maths only: exact maths keeps to the stage's own loop.
std::size_t upwardPairWide (float* ch0, float* ch1, std::size_t count, StereoUpwardFollower& follower,
                            StereoBiquadStepper* shelf, float exponent, float depthScaleDb) noexcept;
bool upwardPairWideAvailable() noexcept;
} // namespace shared::simd
