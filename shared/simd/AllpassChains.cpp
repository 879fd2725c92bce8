/*
 * Computes coefficients for chains of first-order all-pass sections and runs audio through those
 * chains. Frequencies are clamped and turned into coefficients, stored as one row per sample with
 * the stages side by side, and the filters read the row of the sample a stage is working on. The
 * vector filters are skewed in time: within one step neighbouring stages work on neighbouring
 * samples, so no stage waits for a result of that same step. Plain versions do the arithmetic one
 * value at a time and also serve as fallbacks. Filter history lives in the caller's state arrays,
 * so consecutive blocks continue one another. Function pointers set during static initialisation
 * select the widest kernel the processor offers.
 */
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
 // MSVC does not define __SSE2__ for x64, hence the second test. Where neither macro is defined,
 // #if reads both as 0 and the plain loops are built.
 #define ZUNK_CHAINS_SSE2 1
#endif

namespace shared::simd
{
namespace
{
// Returns (tan theta - 1) / (tan theta + 1), built from Taylor sums of sine and cosine, so the
// pole of the tangent at pi/2 never appears. theta is half the angular frequency per sample at
// which the section turns the phase by 90 degrees. Near 0 the result approaches -1, at pi/4 sine
// equals cosine and it is 0, and towards pi/2 it approaches 1.
inline float coefficientForAngle (float theta) noexcept
{
    const float t2 = theta * theta;
    const float s = theta * (1.0f + t2 * (-1.6666667e-1f + t2 * (8.3333333e-3f + t2 * (-1.9841270e-4f + t2 * (2.7557319e-6f + t2 * (-2.5052108e-8f + t2 * 1.6059044e-10f))))));
    const float c = 1.0f + t2 * (-0.5f + t2 * (4.1666667e-2f + t2 * (-1.3888889e-3f + t2 * (2.4801587e-5f + t2 * (-2.7557319e-7f + t2 * (2.0876757e-9f + t2 * -1.1470746e-11f))))));
    // With the 1 taken off below, this is (s - c) / (s + c). The divisor reaches zero at 3 pi/4,
    // so theta has to stay below that; the clamp to maxHz is what bounds it.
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
        // A centre of 70 Hz with a stage gain of 0.25 gives 17.5 Hz, which is raised to 25. A NaN
        // fails both comparisons and passes through.
        f = f < 25.0f ? 25.0f : (maxHz < f ? maxHz : f);
        // With maxHz at 25 or more this second clamp changes nothing, because f already lies
        // within 25..maxHz.
        const float fp = f < 20.0f ? 20.0f : (maxHz < f ? maxHz : f);
        // For the 90 degree point to fall on fp, radiansPerHz must be pi divided by the sample
        // rate. At 48000 Hz, an fp of 12000 then gives pi/4 and a coefficient of 0.
        k[i] = coefficientForAngle (fp * radiansPerHz);
    }
}

void allpassChainCoefficientRowsPlain (const float* centres, int samples, const float* stageGain, int stages,
                                       float maxHz, float radiansPerHz, float* k) noexcept
{
    for (int j = 0; j < samples; ++j)
        allpassChainCoefficientsPlain (centres[j], stageGain, stages, maxHz, radiansPerHz, k + j * stages);
}

// Takes finished frequencies instead of a centre and gains. hz and k may be the same array, since
// element i is read before it is written.
void allpassCoefficientsForHzPlain (const float* hz, int count, float maxHz, float radiansPerHz, float* k) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        float f = hz[i];
        f = f < 25.0f ? 25.0f : (maxHz < f ? maxHz : f);
        const float fp = f < 20.0f ? 20.0f : (maxHz < f ? maxHz : f);
        k[i] = coefficientForAngle (fp * radiansPerHz);
    }
}

