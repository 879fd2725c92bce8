#pragma once

#include "shared/simd/AllpassChains.h"

#include <algorithm>

// The skewed all-pass chains in sixteen lanes, for AllpassChainsAvx512.cpp
// alone (the only file built with AVX-512 enabled that includes this). One
// register holds four consecutive stages of all four chains: lanes 4 l to
// 4 l + 3 of register g are stage 4 g + l of the four chains. At step t stage s still works on
// sample t - s, so a group's stages are independent and a step needs a
// quarter of the four-lane kernel's instructions. Each lane does the plain
// stage's multiply, subtract and add on its own samples in order; lanes
// whose stage has no sample at this step (the first and last steps, and the
// stages past the last of the chain) are left exactly as they were. The two
// chains of allpassChainPairSplit run the same way, eight stages of both per
// register.
// Everything here has internal linkage, so nothing built for AVX-512 can
// stand in for code elsewhere.
#if defined(__AVX512F__) && defined(__AVX512VL__)
 #include <immintrin.h>

namespace shared::simd::detail
{
namespace
{
constexpr int kWideChainGroups = (kMaxAllpassChainStages + 3) / 4;

// Within a stage's four lanes the chains lie in the order 0, 2, 1, 3, so
// that a pair of coefficients (chains 0 and 1 take the first, chains 2 and 3
// the second) fills its lanes as it lies in memory, repeated. Chain c is at
// lane laneOfChain[c] (and the order is its own inverse).
constexpr int laneOfChain[4] = { 0, 2, 1, 3 };

// Four stages' coefficient pairs, at p0..p3, each into its stage's lanes.
inline __m512 pairCoefficients16 (const float* p0, const float* p1, const float* p2, const float* p3) noexcept
{
    const auto pair = [] (const float* p) noexcept { return _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p)); };
    __m512i v = _mm512_broadcastq_epi64 (pair (p0));
    v = _mm512_mask_broadcastq_epi64 (v, 0x0C, pair (p1));
    v = _mm512_mask_broadcastq_epi64 (v, 0x30, pair (p2));
    v = _mm512_mask_broadcastq_epi64 (v, 0xC0, pair (p3));
    return _mm512_castsi512_ps (v);
}

// One coefficient per stage at p0..p3, for all four chains.
inline __m512 sharedCoefficients16 (const float* p0, const float* p1, const float* p2, const float* p3) noexcept
{
    __m512 v = _mm512_set1_ps (*p0);
    v = _mm512_mask_broadcastss_ps (v, 0x00F0, _mm_load_ss (p1));
    v = _mm512_mask_broadcastss_ps (v, 0x0F00, _mm_load_ss (p2));
    v = _mm512_mask_broadcastss_ps (v, 0xF000, _mm_load_ss (p3));
    return v;
}

