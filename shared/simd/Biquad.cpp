#include "shared/simd/Biquad.h"

#if defined(__aarch64__) || defined(_M_ARM64) || (defined(__ARM_NEON) && defined(__arm__))
 #include <arm_neon.h>
 #define ZUNK_BIQUAD_NEON 1
#elif defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define ZUNK_BIQUAD_SSE2 1
#endif

namespace shared::simd
{
namespace
{
inline void snapToZero (float& x) noexcept
{
    if constexpr (biquadSnapsStatesToZero)
        if (! (x < -1.0e-8f || x > 1.0e-8f))
            x = 0.0f;
}

inline void finish (BiquadState& state, float lv1, float lv2) noexcept
{
    snapToZero (lv1);
    state.lv1 = lv1;
    snapToZero (lv2);
    state.lv2 = lv2;
}
} // namespace

void biquadMono (float* data, std::size_t count, const BiquadCoefficients& c, BiquadState& state) noexcept
{
    const float b0 = c.b0, b1 = c.b1, b2 = c.b2, a1 = c.a1, a2 = c.a2;
    float lv1 = state.lv1;
    float lv2 = state.lv2;

    for (std::size_t i = 0; i < count; ++i)
    {
        const float input = data[i];
        const float output = (input * b0) + lv1;
        data[i] = output;

        lv1 = (input * b1) - (output * a1) + lv2;
        lv2 = (input * b2) - (output * a2);
    }

    finish (state, lv1, lv2);
}

void biquadStereoPlain (float* ch0, float* ch1, std::size_t count, const BiquadCoefficients& c,
                        BiquadState& state0, BiquadState& state1) noexcept
{
    biquadMono (ch0, count, c, state0);
    biquadMono (ch1, count, c, state1);
}

void biquadStereo (float* ch0, float* ch1, std::size_t count, const BiquadCoefficients& c,
                   BiquadState& state0, BiquadState& state1) noexcept
{
#if ZUNK_BIQUAD_SSE2
    // Lane 0 carries ch0, lane 1 ch1; lanes 2 and 3 idle at zero.
    const __m128 b0 = _mm_set1_ps (c.b0);
    const __m128 b1 = _mm_set1_ps (c.b1);
    const __m128 b2 = _mm_set1_ps (c.b2);
    const __m128 a1 = _mm_set1_ps (c.a1);
    const __m128 a2 = _mm_set1_ps (c.a2);
    __m128 lv1 = _mm_setr_ps (state0.lv1, state1.lv1, 0.0f, 0.0f);
    __m128 lv2 = _mm_setr_ps (state0.lv2, state1.lv2, 0.0f, 0.0f);

    for (std::size_t i = 0; i < count; ++i)
    {
        const __m128 input = _mm_unpacklo_ps (_mm_load_ss (ch0 + i), _mm_load_ss (ch1 + i));
        const __m128 output = _mm_add_ps (_mm_mul_ps (input, b0), lv1);
        _mm_store_ss (ch0 + i, output);
        _mm_store_ss (ch1 + i, _mm_shuffle_ps (output, output, _MM_SHUFFLE (1, 1, 1, 1)));

        lv1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (input, b1), _mm_mul_ps (output, a1)), lv2);
        lv2 = _mm_sub_ps (_mm_mul_ps (input, b2), _mm_mul_ps (output, a2));
    }

    alignas (16) float s1[4], s2[4];
    _mm_store_ps (s1, lv1);
    _mm_store_ps (s2, lv2);
    finish (state0, s1[0], s2[0]);
    finish (state1, s1[1], s2[1]);
#elif ZUNK_BIQUAD_NEON
    // Two-lane vectors: lane 0 carries ch0, lane 1 ch1. Separate multiplies
    // and adds (never vmla/vfma) keep one rounding per operation.
    const float32x2_t b0 = vdup_n_f32 (c.b0);
    const float32x2_t b1 = vdup_n_f32 (c.b1);
    const float32x2_t b2 = vdup_n_f32 (c.b2);
    const float32x2_t a1 = vdup_n_f32 (c.a1);
    const float32x2_t a2 = vdup_n_f32 (c.a2);
    float32x2_t lv1 = vset_lane_f32 (state1.lv1, vdup_n_f32 (state0.lv1), 1);
    float32x2_t lv2 = vset_lane_f32 (state1.lv2, vdup_n_f32 (state0.lv2), 1);

    for (std::size_t i = 0; i < count; ++i)
    {
        const float32x2_t input = vld1_lane_f32 (ch1 + i, vld1_dup_f32 (ch0 + i), 1);
        const float32x2_t output = vadd_f32 (vmul_f32 (input, b0), lv1);
        vst1_lane_f32 (ch0 + i, output, 0);
        vst1_lane_f32 (ch1 + i, output, 1);

        lv1 = vadd_f32 (vsub_f32 (vmul_f32 (input, b1), vmul_f32 (output, a1)), lv2);
        lv2 = vsub_f32 (vmul_f32 (input, b2), vmul_f32 (output, a2));
    }

    finish (state0, vget_lane_f32 (lv1, 0), vget_lane_f32 (lv2, 0));
    finish (state1, vget_lane_f32 (lv1, 1), vget_lane_f32 (lv2, 1));
#else
    biquadStereoPlain (ch0, ch1, count, c, state0, state1);
#endif
}