namespace
{
// Exists on every platform, so the selection below always has something to fall back on when
// neither wider kernel is available.
void allpassChainCoefficientsFourLanes (float centre, const float* stageGain, int count, float maxHz, float radiansPerHz,
                                        float* k) noexcept
{
#if ZUNK_LANE_OPS4
    detail::ChainCoefficientKernel<detail::Ops4>::run (centre, stageGain, count, maxHz, radiansPerHz, k);
#else
    allpassChainCoefficientsPlain (centre, stageGain, count, maxHz, radiansPerHz, k);
#endif
}

void allpassCoefficientsForHzFourLanes (const float* hz, int count, float maxHz, float radiansPerHz, float* k) noexcept
{
#if ZUNK_LANE_OPS4
    detail::ChainCoefficientKernel<detail::Ops4>::runForHz (hz, count, maxHz, radiansPerHz, k);
#else
    allpassCoefficientsForHzPlain (hz, count, maxHz, radiansPerHz, k);
#endif
}

using CoefficientRun = void (*) (float, const float*, int, float, float, float*) noexcept;
using CoefficientsForHzRun = void (*) (const float*, int, float, float, float*) noexcept;

// The widest kernel this processor runs, chosen once when the library loads.
CoefficientRun pickCoefficientRun() noexcept
{
    // The first test that passes wins, so the tests must run from the widest kernel to the
    // narrowest.
    if (detail::sixteenLanesAvailable())
        return &detail::allpassChainCoefficientsSixteenLanes;
    if (detail::eightLanesAvailable())
        return &detail::allpassChainCoefficientsEightLanes;
    return &allpassChainCoefficientsFourLanes;
}

CoefficientsForHzRun pickCoefficientsForHzRun() noexcept
{
    if (detail::sixteenLanesAvailable())
        return &detail::allpassCoefficientsForHzSixteenLanes;
    if (detail::eightLanesAvailable())
        return &detail::allpassCoefficientsForHzEightLanes;
    return &allpassCoefficientsForHzFourLanes;
}

// Filled during static initialisation, so the functions that call through these pointers must not
// be used from another file's static initialisers, which may run earlier.
const CoefficientRun bestCoefficientRun = pickCoefficientRun();
const CoefficientsForHzRun bestCoefficientsForHzRun = pickCoefficientsForHzRun();
} // namespace

void allpassChainCoefficients (float centre, const float* stageGain, int count, float maxHz, float radiansPerHz,
                               float* k) noexcept
{
    bestCoefficientRun (centre, stageGain, count, maxHz, radiansPerHz, k);
}

void allpassCoefficientsForHz (const float* hz, int count, float maxHz, float radiansPerHz, float* k) noexcept
{
    bestCoefficientsForHzRun (hz, count, maxHz, radiansPerHz, k);
}

// The frequencies are one rounded product each, as the one-row kernels form
// them; their coefficients then follow over the whole run at once.
void allpassChainCoefficientRows (const float* centres, int samples, const float* stageGain, int stages, float maxHz,
                                  float radiansPerHz, float* k) noexcept
{
    // Both counts are tested, because two negative ones would multiply to a positive length below.
    if (samples <= 0 || stages <= 0)
        return;
    for (int j = 0; j < samples; ++j)
    {
        const float c = centres[j];
        float* row = k + j * stages;
        for (int i = 0; i < stages; ++i)
            row[i] = c * stageGain[i];
    }
    // Works in place: k holds the frequencies on entry and the coefficients on return. Every
    // kernel the pointer can select must therefore accept hz equal to k.
    allpassCoefficientsForHz (k, samples * stages, maxHz, radiansPerHz, k);
}

