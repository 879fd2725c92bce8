/*
 * Runs a reverb over a block of samples in place: a bank of damped feedback combs in parallel,
 * their sum sent through a series of all-pass steps, then a wet and dry mix. reverbRun picks the
 * AVX-512 or baseline vector kernel, and runWith hands whatever samples that kernel left over to
 * reverbRunPlain. The plain loops are therefore both the tail of a vector build and the whole run
 * where there are no vectors. State crosses from one part to the next through combLast and the
 * delay lines, so the parts must run in sample order.
 */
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
                // Anything far below the float spacing near 0.1 (about 7e-9) is lost in the sum,
                // so 1e-20 comes back as exactly 0. The two statements must stay separate
                // roundings; maths that cancels them would let denormals circulate.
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

// Each sample passes through every stage before the next sample starts. With o = 1 and a delayed
// 0.5, a stage stores 1.25 and hands on -0.5.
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


namespace
{
// The sum of a run's comb reads, from +0 in comb order.
void sumOfReads (const float* const* reads, float* output, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
    {
        // Float addition depends on order, so summing the combs differently could change the last
        // bits.
        float sum = 0.0f;
        for (std::size_t j = 0; j < kCombBankSize; ++j)
            sum = sum + reads[j][i];
        output[i] = sum;
    }
}
} // namespace

// Works in pieces that fit the stack buffers: 600 samples run as 256, 256 and 88.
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
            // Steady ramps are read at v[0] alone; others are used where they lie, without a copy.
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
        // Summed before the bank writes, so the output holds the old reads even if a write line
        // shares their storage.
        sumOfReads (run.lines.combReads, output, n);
        // combLast comes from the unshifted lines because it holds one value per comb, not per
        // sample.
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
        // Lines and ramps move on by the same i as samples, keeping the tail aligned with what the
        // vectors finished.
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
    // Zero samples done makes runWith give the whole run to the plain loop.
    return 0;
#endif
}
} // namespace

std::vector<ReverbRunVariant> reverbRunVariants()
{
#if ZUNK_COMBS_SSE2
    std::vector<ReverbRunVariant> variants { { "sse2", &runWith<&baselineVectors> } };
    // Listed only where the processor can run it, so every returned entry is callable.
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