// The four chains skewed, four stages per register, in `groups` registers
// (so that, with the group loop unrolled, the states stay in registers);
// stage i's coefficients for sample j start at k + j * rowStride +
// i * stageStride, and `fetch` turns four stages' addresses into a register.
// 4 * groups - 3 <= stages <= 4 * groups. `nothing` is where a lane without a
// sample reads its (unused) coefficient.
template <int groups, typename Fetch>
inline void skewedSixteen (const float* const* x, float* const* y, int length, FirstOrderAllpassState* const* state,
                           int stages, int rowStride, int stageStride, const float* k, const float* nothing,
                           Fetch fetch) noexcept
{
    // State of stage 4g + l, chain c, at lane 4 l + laneOfChain[c] of
    // register g; a stage's latest output is its y1, so the stage after it
    // reads its input from there.
    __m512 x1[(std::size_t) groups], y1[(std::size_t) groups];
    {
        alignas (64) float sx[(std::size_t) groups * 16];
        alignas (64) float sy[(std::size_t) groups * 16];
        for (int s = 0; s < 4 * groups; ++s)
            for (int c = 0; c < 4; ++c)
            {
                const bool real = s < stages;
                sx[4 * s + laneOfChain[c]] = real ? state[c][s].x1 : 0.0f;
                sy[4 * s + laneOfChain[c]] = real ? state[c][s].y1 : 0.0f;
            }
        for (int g = 0; g < groups; ++g)
        {
            x1[g] = _mm512_load_ps (sx + 16 * g);
            y1[g] = _mm512_load_ps (sy + 16 * g);
        }
    }

    const int last = stages - 1;
    const int step = rowStride - stageStride;
    // The last stage's four lanes, moved to the bottom for the output.
    const __m512i lastLanes = _mm512_add_epi32 (_mm512_set1_epi32 (4 * (last - 4 * (groups - 1))),
                                                _mm512_setr_epi32 (0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3));

    for (int t = 0; t < length + last; ++t)
    {
        // Stages lo..top have a sample at this step.
        const int lo = std::max (0, t - length + 1);
        const int top = std::min (last, t);

        // Descending, so each group reads its predecessor's previous outputs.
 #pragma GCC unroll 16
        for (int g = groups - 1; g >= 0; --g)
        {
            const int first = 4 * g;
            if (first > top || first + 3 < lo)
                continue;

            const __m512 below = g > 0 ? y1[g > 0 ? g - 1 : 0]
                                       : _mm512_insertf32x4 (_mm512_setzero_ps(),
                                                             lo == 0 ? _mm_setr_ps (x[0][t], x[2][t], x[1][t], x[3][t])
                                                                     : _mm_setzero_ps(),
                                                             3);
            // Stage l's input is stage l - 1's output: the group's own lanes
            // four up, and below the group the top stage of the one before.
            const __m512 in = _mm512_castsi512_ps (
                _mm512_alignr_epi32 (_mm512_castps_si512 (y1[g]), _mm512_castps_si512 (below), 12));
            const int at = (t - first) * rowStride + first * stageStride;

            if (first >= lo && first + 3 <= top)
            {
                const __m512 kv = fetch (k + at, k + at - step, k + at - 2 * step, k + at - 3 * step);
                const __m512 out = _mm512_add_ps (_mm512_mul_ps (kv, _mm512_sub_ps (in, y1[g])), x1[g]);
                x1[g] = in;
                y1[g] = out;
            }
            else
            {
                const float* p[4];
                __mmask16 active = 0;
                for (int l = 0; l < 4; ++l)
                {
                    const bool has = first + l >= lo && first + l <= top;
                    p[l] = has ? k + (at - l * step) : nothing;
                    if (has)
                        active = (__mmask16) (active | (0xFu << (4 * l)));
                }
                const __m512 kv = fetch (p[0], p[1], p[2], p[3]);
                const __m512 out = _mm512_add_ps (_mm512_mul_ps (kv, _mm512_sub_ps (in, y1[g])), x1[g]);
                x1[g] = _mm512_mask_mov_ps (x1[g], active, in);
                y1[g] = _mm512_mask_mov_ps (y1[g], active, out);
            }
        }

        if (t >= last)
        {
            alignas (16) float outs[4];
            _mm_store_ps (outs, _mm512_castps512_ps128 (_mm512_permutexvar_ps (lastLanes, y1[groups - 1])));
            for (int c = 0; c < 4; ++c)
                y[c][t - last] = outs[laneOfChain[c]];
        }
    }

    alignas (64) float sx[(std::size_t) groups * 16];
    alignas (64) float sy[(std::size_t) groups * 16];
    for (int g = 0; g < groups; ++g)
    {
        _mm512_store_ps (sx + 16 * g, x1[g]);
        _mm512_store_ps (sy + 16 * g, y1[g]);
    }
    for (int s = 0; s < stages; ++s)
        for (int c = 0; c < 4; ++c)
            state[c][s] = { sx[4 * s + laneOfChain[c]], sy[4 * s + laneOfChain[c]] };
}