// Writes the rows of two centres interleaved: stage i of sample j has its value for centresA at
// k[2 * (j * stages + i)] and the one for centresB right after it. That is the layout
// allpassChainsSharedRows reads when pairs is true, and k needs room for 2 * samples * stages
// values.
void allpassChainCoefficientRowPairs (const float* centresA, const float* centresB, int samples, const float* stageGain,
                                      int stages, float maxHz, float radiansPerHz, float* k) noexcept
{
    if (samples <= 0 || stages <= 0)
        return;
    for (int j = 0; j < samples; ++j)
    {
        const float a = centresA[j], b = centresB[j];
        float* row = k + 2 * j * stages;
        // Declared outside the platform blocks so that the scalar loop finishes what the vector
        // loop leaves. With 42 stages the vector loop covers 40 and the scalar loop the last 2;
        // without vector code the scalar loop does them all.
        int i = 0;
#if ZUNK_CHAINS_SSE2
        for (; i + 4 <= stages; i += 4)
        {
            const __m128 g = _mm_loadu_ps (stageGain + i);
            const __m128 pa = _mm_mul_ps (_mm_set1_ps (a), g);
            const __m128 pb = _mm_mul_ps (_mm_set1_ps (b), g);
            // The low halves interleave to a0 b0 a1 b1 and the high halves to a2 b2 a3 b3, so four
            // stages fill eight consecutive slots.
            _mm_storeu_ps (row + 2 * i, _mm_unpacklo_ps (pa, pb));
            _mm_storeu_ps (row + 2 * i + 4, _mm_unpackhi_ps (pa, pb));
        }
#elif ZUNK_CHAINS_NEON
        for (; i + 4 <= stages; i += 4)
        {
            const float32x4_t g = vld1q_f32 (stageGain + i);
            float32x4x2_t ab;
            ab.val[0] = vmulq_f32 (vdupq_n_f32 (a), g);
            ab.val[1] = vmulq_f32 (vdupq_n_f32 (b), g);
            vst2q_f32 (row + 2 * i, ab);
        }
#endif
        for (; i < stages; ++i)
        {
            row[2 * i] = a * stageGain[i];
            row[2 * i + 1] = b * stageGain[i];
        }
    }
    allpassCoefficientsForHz (k, 2 * samples * stages, maxHz, radiansPerHz, k);
}

void allpassChainCoefficientRowPairsPlain (const float* centresA, const float* centresB, int samples,
                                           const float* stageGain, int stages, float maxHz, float radiansPerHz,
                                           float* k) noexcept
{
    for (int j = 0; j < samples; ++j)
        for (int i = 0; i < stages; ++i)
        {
            // A count of 1 lets the one-row routine write a single slot, which is how the
            // interleaved layout is reached without a second copy of the formula.
            allpassChainCoefficientsPlain (centresA[j], stageGain + i, 1, maxHz, radiansPerHz, k + 2 * (j * stages + i));
            allpassChainCoefficientsPlain (centresB[j], stageGain + i, 1, maxHz, radiansPerHz, k + 2 * (j * stages + i) + 1);
        }
}

std::vector<AllpassCoefficientVariant> allpassChainCoefficientVariants()
{
    std::vector<AllpassCoefficientVariant> variants;
#if ZUNK_LANE_OPS4
    variants.push_back ({ "four lanes", &allpassChainCoefficientsFourLanes, &allpassCoefficientsForHzFourLanes });
#endif
    if (detail::eightLanesAvailable())
        variants.push_back ({ "avx2", &detail::allpassChainCoefficientsEightLanes, &detail::allpassCoefficientsForHzEightLanes });
    if (detail::sixteenLanesAvailable())
        variants.push_back ({ "avx512", &detail::allpassChainCoefficientsSixteenLanes, &detail::allpassCoefficientsForHzSixteenLanes });
    return variants;
}

