#include "shared/simd/AllpassChains.h"

#include "shared/simd/ChainCoefficientKernel.h"
#include "shared/simd/LaneOps.h"
#include "shared/simd/VectorMaths.h"

#include <algorithm>

#if defined(__aarch64__) || defined(_M_ARM64)
 #include <arm_neon.h>
 #define ZUNK_CHAINS_NEON 1
#elif defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define ZUNK_CHAINS_SSE2 1
#endif

namespace shared::simd
{
namespace
{
inline float coefficientForAngle (float theta) noexcept
{
    const float t2 = theta * theta;
    const float s = theta * (1.0f + t2 * (-1.6666667e-1f + t2 * (8.3333333e-3f + t2 * (-1.9841270e-4f + t2 * (2.7557319e-6f + t2 * (-2.5052108e-8f + t2 * 1.6059044e-10f))))));
    const float c = 1.0f + t2 * (-0.5f + t2 * (4.1666667e-2f + t2 * (-1.3888889e-3f + t2 * (2.4801587e-5f + t2 * (-2.7557319e-7f + t2 * (2.0876757e-9f + t2 * -1.1470746e-11f))))));
    const float q = 2.0f * s / (s + c);
    return q - 1.0f;
}
} // namespace

void allpassChainCoefficientsPlain (float centre, const float* stageGain, int count, float maxHz, float radiansPerHz,
                                    float* k) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        float f = centre * stageGain[i];
        f = f < 25.0f ? 25.0f : (maxHz < f ? maxHz : f);
        const float fp = f < 20.0f ? 20.0f : (maxHz < f ? maxHz : f);
        k[i] = coefficientForAngle (fp * radiansPerHz);
    }
}

void allpassChainCoefficientRowsPlain (const float* centres, int samples, const float* stageGain, int stages,
                                       float maxHz, float radiansPerHz, float* k) noexcept
{
    for (int j = 0; j < samples; ++j)
        allpassChainCoefficientsPlain (centres[j], stageGain, stages, maxHz, radiansPerHz, k + j * stages);
}

namespace
{
void allpassChainCoefficientsFourLanes (float centre, const float* stageGain, int count, float maxHz, float radiansPerHz,
                                        float* k) noexcept
{
#if ZUNK_LANE_OPS4
    detail::ChainCoefficientKernel<detail::Ops4>::run (centre, stageGain, count, maxHz, radiansPerHz, k);
#else
    allpassChainCoefficientsPlain (centre, stageGain, count, maxHz, radiansPerHz, k);
#endif
}

void allpassChainCoefficientRowsFourLanes (const float* centres, int samples, const float* stageGain, int stages,
                                           float maxHz, float radiansPerHz, float* k) noexcept
{
#if ZUNK_LANE_OPS4
    detail::ChainCoefficientKernel<detail::Ops4>::runRows (centres, samples, stageGain, stages, maxHz, radiansPerHz, k);
#else
    allpassChainCoefficientRowsPlain (centres, samples, stageGain, stages, maxHz, radiansPerHz, k);
#endif
}

using CoefficientRun = void (*) (float, const float*, int, float, float, float*) noexcept;
using CoefficientRowsRun = void (*) (const float*, int, const float*, int, float, float, float*) noexcept;

// The widest kernel this processor runs, chosen once when the library loads.
CoefficientRun pickCoefficientRun() noexcept
{
    if (detail::sixteenLanesAvailable())
        return &detail::allpassChainCoefficientsSixteenLanes;
    if (detail::eightLanesAvailable())
        return &detail::allpassChainCoefficientsEightLanes;
    return &allpassChainCoefficientsFourLanes;
}

CoefficientRowsRun pickCoefficientRowsRun() noexcept
{
    if (detail::sixteenLanesAvailable())
        return &detail::allpassChainCoefficientRowsSixteenLanes;
    if (detail::eightLanesAvailable())
        return &detail::allpassChainCoefficientRowsEightLanes;
    return &allpassChainCoefficientRowsFourLanes;
}

const CoefficientRun bestCoefficientRun = pickCoefficientRun();
const CoefficientRowsRun bestCoefficientRowsRun = pickCoefficientRowsRun();
} // namespace

void allpassChainCoefficientRows (const float* centres, int samples, const float* stageGain, int stages, float maxHz,
                                  float radiansPerHz, float* k) noexcept
{
    bestCoefficientRowsRun (centres, samples, stageGain, stages, maxHz, radiansPerHz, k);
}

void allpassChainCoefficients (float centre, const float* stageGain, int count, float maxHz, float radiansPerHz,
                               float* k) noexcept
{
    bestCoefficientRun (centre, stageGain, count, maxHz, radiansPerHz, k);
}

std::vector<AllpassCoefficientVariant> allpassChainCoefficientVariants()
{
    std::vector<AllpassCoefficientVariant> variants;
#if ZUNK_LANE_OPS4
    variants.push_back ({ "four lanes", &allpassChainCoefficientsFourLanes, &allpassChainCoefficientRowsFourLanes });
#endif
    if (detail::eightLanesAvailable())
        variants.push_back ({ "avx2", &detail::allpassChainCoefficientsEightLanes, &detail::allpassChainCoefficientRowsEightLanes });
    if (detail::sixteenLanesAvailable())
        variants.push_back ({ "avx512", &detail::allpassChainCoefficientsSixteenLanes, &detail::allpassChainCoefficientRowsSixteenLanes });
    return variants;
}

