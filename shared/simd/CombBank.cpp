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
void dampedCombBankPlain (const float* reads, float* writes, const float* input, const float* damp,
                          const float* oneMinusDamp, const float* feedback, float* last, std::size_t count,
                          bool undenormalise) noexcept
{
    for (std::size_t j = 0; j < kCombBankSize; ++j)
    {
        float l = last[j];

        for (std::size_t i = 0; i < count; ++i)
        {
            const float out = reads[i * kCombBankSize + j];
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
            writes[i * kCombBankSize + j] = w;
        }

        last[j] = l;
    }
}

void dampedCombBank (const float* reads, float* writes, const float* input, const float* damp,
                     const float* oneMinusDamp, const float* feedback, float* last, std::size_t count,
                     bool undenormalise) noexcept
{
#if ZUNK_COMBS_SSE2
    __m128 lastLo = _mm_loadu_ps (last), lastHi = _mm_loadu_ps (last + 4);
    const __m128 tenth = _mm_set1_ps (0.1f);

    if (undenormalise)
    {
        for (std::size_t i = 0; i < count; ++i)
        {
            const __m128 d = _mm_set1_ps (damp[i]), omd = _mm_set1_ps (oneMinusDamp[i]);
            const __m128 fb = _mm_set1_ps (feedback[i]), x = _mm_set1_ps (input[i]);
            const float* r = reads + i * kCombBankSize;
            float* w = writes + i * kCombBankSize;

            lastLo = _mm_add_ps (_mm_mul_ps (_mm_loadu_ps (r), omd), _mm_mul_ps (lastLo, d));
            lastHi = _mm_add_ps (_mm_mul_ps (_mm_loadu_ps (r + 4), omd), _mm_mul_ps (lastHi, d));
            lastLo = _mm_sub_ps (_mm_add_ps (lastLo, tenth), tenth);
            lastHi = _mm_sub_ps (_mm_add_ps (lastHi, tenth), tenth);

            __m128 wLo = _mm_add_ps (x, _mm_mul_ps (lastLo, fb));
            __m128 wHi = _mm_add_ps (x, _mm_mul_ps (lastHi, fb));
            _mm_storeu_ps (w, _mm_sub_ps (_mm_add_ps (wLo, tenth), tenth));
            _mm_storeu_ps (w + 4, _mm_sub_ps (_mm_add_ps (wHi, tenth), tenth));
        }
    }
    else
    {
        for (std::size_t i = 0; i < count; ++i)
        {
            const __m128 d = _mm_set1_ps (damp[i]), omd = _mm_set1_ps (oneMinusDamp[i]);
            const __m128 fb = _mm_set1_ps (feedback[i]), x = _mm_set1_ps (input[i]);
            const float* r = reads + i * kCombBankSize;
            float* w = writes + i * kCombBankSize;

            lastLo = _mm_add_ps (_mm_mul_ps (_mm_loadu_ps (r), omd), _mm_mul_ps (lastLo, d));
            lastHi = _mm_add_ps (_mm_mul_ps (_mm_loadu_ps (r + 4), omd), _mm_mul_ps (lastHi, d));
            _mm_storeu_ps (w, _mm_add_ps (x, _mm_mul_ps (lastLo, fb)));
            _mm_storeu_ps (w + 4, _mm_add_ps (x, _mm_mul_ps (lastHi, fb)));
        }
    }

    _mm_storeu_ps (last, lastLo);
    _mm_storeu_ps (last + 4, lastHi);
#elif ZUNK_COMBS_NEON
    float32x4_t lastLo = vld1q_f32 (last), lastHi = vld1q_f32 (last + 4);
    const float32x4_t tenth = vdupq_n_f32 (0.1f);

    for (std::size_t i = 0; i < count; ++i)
    {
        const float32x4_t d = vdupq_n_f32 (damp[i]), omd = vdupq_n_f32 (oneMinusDamp[i]);
        const float32x4_t fb = vdupq_n_f32 (feedback[i]), x = vdupq_n_f32 (input[i]);
        const float* r = reads + i * kCombBankSize;
        float* w = writes + i * kCombBankSize;

        lastLo = vaddq_f32 (vmulq_f32 (vld1q_f32 (r), omd), vmulq_f32 (lastLo, d));
        lastHi = vaddq_f32 (vmulq_f32 (vld1q_f32 (r + 4), omd), vmulq_f32 (lastHi, d));
        if (undenormalise)
        {
            lastLo = vsubq_f32 (vaddq_f32 (lastLo, tenth), tenth);
            lastHi = vsubq_f32 (vaddq_f32 (lastHi, tenth), tenth);
        }

        float32x4_t wLo = vaddq_f32 (x, vmulq_f32 (lastLo, fb));
        float32x4_t wHi = vaddq_f32 (x, vmulq_f32 (lastHi, fb));
        if (undenormalise)
        {
            wLo = vsubq_f32 (vaddq_f32 (wLo, tenth), tenth);
            wHi = vsubq_f32 (vaddq_f32 (wHi, tenth), tenth);
        }
        vst1q_f32 (w, wLo);
        vst1q_f32 (w + 4, wHi);
    }

    vst1q_f32 (last, lastLo);
    vst1q_f32 (last + 4, lastHi);
#else
    dampedCombBankPlain (reads, writes, input, damp, oneMinusDamp, feedback, last, count, undenormalise);
#endif
}
} // namespace shared::simd