// Runs one chain with stage i working on sample t - i during step t. With 3 stages and 4 samples
// there are 6 steps: step 0 runs stage 0 alone, step 2 runs stages 2, 1 and 0 on samples 0, 1 and
// 2 and delivers y[0], and step 5 runs stage 2 alone on sample 3. Each stage still sees its
// samples in order, so the skew changes when a value is computed, not what it is computed from.
void allpassChainSkewed (const float* x, float* y, int length, FirstOrderAllpassState* st, const float* k,
                         int stages, int rowStride) noexcept
{
    if (stages <= 0)
    {
        std::copy (x, x + length, y);
        return;
    }

    // Needs no initial values: stage i first runs at step i, and stage i - 1 has written its slot
    // one step earlier. stages must not exceed the array's size.
    float pipe[kMaxAllpassChainStages]; // latest output of each stage
    const int last = stages - 1;

    for (int t = 0; t < length + last; ++t)
    {
        // Stages below lo have already taken the last sample. From step length onwards stage 0
        // drops out first, then stage 1, and so on.
        const int lo = std::max (0, t - length + 1);

        // Descending, so each stage reads its predecessor's previous output.
        for (int i = std::min (last, t); i >= std::max (lo, 1); --i)
        {
            const float in = pipe[i - 1];
            // The row belongs to the sample this stage is on, t - i, not to the step.
            const float out = k[(t - i) * rowStride + i] * (in - st[i].y1) + st[i].x1;
            st[i].x1 = in;
            st[i].y1 = out;
            pipe[i] = out;
        }

        // Stage 0 is kept apart because its input comes from x. It runs last, after stage 1 has
        // read the previous pipe[0].
        if (lo == 0)
        {
            const float in = x[t];
            const float out = k[t * rowStride] * (in - st[0].y1) + st[0].x1;
            st[0].x1 = in;
            st[0].y1 = out;
            pipe[0] = out;
        }

        // The last stage lags the input by last samples, so its first output appears at step last.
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

#if ZUNK_CHAINS_SSE2 || ZUNK_CHAINS_NEON
namespace
{
 #if ZUNK_CHAINS_SSE2
using V4 = __m128;
inline V4 lanes4 (float a, float b, float c, float d) noexcept { return _mm_setr_ps (a, b, c, d); }
// The filters use a separate multiply and add. A fused operation would round once instead of twice
// and could change the last bit.
inline V4 add4 (V4 a, V4 b) noexcept { return _mm_add_ps (a, b); }
inline V4 sub4 (V4 a, V4 b) noexcept { return _mm_sub_ps (a, b); }
inline V4 mul4 (V4 a, V4 b) noexcept { return _mm_mul_ps (a, b); }
inline void store4 (float* p, V4 v) noexcept { _mm_storeu_ps (p, v); }
// p[0] in every lane.
inline V4 loadShared4 (const float* p) noexcept { return _mm_load1_ps (p); }
// p[0] in lanes 0 and 1, p[1] in lanes 2 and 3.
inline V4 loadPair4 (const float* p) noexcept
{
    // Loads exactly two floats, so it never reads beyond the pair, and it has no alignment
    // requirement. Interleaving the result with itself then gives a a b b.
    const V4 ab = _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (p)));
    return _mm_unpacklo_ps (ab, ab);
}
// a in lanes 0 and 1, b in lanes 2 and 3.
inline V4 twoAndTwo4 (float a, float b) noexcept
{
    const V4 ab = _mm_unpacklo_ps (_mm_set_ss (a), _mm_set_ss (b));
    return _mm_unpacklo_ps (ab, ab);
}
// Lanes 0 and 1 of a, then lanes 0 and 1 of b.
inline V4 lowHalves4 (V4 a, V4 b) noexcept { return _mm_movelh_ps (a, b); }
 #else
using V4 = float32x4_t;
inline V4 lanes4 (float a, float b, float c, float d) noexcept
{
    const float v[4] = { a, b, c, d };
    return vld1q_f32 (v);
}
inline V4 add4 (V4 a, V4 b) noexcept { return vaddq_f32 (a, b); }
inline V4 sub4 (V4 a, V4 b) noexcept { return vsubq_f32 (a, b); }
inline V4 mul4 (V4 a, V4 b) noexcept { return vmulq_f32 (a, b); }
inline void store4 (float* p, V4 v) noexcept { vst1q_f32 (p, v); }
inline V4 loadShared4 (const float* p) noexcept { return vld1q_dup_f32 (p); }
inline V4 loadPair4 (const float* p) noexcept
{
    const float32x2_t ab = vld1_f32 (p);
    return vcombine_f32 (vdup_lane_f32 (ab, 0), vdup_lane_f32 (ab, 1));
}
inline V4 twoAndTwo4 (float a, float b) noexcept { return vcombine_f32 (vdup_n_f32 (a), vdup_n_f32 (b)); }
inline V4 lowHalves4 (V4 a, V4 b) noexcept { return vcombine_f32 (vget_low_f32 (a), vget_low_f32 (b)); }
 #endif

// The four chains skewed, one per lane; stage i's coefficient at sample j is
// coefficients (j * rowStride + i * stageStride). 0 < stages <= the most.
template <typename Coefficients>
void skewedFour (const float* const* x, float* const* y, int length, FirstOrderAllpassState* const* state, int stages,
                 int rowStride, int stageStride, Coefficients coefficients) noexcept
{
    // The four chains' states side by side, one lane each. A stage's latest
    // output is its y1, so the stage after it reads its input from there.
    V4 x1[kMaxAllpassChainStages], y1[kMaxAllpassChainStages];
    // Turns the per-chain states into one register per stage. The caller's arrays stay untouched
    // until the loop at the end writes them back.
    for (int i = 0; i < stages; ++i)
    {
        x1[i] = lanes4 (state[0][i].x1, state[1][i].x1, state[2][i].x1, state[3][i].x1);
        y1[i] = lanes4 (state[0][i].y1, state[1][i].y1, state[2][i].y1, state[3][i].y1);
    }

    const int last = stages - 1;
    // Moving down one stage also moves on one sample, so the index gains a row and loses a stage.
    // For paired rows of 42 stages that is 84 - 2 = 82.
    const int step = rowStride - stageStride;

    for (int t = 0; t < length + last; ++t)
    {
        const int lo = std::max (0, t - length + 1);
        const int top = std::min (last, t);

        // Descending, so each stage reads its predecessor's previous output.
        int at = (t - top) * rowStride + top * stageStride;
        // y1[i - 1] still holds the previous step's output here, which is the input this stage
        // needs. An ascending loop would overwrite it first and feed the stage a value one sample
        // too new.
        for (int i = top; i >= std::max (lo, 1); --i, at += step)
        {
            const V4 in = y1[i - 1];
            const V4 out = add4 (mul4 (coefficients (at), sub4 (in, y1[i])), x1[i]);
            x1[i] = in;
            y1[i] = out;
        }

        if (lo == 0)
        {
            const V4 in = lanes4 (x[0][t], x[1][t], x[2][t], x[3][t]);
            const V4 out = add4 (mul4 (coefficients (t * rowStride), sub4 (in, y1[0])), x1[0]);
            x1[0] = in;
            y1[0] = out;
        }

        if (t >= last)
        {
            float outs[4];
            store4 (outs, y1[last]);
            for (int c = 0; c < 4; ++c)
                y[c][t - last] = outs[c];
        }
    }

    // By now every stage has taken the last sample, so x1 and y1 are the states the next block
    // starts from.
    for (int i = 0; i < stages; ++i)
    {
        float a[4], b[4];
        store4 (a, x1[i]);
        store4 (b, y1[i]);
        for (int c = 0; c < 4; ++c)
            state[c][i] = { a[c], b[c] };
    }
}
} // namespace
#endif