void allpassChainSkewed (const float* x, float* y, int length, FirstOrderAllpassState* st, const float* k,
                         int stages, int rowStride) noexcept
{
    if (stages <= 0)
    {
        std::copy (x, x + length, y);
        return;
    }

    float pipe[kMaxAllpassChainStages]; // latest output of each stage
    const int last = stages - 1;

    for (int t = 0; t < length + last; ++t)
    {
        const int lo = std::max (0, t - length + 1);

        // Descending, so each stage reads its predecessor's previous output.
        for (int i = std::min (last, t); i >= std::max (lo, 1); --i)
        {
            const float in = pipe[i - 1];
            const float out = k[(t - i) * rowStride + i] * (in - st[i].y1) + st[i].x1;
            st[i].x1 = in;
            st[i].y1 = out;
            pipe[i] = out;
        }

        if (lo == 0)
        {
            const float in = x[t];
            const float out = k[t * rowStride] * (in - st[0].y1) + st[0].x1;
            st[0].x1 = in;
            st[0].y1 = out;
            pipe[0] = out;
        }

        if (t >= last)
            y[t - last] = pipe[last];
    }
}

void allpassChainsSkewed4Plain (const float* const* x, float* const* y, int length, FirstOrderAllpassState* const* state,
                                const float* const* k, int stages, int rowStride) noexcept
{
    for (int c = 0; c < 4; ++c)
        allpassChainSkewed (x[c], y[c], length, state[c], k[c], stages, rowStride);
}

void allpassChainsSkewed4 (const float* const* x, float* const* y, int length, FirstOrderAllpassState* const* state,
                           const float* const* k, int stages, int rowStride) noexcept
{
#if ZUNK_CHAINS_SSE2 || ZUNK_CHAINS_NEON
 #if ZUNK_CHAINS_SSE2
    using V = __m128;
    const auto lanes = [] (float a, float b, float c, float d) noexcept { return _mm_setr_ps (a, b, c, d); };
    const auto add = [] (V a, V b) noexcept { return _mm_add_ps (a, b); };
    const auto sub = [] (V a, V b) noexcept { return _mm_sub_ps (a, b); };
    const auto mul = [] (V a, V b) noexcept { return _mm_mul_ps (a, b); };
    const auto store = [] (float* p, V v) noexcept { _mm_storeu_ps (p, v); };
 #else
    using V = float32x4_t;
    const auto lanes = [] (float a, float b, float c, float d) noexcept
    {
        const float v[4] = { a, b, c, d };
        return vld1q_f32 (v);
    };
    const auto add = [] (V a, V b) noexcept { return vaddq_f32 (a, b); };
    const auto sub = [] (V a, V b) noexcept { return vsubq_f32 (a, b); };
    const auto mul = [] (V a, V b) noexcept { return vmulq_f32 (a, b); };
    const auto store = [] (float* p, V v) noexcept { vst1q_f32 (p, v); };
 #endif

    if (stages <= 0 || stages > kMaxAllpassChainStages)
    {
        allpassChainsSkewed4Plain (x, y, length, state, k, stages, rowStride);
        return;
    }

    // The four chains' states side by side, one lane each.
    V x1[kMaxAllpassChainStages], y1[kMaxAllpassChainStages], pipe[kMaxAllpassChainStages];
    for (int i = 0; i < stages; ++i)
    {
        x1[i] = lanes (state[0][i].x1, state[1][i].x1, state[2][i].x1, state[3][i].x1);
        y1[i] = lanes (state[0][i].y1, state[1][i].y1, state[2][i].y1, state[3][i].y1);
    }

    const float* k0 = k[0];
    const float* k1 = k[1];
    const float* k2 = k[2];
    const float* k3 = k[3];
    const int last = stages - 1;

    // Lanes that share a coefficient row (as the disperser's two channels do)
    // take one load per row.
 #if ZUNK_CHAINS_SSE2
    const auto pairOfRows = [] (float a, float b) noexcept
    {
        const V t = _mm_unpacklo_ps (_mm_set_ss (a), _mm_set_ss (b));
        return _mm_shuffle_ps (t, t, _MM_SHUFFLE (1, 1, 0, 0));
    };
 #else
    const auto pairOfRows = [] (float a, float b) noexcept { return vcombine_f32 (vdup_n_f32 (a), vdup_n_f32 (b)); };
 #endif
    const bool paired = k0 == k1 && k2 == k3;
    const auto coefficients = [&] (int at) noexcept
    {
        return paired ? pairOfRows (k0[at], k2[at]) : lanes (k0[at], k1[at], k2[at], k3[at]);
    };

    for (int t = 0; t < length + last; ++t)
    {
        const int lo = std::max (0, t - length + 1);

        for (int i = std::min (last, t); i >= std::max (lo, 1); --i)
        {
            const int at = (t - i) * rowStride + i;
            const V in = pipe[i - 1];
            const V out = add (mul (coefficients (at), sub (in, y1[i])), x1[i]);
            x1[i] = in;
            y1[i] = out;
            pipe[i] = out;
        }

        if (lo == 0)
        {
            const int at = t * rowStride;
            const V in = lanes (x[0][t], x[1][t], x[2][t], x[3][t]);
            const V out = add (mul (coefficients (at), sub (in, y1[0])), x1[0]);
            x1[0] = in;
            y1[0] = out;
            pipe[0] = out;
        }

        if (t >= last)
        {
            float outs[4];
            store (outs, pipe[last]);
            for (int c = 0; c < 4; ++c)
                y[c][t - last] = outs[c];
        }
    }

    for (int i = 0; i < stages; ++i)
    {
        float a[4], b[4];
        store (a, x1[i]);
        store (b, y1[i]);
        for (int c = 0; c < 4; ++c)
            state[c][i] = { a[c], b[c] };
    }
#else
    allpassChainsSkewed4Plain (x, y, length, state, k, stages, rowStride);
#endif
}
} // namespace shared::simd
