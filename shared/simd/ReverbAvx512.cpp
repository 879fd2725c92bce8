// The reverb's fused run kernel built for AVX-512 F and VL (see
// CombKernels.h). The build compiles this file alone with those enabled
// (x86-64 with GCC or Clang); the library calls into it only on processors
// that have both.
#include "shared/simd/CombKernels.h"

#if ZUNK_COMBS_SSE2
 #if defined(__AVX512F__) && defined(__AVX512VL__)
  #include <immintrin.h>
 #endif

namespace shared::simd::detail
{
 #if defined(__AVX512F__) && defined(__AVX512VL__)
namespace
{
// Eight samples at a time, all eight combs in one 256-bit register: one
// operation for the bank where the four-lane kernel needs two, so the adds
// that every step of the combs' recursions waits for no longer queue behind
// twice as many others. Per comb and sample the operations and their order
// are the four-lane kernel's (and the plain twin's).
inline void transpose8 (__m256 (&r)[8]) noexcept
{
    __m256 t[8], u[8];
    for (int j = 0; j < 8; j += 2)
    {
        t[j] = _mm256_unpacklo_ps (r[j], r[j + 1]);
        t[j + 1] = _mm256_unpackhi_ps (r[j], r[j + 1]);
    }
    for (int j = 0; j < 8; j += 4)
    {
        u[j] = _mm256_shuffle_ps (t[j], t[j + 2], _MM_SHUFFLE (1, 0, 1, 0));
        u[j + 1] = _mm256_shuffle_ps (t[j], t[j + 2], _MM_SHUFFLE (3, 2, 3, 2));
        u[j + 2] = _mm256_shuffle_ps (t[j + 1], t[j + 3], _MM_SHUFFLE (1, 0, 1, 0));
        u[j + 3] = _mm256_shuffle_ps (t[j + 1], t[j + 3], _MM_SHUFFLE (3, 2, 3, 2));
    }
    for (int j = 0; j < 4; ++j)
    {
        r[j] = _mm256_permute2f128_ps (u[j], u[j + 4], 0x20);
        r[j + 4] = _mm256_permute2f128_ps (u[j], u[j + 4], 0x31);
    }
}

template <bool undenormalise, bool mixOver, bool steady>
std::size_t reverbRunEights (float* samples, const ReverbRunLines& l, const ReverbRunRamps& r, std::size_t count) noexcept
{
    static_assert (kCombBankSize == 8);
    const __m256 zero = _mm256_setzero_ps(), half = _mm256_set1_ps (0.5f), tenth = _mm256_set1_ps (0.1f);
    const __m256 overDry = _mm256_set1_ps (r.overDry);
    __m256 bank = _mm256_loadu_ps (l.combLast);
    std::size_t i = 0;

    __m256 d = _mm256_set1_ps (r.damp[0]), omd = _mm256_set1_ps (r.oneMinusDamp[0]), fb = _mm256_set1_ps (r.feedback[0]);
    __m256 wet = _mm256_set1_ps (r.wet[0]), dry = _mm256_set1_ps (r.dry[0]);

    for (; i + 8 <= count; i += 8)
    {
        __m256 c[8];
        for (std::size_t j = 0; j < 8; ++j)
            c[j] = _mm256_loadu_ps (l.combReads[j] + i);

        // The sum, from the reads before the combs overwrite them.
        __m256 o = zero;
        for (std::size_t j = 0; j < 8; ++j)
            o = _mm256_add_ps (o, c[j]);

        transpose8 (c);
        for (std::size_t k = 0; k < 8; ++k)
        {
            if constexpr (! steady)
            {
                d = _mm256_set1_ps (r.damp[i + k]);
                omd = _mm256_set1_ps (r.oneMinusDamp[i + k]);
                fb = _mm256_set1_ps (r.feedback[i + k]);
            }
            const __m256 x = _mm256_set1_ps (r.input[i + k]);
            bank = _mm256_add_ps (_mm256_mul_ps (c[k], omd), _mm256_mul_ps (bank, d));
            if constexpr (undenormalise)
                bank = _mm256_sub_ps (_mm256_add_ps (bank, tenth), tenth);
            __m256 w = _mm256_add_ps (x, _mm256_mul_ps (bank, fb));
            if constexpr (undenormalise)
                w = _mm256_sub_ps (_mm256_add_ps (w, tenth), tenth);
            c[k] = w;
        }
        transpose8 (c);
        for (std::size_t j = 0; j < 8; ++j)
            _mm256_storeu_ps (l.combWrites[j] + i, c[j]);

        for (std::size_t k = 0; k < kAllPassSeriesSize; ++k)
        {
            const __m256 delayed = _mm256_loadu_ps (l.allPassDelayed[k] + i);
            __m256 temp = _mm256_add_ps (o, _mm256_mul_ps (delayed, half));
            if constexpr (undenormalise)
                temp = _mm256_sub_ps (_mm256_add_ps (temp, tenth), tenth);
            _mm256_storeu_ps (l.allPassOut[k] + i, temp);
            o = _mm256_sub_ps (delayed, o);
        }

        if constexpr (! steady)
        {
            wet = _mm256_loadu_ps (r.wet + i);
            dry = _mm256_loadu_ps (r.dry + i);
        }
        const __m256 in = _mm256_loadu_ps (samples + i);
        const __m256 mixed = _mm256_add_ps (_mm256_mul_ps (o, wet), _mm256_mul_ps (in, dry));
        _mm256_storeu_ps (samples + i, mixOver ? _mm256_add_ps (_mm256_mul_ps (in, overDry), mixed) : mixed);
    }

    _mm256_storeu_ps (l.combLast, bank);
    return i;
}
} // namespace
 #endif

// Everything the kernels call is taken inline, so no code built here for
// AVX-512 can stand in for a shared function elsewhere. Eights first, then
// the four-lane kernel for a group of four left over.
 #if defined(__GNUC__) || defined(__clang__)
__attribute__ ((flatten))
 #endif
std::size_t reverbRunVectorsWide (float* samples, const ReverbRunLines& lines, const ReverbRunRamps& ramps,
                                  std::size_t count, bool undenormalise) noexcept
{
    std::size_t done = 0;
 #if defined(__AVX512F__) && defined(__AVX512VL__)
    done = withRunSwitches (undenormalise, ramps.mixOver, ramps.steady, [&] (auto u, auto m, auto st) noexcept
    {
        return reverbRunEights<decltype (u)::value, decltype (m)::value, decltype (st)::value> (samples, lines, ramps,
                                                                                               count);
    });
    if (done == count)
        return done;
 #endif
    const RunFrom rest (lines, ramps, done);
    return done + reverbRunFours (samples + done, rest.lines, rest.ramps, count - done, undenormalise);
}

bool wideReverbAvailable() noexcept
{
 #if defined(__AVX512F__) && defined(__AVX512VL__)
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl");
 #else
    // Built without AVX-512 (another compiler): the copy above is the
    // baseline's, and the baseline runs.
    return false;
 #endif
}
} // namespace shared::simd::detail
#endif