void allpassChainsSkewed4 (const float* const* x, float* const* y, int length, FirstOrderAllpassState* const* state,
                           const float* const* k, int stages, int rowStride) noexcept
{
#if ZUNK_CHAINS_SSE2 || ZUNK_CHAINS_NEON
    // Zero stages go to the plain version, which copies input to output; the kernel would
    // otherwise index its registers at -1.
    if (stages <= 0 || stages > kMaxAllpassChainStages)
    {
        allpassChainsSkewed4Plain (x, y, length, state, k, stages, rowStride);
        return;
    }

    const float* k0 = k[0];
    const float* k1 = k[1];
    const float* k2 = k[2];
    const float* k3 = k[3];
    // The chains have separate coefficient arrays, so four loads are gathered into one register
    // for each stage and sample.
    skewedFour (x, y, length, state, stages, rowStride, 1,
                [=] (int at) noexcept { return lanes4 (k0[at], k1[at], k2[at], k3[at]); });
#else
    allpassChainsSkewed4Plain (x, y, length, state, k, stages, rowStride);
#endif
}

// Four chains that share coefficients: one row for all, or with pairs two interleaved rows, the
// first for chains 0 and 1 and the second for chains 2 and 3. With no stages the samples pass
// through unchanged.
void allpassChainsSharedRowsPlain (const float* const* x, float* const* y, int length, FirstOrderAllpassState* const* state,
                                   const float* k, int stages, bool pairs) noexcept
{
    const int perStage = pairs ? 2 : 1;
    for (int c = 0; c < 4; ++c)
    {
        // Starting one float later selects the second value of each pair; perStage then keeps the
        // index on that value.
        const float* kc = k + (pairs && c >= 2 ? 1 : 0);
        for (int j = 0; j < length; ++j)
        {
            float v = x[c][j];
            for (int i = 0; i < stages; ++i)
            {
                auto& st = state[c][i];
                const float out = kc[(j * stages + i) * perStage] * (v - st.y1) + st.x1;
                st.x1 = v;
                st.y1 = out;
                v = out;
            }
            y[c][j] = v;
        }
    }
}