template <typename Fetch>
inline void skewedSixteenAnyCount (const float* const* x, float* const* y, int length,
                                    FirstOrderAllpassState* const* state, int stages, int rowStride, int stageStride,
                                    const float* k, const float* nothing, Fetch fetch) noexcept
{
    static_assert (kWideChainGroups == 11, "one case per register count");
    switch ((stages + 3) / 4)
    {
        case 1: skewedSixteen<1> (x, y, length, state, stages, rowStride, stageStride, k, nothing, fetch); break;
        case 2: skewedSixteen<2> (x, y, length, state, stages, rowStride, stageStride, k, nothing, fetch); break;
        case 3: skewedSixteen<3> (x, y, length, state, stages, rowStride, stageStride, k, nothing, fetch); break;
        case 4: skewedSixteen<4> (x, y, length, state, stages, rowStride, stageStride, k, nothing, fetch); break;
        case 5: skewedSixteen<5> (x, y, length, state, stages, rowStride, stageStride, k, nothing, fetch); break;
        case 6: skewedSixteen<6> (x, y, length, state, stages, rowStride, stageStride, k, nothing, fetch); break;
        case 7: skewedSixteen<7> (x, y, length, state, stages, rowStride, stageStride, k, nothing, fetch); break;
        case 8: skewedSixteen<8> (x, y, length, state, stages, rowStride, stageStride, k, nothing, fetch); break;
        case 9: skewedSixteen<9> (x, y, length, state, stages, rowStride, stageStride, k, nothing, fetch); break;
        case 10: skewedSixteen<10> (x, y, length, state, stages, rowStride, stageStride, k, nothing, fetch); break;
        default: skewedSixteen<11> (x, y, length, state, stages, rowStride, stageStride, k, nothing, fetch); break;
    }
}

