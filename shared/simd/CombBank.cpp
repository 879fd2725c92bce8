#include "shared/simd/CombBank.h"

#include "shared/simd/CombKernels.h"

#include <algorithm>

namespace shared::simd
{
using detail::RunFrom;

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
using namespace detail;

// The eight combs over the run, four samples at a time.
template <bool undenormalise>
void eightCombs (const float* const* reads, float* const* writes, const float* input, const float* damp,
                 const float* oneMinusDamp, const float* feedback, float* last, std::size_t count) noexcept
{
    V lo = load (last), hi = load (last + 4);
    std::size_t i = 0;

    for (; i + 4 <= count; i += 4)
    {
        V a[4], b[4], x[4], d[4], omd[4], fb[4];
        loadCombReads (reads, i, a, b);
        splatFour (input, i, x);
        splatFour (damp, i, d);
        splatFour (oneMinusDamp, i, omd);
        splatFour (feedback, i, fb);
        fourSamplesOfCombs<undenormalise> (a, b, writes, i, x, d, omd, fb, lo, hi);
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

namespace
{
// The sum of a run's comb reads, from +0 in comb order.
void sumOfReads (const float* const* reads, float* output, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
    {
        float sum = 0.0f;
        for (std::size_t j = 0; j < kCombBankSize; ++j)
            sum = sum + reads[j][i];
        output[i] = sum;
    }
}
} // namespace

void reverbRunPlain (float* samples, const ReverbRunLines& lines, const ReverbRunRamps& ramps, std::size_t count,
                     bool undenormalise) noexcept
{
    constexpr std::size_t maxRun = 256;
    for (std::size_t start = 0; start < count; start += maxRun)
    {
        const auto n = std::min (maxRun, count - start);
        const RunFrom run (lines, ramps, start);
        const auto& r = run.ramps;

        // Steady ramps spelt out per sample.
        float damp[maxRun], oneMinusDamp[maxRun], feedback[maxRun], wet[maxRun], dry[maxRun];
        const auto each = [&] (const float* v, float* spelt) noexcept
        {
            if (! r.steady)
                return v;
            std::fill (spelt, spelt + n, v[0]);
            return (const float*) spelt;
        };
        const float* const d = each (r.damp, damp);
        const float* const omd = each (r.oneMinusDamp, oneMinusDamp);
        const float* const fb = each (r.feedback, feedback);
        const float* const w = each (r.wet, wet);
        const float* const dr = each (r.dry, dry);

        float output[maxRun];
        sumOfReads (run.lines.combReads, output, n);
        dampedCombBankPlain (run.lines.combReads, run.lines.combWrites, r.input, d, omd, fb, lines.combLast, n,
                             undenormalise);
        allPassSeriesPlain (output, run.lines.allPassDelayed, run.lines.allPassOut, n, undenormalise);
        for (std::size_t i = 0; i < n; ++i)
        {
            const float x = samples[start + i];
            const float mixed = output[i] * w[i] + x * dr[i];
            samples[start + i] = r.mixOver ? x * r.overDry + mixed : mixed;
        }
    }
}

namespace
{
// The vectors a kernel did, then the plain loop for the rest.
using VectorPart = std::size_t (*) (float*, const ReverbRunLines&, const ReverbRunRamps&, std::size_t, bool) noexcept;

template <VectorPart vectors>
void runWith (float* samples, const ReverbRunLines& lines, const ReverbRunRamps& ramps, std::size_t count,
              bool undenormalise) noexcept
{
    const std::size_t i = vectors (samples, lines, ramps, count, undenormalise);
    if (i < count)
    {
        const RunFrom tail (lines, ramps, i);
        reverbRunPlain (samples + i, tail.lines, tail.ramps, count - i, undenormalise);
    }
}

std::size_t baselineVectors (float* samples, const ReverbRunLines& lines, const ReverbRunRamps& ramps,
                             std::size_t count, bool undenormalise) noexcept
{
#if ZUNK_COMBS_SSE2 || ZUNK_COMBS_NEON
    return detail::reverbRunFours (samples, lines, ramps, count, undenormalise);
#else
    (void) samples, (void) lines, (void) ramps, (void) count, (void) undenormalise;
    return 0;
#endif
}
} // namespace

std::vector<ReverbRunVariant> reverbRunVariants()
{
#if ZUNK_COMBS_SSE2
    std::vector<ReverbRunVariant> variants { { "sse2", &runWith<&baselineVectors> } };
    if (detail::wideReverbAvailable())
        variants.push_back ({ "avx512", &runWith<&detail::reverbRunVectorsWide> });
    return variants;
#elif ZUNK_COMBS_NEON
    return { { "neon", &runWith<&baselineVectors> } };
#else
    return { { "plain", &runWith<&baselineVectors> } };
#endif
}

void reverbRun (float* samples, const ReverbRunLines& lines, const ReverbRunRamps& ramps, std::size_t count,
                bool undenormalise) noexcept
{
    // Whether this processor takes the AVX-512 build, asked once.
#if ZUNK_COMBS_SSE2
    static const bool wide = detail::wideReverbAvailable();
    if (wide)
    {
        runWith<&detail::reverbRunVectorsWide> (samples, lines, ramps, count, undenormalise);
        return;
    }
#endif
    runWith<&baselineVectors> (samples, lines, ramps, count, undenormalise);
}
} // namespace shared::simd