namespace
{
void allpassChainsSharedRowsFourLanes (const float* const* x, float* const* y, int length,
                                       FirstOrderAllpassState* const* state, const float* k, int stages,
                                       bool pairs) noexcept
{
#if ZUNK_CHAINS_SSE2 || ZUNK_CHAINS_NEON
    if (stages <= 0 || stages > kMaxAllpassChainStages)
    {
        allpassChainsSharedRowsPlain (x, y, length, state, k, stages, pairs);
        return;
    }

    // The stride arguments match the layout: a paired row is 2 * stages floats long with 2 per
    // stage. loadPair4 puts the first value in lanes 0 and 1, the same assignment as the plain
    // loop.
    if (pairs)
        skewedFour (x, y, length, state, stages, 2 * stages, 2, [=] (int at) noexcept { return loadPair4 (k + at); });
    else
        skewedFour (x, y, length, state, stages, stages, 1, [=] (int at) noexcept { return loadShared4 (k + at); });
#else
    allpassChainsSharedRowsPlain (x, y, length, state, k, stages, pairs);
#endif
}

// Listed from narrowest to widest, since the selection takes the last entry. One of the three
// platform branches always adds an entry, so back() is valid.
std::vector<AllpassSharedRowsVariant> allSharedRowsVariants()
{
    std::vector<AllpassSharedRowsVariant> variants;
#if ZUNK_CHAINS_SSE2
    variants.push_back ({ "sse2", &allpassChainsSharedRowsFourLanes });
#elif ZUNK_CHAINS_NEON
    variants.push_back ({ "neon", &allpassChainsSharedRowsFourLanes });
#else
    variants.push_back ({ "plain", &allpassChainsSharedRowsFourLanes });
#endif
    if (detail::sixteenLaneChainsAvailable())
        variants.push_back ({ "avx512", &detail::allpassChainsSharedRowsSixteenLanes });
    return variants;
}

// The widest this processor runs, picked once when the library loads.
const auto bestSharedRows = allSharedRowsVariants().back().run;
} // namespace

void allpassChainsSharedRows (const float* const* x, float* const* y, int length, FirstOrderAllpassState* const* state,
                              const float* k, int stages, bool pairs) noexcept
{
    bestSharedRows (x, y, length, state, k, stages, pairs);
}

std::vector<AllpassSharedRowsVariant> allpassChainsSharedRowsVariants()
{
    return allSharedRowsVariants();
}