// What allpassChainsSharedRows runs on this processor, 0 < stages <= the most.
inline void sharedRowsSixteen (const float* const* x, float* const* y, int length, FirstOrderAllpassState* const* state,
                               const float* k, int stages, bool pairs) noexcept
{
    alignas (16) static const float nothing[2] = { 0.0f, 0.0f };
    if (pairs)
        skewedSixteenAnyCount (x, y, length, state, stages, 2 * stages, 2, k, nothing, &pairCoefficients16);
    else
        skewedSixteenAnyCount (x, y, length, state, stages, stages, 1, k, nothing, &sharedCoefficients16);
}
// Two chains on one array of rows, k[j * stages + i], whole rather than cut
// in halves as the four-lane kernel runs them: lanes 2 l and 2 l + 1 of
// register g are stage 8 g + l of chains 0 and 1, otherwise as skewedSixteen.
// 8 * groups - 7 <= stages <= 8 * groups.
template <int groups>
inline void skewedSixteenPair (const float* const* x, float* const* y, int length, FirstOrderAllpassState* const* state,
                               const float* k, int stages) noexcept
{
    __m512 x1[(std::size_t) groups], y1[(std::size_t) groups];
    {
        alignas (64) float sx[(std::size_t) groups * 16];
        alignas (64) float sy[(std::size_t) groups * 16];
        for (int s = 0; s < 8 * groups; ++s)
            for (int c = 0; c < 2; ++c)
            {
                const bool real = s < stages;
                sx[2 * s + c] = real ? state[c][s].x1 : 0.0f;
                sy[2 * s + c] = real ? state[c][s].y1 : 0.0f;
            }
        for (int g = 0; g < groups; ++g)
        {
            x1[g] = _mm512_load_ps (sx + 16 * g);
            y1[g] = _mm512_load_ps (sy + 16 * g);
        }
    }

    alignas (16) static const float nothing[1] = { 0.0f };
    const int last = stages - 1;
    const int step = stages - 1;
    // The last stage's two lanes, moved to the bottom for the output.
    const __m512i lastLanes = _mm512_add_epi32 (_mm512_set1_epi32 (2 * (last - 8 * (groups - 1))),
                                                _mm512_setr_epi32 (0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1));

    for (int t = 0; t < length + last; ++t)
    {
        const int lo = std::max (0, t - length + 1);
        const int top = std::min (last, t);

 #pragma GCC unroll 8
        for (int g = groups - 1; g >= 0; --g)
        {
            const int first = 8 * g;
            if (first > top || first + 7 < lo)
                continue;

            const __m512 below = g > 0 ? y1[g > 0 ? g - 1 : 0]
                                       : _mm512_insertf32x4 (_mm512_setzero_ps(),
                                                             lo == 0 ? _mm_setr_ps (0.0f, 0.0f, x[0][t], x[1][t])
                                                                     : _mm_setzero_ps(),
                                                             3);
            const __m512 in = _mm512_castsi512_ps (
                _mm512_alignr_epi32 (_mm512_castps_si512 (y1[g]), _mm512_castps_si512 (below), 14));
            const int at = (t - first) * stages + first;

            if (first >= lo && first + 7 <= top)
            {
                __m512 kv = _mm512_set1_ps (k[at]);
                for (int l = 1; l < 8; ++l)
                    kv = _mm512_mask_broadcastss_ps (kv, (__mmask16) (3u << (2 * l)), _mm_load_ss (k + (at - l * step)));
                const __m512 out = _mm512_add_ps (_mm512_mul_ps (kv, _mm512_sub_ps (in, y1[g])), x1[g]);
                x1[g] = in;
                y1[g] = out;
            }
            else
            {
                __mmask16 active = 0;
                __m512 kv = _mm512_setzero_ps();
                for (int l = 0; l < 8; ++l)
                {
                    const bool has = first + l >= lo && first + l <= top;
                    const float* p = has ? k + (at - l * step) : nothing;
                    kv = _mm512_mask_broadcastss_ps (kv, (__mmask16) (3u << (2 * l)), _mm_load_ss (p));
                    if (has)
                        active = (__mmask16) (active | (3u << (2 * l)));
                }
                const __m512 out = _mm512_add_ps (_mm512_mul_ps (kv, _mm512_sub_ps (in, y1[g])), x1[g]);
                x1[g] = _mm512_mask_mov_ps (x1[g], active, in);
                y1[g] = _mm512_mask_mov_ps (y1[g], active, out);
            }
        }

        if (t >= last)
        {
            alignas (16) float outs[4];
            _mm_store_ps (outs, _mm512_castps512_ps128 (_mm512_permutexvar_ps (lastLanes, y1[groups - 1])));
            y[0][t - last] = outs[0];
            y[1][t - last] = outs[1];
        }
    }

    alignas (64) float sx[(std::size_t) groups * 16];
    alignas (64) float sy[(std::size_t) groups * 16];
    for (int g = 0; g < groups; ++g)
    {
        _mm512_store_ps (sx + 16 * g, x1[g]);
        _mm512_store_ps (sy + 16 * g, y1[g]);
    }
    for (int s = 0; s < stages; ++s)
        for (int c = 0; c < 2; ++c)
            state[c][s] = { sx[2 * s + c], sy[2 * s + c] };
}

// What allpassChainPairSplit runs on this processor, 0 < stages <= the most.
inline void pairSplitSixteen (const float* const* x, float* const* y, int length, FirstOrderAllpassState* const* state,
                              const float* k, int stages) noexcept
{
    static_assert (kMaxAllpassChainStages <= 48, "one case per register count");
    switch ((stages + 7) / 8)
    {
        case 1: skewedSixteenPair<1> (x, y, length, state, k, stages); break;
        case 2: skewedSixteenPair<2> (x, y, length, state, k, stages); break;
        case 3: skewedSixteenPair<3> (x, y, length, state, k, stages); break;
        case 4: skewedSixteenPair<4> (x, y, length, state, k, stages); break;
        case 5: skewedSixteenPair<5> (x, y, length, state, k, stages); break;
        default: skewedSixteenPair<6> (x, y, length, state, k, stages); break;
    }
}
} // namespace
} // namespace shared::simd::detail
#endif