namespace
{
#if ZUNK_BIQUAD_SSE2
template <std::size_t sections>
void cascadeStereo (float* ch0, float* ch1, std::size_t count, const BiquadCoefficients* c,
                    BiquadState* state0, BiquadState* state1) noexcept
{
    __m128 b0[sections], b1[sections], b2[sections], a1[sections], a2[sections], lv1[sections], lv2[sections];
    for (std::size_t s = 0; s < sections; ++s)
    {
        b0[s] = _mm_set1_ps (c[s].b0);
        b1[s] = _mm_set1_ps (c[s].b1);
        b2[s] = _mm_set1_ps (c[s].b2);
        a1[s] = _mm_set1_ps (c[s].a1);
        a2[s] = _mm_set1_ps (c[s].a2);
        lv1[s] = _mm_setr_ps (state0[s].lv1, state1[s].lv1, 0.0f, 0.0f);
        lv2[s] = _mm_setr_ps (state0[s].lv2, state1[s].lv2, 0.0f, 0.0f);
    }

    for (std::size_t i = 0; i < count; ++i)
    {
        __m128 x = _mm_unpacklo_ps (_mm_load_ss (ch0 + i), _mm_load_ss (ch1 + i));
        for (std::size_t s = 0; s < sections; ++s)
        {
            const __m128 output = _mm_add_ps (_mm_mul_ps (x, b0[s]), lv1[s]);
            lv1[s] = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (x, b1[s]), _mm_mul_ps (output, a1[s])), lv2[s]);
            lv2[s] = _mm_sub_ps (_mm_mul_ps (x, b2[s]), _mm_mul_ps (output, a2[s]));
            x = output;
        }
        _mm_store_ss (ch0 + i, x);
        _mm_store_ss (ch1 + i, _mm_shuffle_ps (x, x, _MM_SHUFFLE (1, 1, 1, 1)));
    }

    for (std::size_t s = 0; s < sections; ++s)
    {
        alignas (16) float v1[4], v2[4];
        _mm_store_ps (v1, lv1[s]);
        _mm_store_ps (v2, lv2[s]);
        finish (state0[s], v1[0], v2[0]);
        finish (state1[s], v1[1], v2[1]);
    }
}
#elif ZUNK_BIQUAD_NEON
template <std::size_t sections>
void cascadeStereo (float* ch0, float* ch1, std::size_t count, const BiquadCoefficients* c,
                    BiquadState* state0, BiquadState* state1) noexcept
{
    float32x2_t b0[sections], b1[sections], b2[sections], a1[sections], a2[sections], lv1[sections], lv2[sections];
    for (std::size_t s = 0; s < sections; ++s)
    {
        b0[s] = vdup_n_f32 (c[s].b0);
        b1[s] = vdup_n_f32 (c[s].b1);
        b2[s] = vdup_n_f32 (c[s].b2);
        a1[s] = vdup_n_f32 (c[s].a1);
        a2[s] = vdup_n_f32 (c[s].a2);
        lv1[s] = vset_lane_f32 (state1[s].lv1, vdup_n_f32 (state0[s].lv1), 1);
        lv2[s] = vset_lane_f32 (state1[s].lv2, vdup_n_f32 (state0[s].lv2), 1);
    }

    for (std::size_t i = 0; i < count; ++i)
    {
        float32x2_t x = vld1_lane_f32 (ch1 + i, vld1_dup_f32 (ch0 + i), 1);
        for (std::size_t s = 0; s < sections; ++s)
        {
            const float32x2_t output = vadd_f32 (vmul_f32 (x, b0[s]), lv1[s]);
            lv1[s] = vadd_f32 (vsub_f32 (vmul_f32 (x, b1[s]), vmul_f32 (output, a1[s])), lv2[s]);
            lv2[s] = vsub_f32 (vmul_f32 (x, b2[s]), vmul_f32 (output, a2[s]));
            x = output;
        }
        vst1_lane_f32 (ch0 + i, x, 0);
        vst1_lane_f32 (ch1 + i, x, 1);
    }

    for (std::size_t s = 0; s < sections; ++s)
    {
        finish (state0[s], vget_lane_f32 (lv1[s], 0), vget_lane_f32 (lv2[s], 0));
        finish (state1[s], vget_lane_f32 (lv1[s], 1), vget_lane_f32 (lv2[s], 1));
    }
}
#else
template <std::size_t sections>
void cascadeStereo (float* ch0, float* ch1, std::size_t count, const BiquadCoefficients* c,
                    BiquadState* state0, BiquadState* state1) noexcept
{
    for (std::size_t s = 0; s < sections; ++s)
        biquadStereoPlain (ch0, ch1, count, c[s], state0[s], state1[s]);
}
#endif
} // namespace

void biquadCascadeStereo (float* ch0, float* ch1, std::size_t count, const BiquadCoefficients* c,
                          BiquadState* state0, BiquadState* state1, std::size_t sections) noexcept
{
    switch (sections)
    {
        case 0: break;
        case 1: biquadStereo (ch0, ch1, count, c[0], state0[0], state1[0]); break;
        case 2: cascadeStereo<2> (ch0, ch1, count, c, state0, state1); break;
        case 3: cascadeStereo<3> (ch0, ch1, count, c, state0, state1); break;
        case 4: cascadeStereo<4> (ch0, ch1, count, c, state0, state1); break;
        default: biquadCascadeStereoPlain (ch0, ch1, count, c, state0, state1, sections); break;
    }
}

void biquadCascadeStereoPlain (float* ch0, float* ch1, std::size_t count, const BiquadCoefficients* c,
                               BiquadState* state0, BiquadState* state1, std::size_t sections) noexcept
{
    for (std::size_t s = 0; s < sections; ++s)
        biquadStereoPlain (ch0, ch1, count, c[s], state0[s], state1[s]);
}
} // namespace shared::simd