void allpassChainPairSplitPlain (const float* const* x, float* const* y, int length, FirstOrderAllpassState* const* state,
                                 const float* k, int stages) noexcept
{
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < length; ++j)
        {
            float v = x[c][j];
            for (int i = 0; i < stages; ++i)
            {
                auto& st = state[c][i];
                const float out = k[j * stages + i] * (v - st.y1) + st.x1;
                st.x1 = v;
                st.y1 = out;
                v = out;
            }
            y[c][j] = v;
        }
}

namespace
{
// Runs two channels through one chain by folding the chain in half, so that four lanes are busy.
// With 5 stages, half is 3 and upper is 2: stages 0 to 2 use the lower lanes, stages 3 and 4 the
// upper ones. Stage 3 takes sample 0 at step 3, and the first output leaves at step 4. k points at
// sample 0's row, and this kernel also reads up to half rows before it and half rows after the
// last one, so those must be readable.
void allpassChainPairSplitFourLanes (const float* const* x, float* const* y, int length,
                                     FirstOrderAllpassState* const* state, const float* k, int stages) noexcept
{
#if ZUNK_CHAINS_SSE2 || ZUNK_CHAINS_NEON
    // A single stage leaves no upper half, and y1[upper - 1] would have no row to name. An empty
    // block has no last sample to hold.
    if (stages < 2 || stages > kMaxAllpassChainStages || length <= 0)
    {
        allpassChainPairSplitPlain (x, y, length, state, k, stages);
        return;
    }

    // Row r holds stage r of both channels in lanes 0 and 1 and stage
    // half + r in lanes 2 and 3; with an odd count the last row's upper lanes
    // are a stage of nothing. The upper half works half + r samples behind.
    constexpr int most = (kMaxAllpassChainStages + 1) / 2;
    const int half = (stages + 1) / 2;
    const int upper = stages - half;
    V4 x1[most], y1[most], startX[most], startY[most], endX[most], endY[most];
    for (int r = 0; r < half; ++r)
    {
        const bool real = r < upper;
        const FirstOrderAllpassState u0 = real ? state[0][half + r] : FirstOrderAllpassState {};
        const FirstOrderAllpassState u1 = real ? state[1][half + r] : FirstOrderAllpassState {};
        x1[r] = lanes4 (state[0][r].x1, state[1][r].x1, u0.x1, u1.x1);
        y1[r] = lanes4 (state[0][r].y1, state[1][r].y1, u0.y1, u1.y1);
        // The saved upper states sit in the low lanes because lowHalves4 takes its second argument
        // from there when it puts them back.
        startX[r] = lanes4 (u0.x1, u1.x1, 0.0f, 0.0f);
        startY[r] = lanes4 (u0.y1, u1.y1, 0.0f, 0.0f);
    }

    // Until a row's upper stage reaches its first sample, and after its lower
    // stage has passed its last, those lanes work on nothing (coefficients
    // from the padding rows, inputs held at the last sample): the upper
    // lanes take their starting state back just before their first sample,
    // and the lower lanes' state is kept as it was after their last.
    const int steps = length + stages - 1;
    for (int t = 0; t < steps; ++t)
    {
        const int top = std::min (half - 1, t);
        // A row is finished only when its upper stage has taken the last sample, half steps after
        // its lower stage did. From then on the row is left alone, which preserves the upper state
        // for the write-back.
        const int bottom = std::max (0, t - half - length + 1);
        // Read before the rows advance: this is stage half - 1's output for sample t - half,
        // exactly what stage half needs in this step.
        const V4 lastLower = y1[half - 1];

        const int starting = t - half;
        // Upper stage half + r meets sample 0 at step half + r. The restore must precede the row's
        // update, and it leaves the lower lanes, which are already on real samples, as they are.
        if (starting >= 0 && starting < upper)
        {
            x1[starting] = lowHalves4 (x1[starting], startX[starting]);
            y1[starting] = lowHalves4 (y1[starting], startY[starting]);
        }

        // Descending, so each row reads its predecessor's previous output.
        const float* kLower = k + (t - top) * stages + top;
        // The upper stage is half samples behind and half stages further on, so its coefficient
        // lies half rows back and half columns along. Both pointers then advance by one row less
        // one stage.
        const float* kUpper = kLower - half * stages + half;
        for (int r = top; r >= std::max (bottom, 1); --r, kLower += stages - 1, kUpper += stages - 1)
        {
            const V4 in = y1[r - 1];
            const V4 out = add4 (mul4 (twoAndTwo4 (*kLower, *kUpper), sub4 (in, y1[r])), x1[r]);
            x1[r] = in;
            y1[r] = out;
        }

        if (bottom == 0)
        {
            // Row 0 keeps running for its upper lanes after the input has ended; holding the last
            // index prevents a read beyond x. What the lower lanes compute from it is discarded.
            const int j = std::min (t, length - 1);
            const V4 in = lowHalves4 (lanes4 (x[0][j], x[1][j], 0.0f, 0.0f), lastLower);
            const V4 out = add4 (mul4 (twoAndTwo4 (k[t * stages], k[(t - half) * stages + half]), sub4 (in, y1[0])), x1[0]);
            x1[0] = in;
            y1[0] = out;
        }

        const int ending = t - length + 1;
        // Lower stage r takes the last sample at step length - 1 + r. Its state is copied after
        // that update and before the following steps overwrite it with values that belong to no
        // sample.
        if (ending >= 0 && ending < half)
        {
            endX[ending] = x1[ending];
            endY[ending] = y1[ending];
        }

        if (t >= stages - 1)
        {
            float outs[4];
            // Stage stages - 1 is the upper stage of row upper - 1. With an odd count this is not
            // the last row, whose upper lanes are empty.
            store4 (outs, y1[upper - 1]);
            y[0][t - stages + 1] = outs[2];
            y[1][t - stages + 1] = outs[3];
        }
    }

    for (int r = 0; r < half; ++r)
    {
        float lx[4], ly[4], ux[4], uy[4];
        store4 (lx, endX[r]);
        store4 (ly, endY[r]);
        store4 (ux, x1[r]);
        store4 (uy, y1[r]);
        for (int c = 0; c < 2; ++c)
        {
            state[c][r] = { lx[c], ly[c] };
            // The upper lanes of the extra row in an odd chain have no stage to return to, so they
            // are dropped.
            if (r < upper)
                state[c][half + r] = { ux[2 + c], uy[2 + c] };
        }
    }
#else
    allpassChainPairSplitPlain (x, y, length, state, k, stages);
#endif
}

std::vector<AllpassPairSplitVariant> allPairSplitVariants()
{
    std::vector<AllpassPairSplitVariant> variants;
#if ZUNK_CHAINS_SSE2
    variants.push_back ({ "sse2", &allpassChainPairSplitFourLanes });
#elif ZUNK_CHAINS_NEON
    variants.push_back ({ "neon", &allpassChainPairSplitFourLanes });
#else
    variants.push_back ({ "plain", &allpassChainPairSplitFourLanes });
#endif
    if (detail::sixteenLaneChainsAvailable())
        variants.push_back ({ "avx512", &detail::allpassChainPairSplitSixteenLanes });
    return variants;
}

// Takes the last and therefore widest entry, so a new variant has to be added in order of width.
const auto bestPairSplit = allPairSplitVariants().back().run;
} // namespace

// Callers cannot tell which kernel will run, so they must provide the readable rows around k that
// the four-lane version needs.
void allpassChainPairSplit (const float* const* x, float* const* y, int length, FirstOrderAllpassState* const* state,
                            const float* k, int stages) noexcept
{
    bestPairSplit (x, y, length, state, k, stages);
}

std::vector<AllpassPairSplitVariant> allpassChainPairSplitVariants()
{
    return allPairSplitVariants();
}
} // namespace shared::simd
