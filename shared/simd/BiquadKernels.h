#pragma once

#include "shared/simd/AllpassCascade.h"
#include "shared/simd/Biquad.h"

#if defined(__AVX512F__) && defined(__AVX512VL__)
 #include <immintrin.h>
#endif

// The SSE2 kernels behind Biquad.h's skewed cascades, written once and built
// twice: Biquad.cpp builds them for any x86-64, BiquadAvx512.cpp with AVX-512
// enabled. The same instructions there may use 32 registers instead of 16,
// so a pipeline's coefficients and states all stay in registers instead of
// going to the stack and back on every sample. Only the instructions'
// encoding and the registers change, never an operation, so both builds give
// the same bits. Each including file gets its own copy of everything here
// (internal linkage), so the two builds never stand in for each other.
namespace shared::simd::detail
{
namespace
{
inline void finish (BiquadState& state, float lv1, float lv2) noexcept
{
    snapBiquadState (lv1);
    state.lv1 = lv1;
    snapBiquadState (lv2);
    state.lv2 = lv2;
}

// Longest call the skewed kernels take (their lane masks count in 32 bits).
constexpr std::size_t maxSkewedCount = std::size_t (1) << 29;

#if ZUNK_BIQUAD_SSE2
// snapBiquadState on four lanes at once: a lane not outside (-1e-8, 1e-8)
// (NaN included) becomes +0, the others stay as they are.
inline __m128 snapped (__m128 v) noexcept
{
    const __m128 edge = _mm_set1_ps (1.0e-8f);
    const __m128 keep = _mm_or_ps (_mm_cmplt_ps (v, _mm_sub_ps (_mm_setzero_ps(), edge)), _mm_cmpgt_ps (v, edge));
    return _mm_and_ps (keep, v);
}

// In a skewed cascade section s works on sample t - s at step t, so it is
// active while 0 <= t - s < count. `sectionOfLane` holds each lane's section
// (a huge index for an idle lane); all lanes are tested at once. Counts stay
// far below 2^31 (the callers check), so the differences fit.
#if defined(__AVX512F__) && defined(__AVX512VL__)
// With AVX-512 a mask register holds the lanes: one unsigned comparison
// (a negative difference is a huge unsigned one) and masked moves, where
// SSE2 needs four instructions for the mask and three for each move.
using LaneMask = __mmask8;

inline LaneMask activeLanes (int t, __m128i sectionOfLane, __m128i count) noexcept
{
    return _mm_cmplt_epu32_mask (_mm_sub_epi32 (_mm_set1_epi32 (t), sectionOfLane), count);
}

// `updated` on the lanes `m` marks, `old` elsewhere.
inline __m128 keepActive (LaneMask m, __m128 updated, __m128 old) noexcept
{
    return _mm_mask_mov_ps (old, m, updated);
}

// Lanes 0 and 1, or 2 and 3.
inline LaneMask lowOrHighPair (bool low) noexcept
{
    return low ? 0x3 : 0xc;
}
#else
using LaneMask = __m128;

inline LaneMask activeLanes (int t, __m128i sectionOfLane, __m128i count) noexcept
{
    const __m128i d = _mm_sub_epi32 (_mm_set1_epi32 (t), sectionOfLane);
    return _mm_castsi128_ps (_mm_andnot_si128 (_mm_cmplt_epi32 (d, _mm_setzero_si128()), _mm_cmplt_epi32 (d, count)));
}

// `updated` on the lanes `m` marks, `old` elsewhere.
inline __m128 keepActive (LaneMask m, __m128 updated, __m128 old) noexcept
{
    return _mm_or_ps (_mm_and_ps (m, updated), _mm_andnot_ps (m, old));
}

// Lanes 0 and 1, or 2 and 3.
inline LaneMask lowOrHighPair (bool low) noexcept
{
    return low ? _mm_castsi128_ps (_mm_setr_epi32 (-1, -1, 0, 0)) : _mm_castsi128_ps (_mm_setr_epi32 (0, 0, -1, -1));
}
#endif

inline __m128i pairSections (std::size_t lo, std::size_t sections) noexcept
{
    constexpr int idle = 1 << 30;
    const int l = lo < sections ? (int) lo : idle, h = lo + 1 < sections ? (int) (lo + 1) : idle;
    return _mm_setr_epi32 (l, l, h, h);
}


// Biquad sections in pairs for the skewed kernels: one register per pair,
// lanes 0 and 1 the two channels of section 2p, lanes 2 and 3 those of
// section 2p + 1; an odd count leaves the last pair's high half idle (zero
// coefficients and states). firstSection is the pipeline position of
// section 0, which the activity masks count from.
template <std::size_t sections>
struct BiquadPairs
{
    static constexpr std::size_t pairs = (sections + 1) / 2;
    __m128 b0[pairs], b1[pairs], b2[pairs], a1[pairs], a2[pairs], lv1[pairs], lv2[pairs], out[pairs];
    __m128i sectionLanes[pairs];

    BiquadPairs (const BiquadCoefficients* c, const BiquadState* state0, const BiquadState* state1,
                 std::size_t firstSection) noexcept
    {
        const auto lanes = [] (float lo, float hi) noexcept { return _mm_setr_ps (lo, lo, hi, hi); };
        const BiquadCoefficients idle { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };

        for (std::size_t p = 0; p < pairs; ++p)
        {
            const auto& lo = c[2 * p];
            const bool hasHi = 2 * p + 1 < sections;
            const auto& hi = hasHi ? c[2 * p + 1] : idle;
            b0[p] = lanes (lo.b0, hi.b0);
            b1[p] = lanes (lo.b1, hi.b1);
            b2[p] = lanes (lo.b2, hi.b2);
            a1[p] = lanes (lo.a1, hi.a1);
            a2[p] = lanes (lo.a2, hi.a2);
            lv1[p] = _mm_setr_ps (state0[2 * p].lv1, state1[2 * p].lv1, hasHi ? state0[2 * p + 1].lv1 : 0.0f,
                                  hasHi ? state1[2 * p + 1].lv1 : 0.0f);
            lv2[p] = _mm_setr_ps (state0[2 * p].lv2, state1[2 * p].lv2, hasHi ? state0[2 * p + 1].lv2 : 0.0f,
                                  hasHi ? state1[2 * p + 1].lv2 : 0.0f);
            out[p] = _mm_setzero_ps();
            sectionLanes[p] = pairSections (firstSection + 2 * p, firstSection + sections);
        }
    }

    // One step of every pair on inputs in[p]; a masked step keeps the
    // states of the sections outside their samples at step t.
    void step (const __m128* in, bool masked, int t, __m128i count) noexcept
    {
        for (std::size_t p = 0; p < pairs; ++p)
        {
            const __m128 o = _mm_add_ps (_mm_mul_ps (in[p], b0[p]), lv1[p]);
            const __m128 n1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (in[p], b1[p]), _mm_mul_ps (o, a1[p])), lv2[p]);
            const __m128 n2 = _mm_sub_ps (_mm_mul_ps (in[p], b2[p]), _mm_mul_ps (o, a2[p]));

            if (masked)
            {
                const auto m = activeLanes (t, sectionLanes[p], count);
                lv1[p] = keepActive (m, n1, lv1[p]);
                lv2[p] = keepActive (m, n2, lv2[p]);
            }
            else
            {
                lv1[p] = n1;
                lv2[p] = n2;
            }
            out[p] = o;
        }
    }

    // The last section's output in lanes 0 and 1: the high half of the last
    // pair, or its low half when the count is odd.
    __m128 lastOutput() const noexcept
    {
        return sections % 2 == 0 ? _mm_movehl_ps (out[pairs - 1], out[pairs - 1]) : out[pairs - 1];
    }

    void store (BiquadState* state0, BiquadState* state1) const noexcept
    {
        // The end-of-call snap of every state, four lanes at a time.
        for (std::size_t p = 0; p < pairs; ++p)
        {
            alignas (16) float v1[4], v2[4];
            _mm_store_ps (v1, snapped (lv1[p]));
            _mm_store_ps (v2, snapped (lv2[p]));
            state0[2 * p] = { v1[0], v2[0] };
            state1[2 * p] = { v1[1], v2[1] };
            if (2 * p + 1 < sections)
            {
                state0[2 * p + 1] = { v1[2], v2[2] };
                state1[2 * p + 1] = { v1[3], v2[3] };
            }
        }
    }
};

// One section on two channels, in place (biquadStereo).
inline void stereoSection (float* ch0, float* ch1, std::size_t count, const BiquadCoefficients& c,
                    BiquadState& state0, BiquadState& state1) noexcept
{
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
    _mm_store_ps (s1, snapped (lv1));
    _mm_store_ps (s2, snapped (lv2));
    state0 = { s1[0], s2[0] };
    state1 = { s1[1], s2[1] };
}

// Sections in pairs, one pair per register: lanes 0 and 1 carry the two
// channels of section 2p, lanes 2 and 3 those of section 2p + 1. The cascade
// runs skewed: at step t section s works on sample t - s, taking what section
// s - 1 produced at step t - 1, so every section of a step is independent and
// the register is full. A section outside its samples (the first and last
// steps) keeps its states unchanged. Each section still does exactly the
// plain code's operations on exactly its samples in order.
template <std::size_t sections>
void cascadeStereo (float* ch0, float* ch1, std::size_t count, const BiquadCoefficients* c,
                    BiquadState* state0, BiquadState* state1) noexcept
{
    static_assert (sections >= 2);
    using Pairs = BiquadPairs<sections>;
    constexpr std::size_t pairs = Pairs::pairs;
    constexpr std::size_t delay = sections - 1;

    Pairs bq (c, state0, state1, 0);
    const __m128i countLanes = _mm_set1_epi32 ((int) count);

    // One step of every pair; masked steps keep inactive sections' states.
    const auto step = [&] (std::size_t t, bool masked) noexcept
    {
        const __m128 x = t < count ? _mm_unpacklo_ps (_mm_load_ss (ch0 + t), _mm_load_ss (ch1 + t)) : _mm_setzero_ps();
        __m128 in[pairs];
        in[0] = _mm_movelh_ps (x, bq.out[0]);
        for (std::size_t p = 1; p < pairs; ++p)
            in[p] = _mm_shuffle_ps (bq.out[p - 1], bq.out[p], _MM_SHUFFLE (1, 0, 3, 2));

        bq.step (in, masked, (int) t, countLanes);

        if (t >= delay)
        {
            const __m128 last = bq.lastOutput();
            _mm_store_ss (ch0 + (t - delay), last);
            _mm_store_ss (ch1 + (t - delay), _mm_shuffle_ps (last, last, _MM_SHUFFLE (1, 1, 1, 1)));
        }
    };

    const std::size_t steps = count + delay;
    const std::size_t unmaskedFrom = delay, unmaskedTo = count; // every section active in [delay, count)
    std::size_t t = 0;
    for (; t < steps && t < unmaskedFrom; ++t)
        step (t, true);
    for (; t < unmaskedTo; ++t)
        step (t, false);
    for (; t < steps; ++t)
        step (t, true);

    bq.store (state0, state1);
}
// The skewed cascade for 1 to 8 sections; false for any other count.
inline bool skewedCascade (float* ch0, float* ch1, std::size_t count, const BiquadCoefficients* c,
                    BiquadState* state0, BiquadState* state1, std::size_t sections) noexcept
{
    switch (sections)
    {
        case 1: stereoSection (ch0, ch1, count, c[0], state0[0], state1[0]); return true;
        case 2: cascadeStereo<2> (ch0, ch1, count, c, state0, state1); return true;
        case 3: cascadeStereo<3> (ch0, ch1, count, c, state0, state1); return true;
        case 4: cascadeStereo<4> (ch0, ch1, count, c, state0, state1); return true;
        case 5: cascadeStereo<5> (ch0, ch1, count, c, state0, state1); return true;
        case 6: cascadeStereo<6> (ch0, ch1, count, c, state0, state1); return true;
        case 7: cascadeStereo<7> (ch0, ch1, count, c, state0, state1); return true;
        case 8: cascadeStereo<8> (ch0, ch1, count, c, state0, state1); return true;
        default: return false;
    }
}

// All-pass sections (see AllpassCascade.h) ahead of biquad sections, skewed
// together as cascadeStereo skews its sections: one register per pair of
// sections, lanes 0 and 1 the two channels of section 2p, lanes 2 and 3
// those of section 2p + 1, the all-pass pairs first. The all-pass count is
// even, so no pair mixes the two kinds; an odd biquad count leaves the last
// lane pair idle. With `withGain`, the last biquad's input is first
// multiplied by `gain`, as a gain pass between the last two sections would.
// Each section does exactly the operations of its own kernel on exactly its
// samples in order.
template <std::size_t allpasses, std::size_t sections, bool withGain>
void fusedStereo (float* ch0, float* ch1, std::size_t count, const float* allpassCoeffs,
                  AllpassSectionState* allpass0, AllpassSectionState* allpass1, const BiquadCoefficients* c,
                  BiquadState* state0, BiquadState* state1, float gain) noexcept
{
    static_assert (allpasses >= 2 && allpasses % 2 == 0 && sections >= 2);
    using Pairs = BiquadPairs<sections>;
    constexpr std::size_t apPairs = allpasses / 2, bqPairs = Pairs::pairs;
    constexpr std::size_t delay = allpasses + sections - 1;
    constexpr std::size_t last = sections - 1; // the last biquad: pair last / 2, high half when odd-numbered

    __m128 ac[apPairs], ax1[apPairs], ay1[apPairs], aout[apPairs];
    __m128i apLanes[apPairs];
    for (std::size_t p = 0; p < apPairs; ++p)
    {
        const std::size_t lo = 2 * p, hi = 2 * p + 1;
        ac[p] = _mm_setr_ps (allpassCoeffs[lo], allpassCoeffs[lo], allpassCoeffs[hi], allpassCoeffs[hi]);
        ax1[p] = _mm_setr_ps (allpass0[lo].x1, allpass1[lo].x1, allpass0[hi].x1, allpass1[hi].x1);
        ay1[p] = _mm_setr_ps (allpass0[lo].y1, allpass1[lo].y1, allpass0[hi].y1, allpass1[hi].y1);
        aout[p] = _mm_setzero_ps();
        apLanes[p] = pairSections (lo, allpasses);
    }

    Pairs bq (c, state0, state1, allpasses);
    const __m128i countLanes = _mm_set1_epi32 ((int) count);

    // The gain touches only the last biquad's two lanes.
    const __m128 gainLanes = _mm_set1_ps (gain);
    const LaneMask gainMask = lowOrHighPair (last % 2 == 0);

    const auto step = [&] (std::size_t t, bool masked) noexcept
    {
        const __m128 x = t < count ? _mm_unpacklo_ps (_mm_load_ss (ch0 + t), _mm_load_ss (ch1 + t)) : _mm_setzero_ps();

        // Every input from the previous step's outputs, before any update.
        __m128 ain[apPairs], bin[bqPairs];
        ain[0] = _mm_movelh_ps (x, aout[0]);
        for (std::size_t p = 1; p < apPairs; ++p)
            ain[p] = _mm_shuffle_ps (aout[p - 1], aout[p], _MM_SHUFFLE (1, 0, 3, 2));
        bin[0] = _mm_shuffle_ps (aout[apPairs - 1], bq.out[0], _MM_SHUFFLE (1, 0, 3, 2));
        for (std::size_t p = 1; p < bqPairs; ++p)
            bin[p] = _mm_shuffle_ps (bq.out[p - 1], bq.out[p], _MM_SHUFFLE (1, 0, 3, 2));

        if constexpr (withGain)
        {
            constexpr std::size_t g = last / 2;
            bin[g] = keepActive (gainMask, _mm_mul_ps (bin[g], gainLanes), bin[g]);
        }

        for (std::size_t p = 0; p < apPairs; ++p)
        {
            const __m128 y = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (ac[p], ain[p]), ax1[p]), _mm_mul_ps (ac[p], ay1[p]));
            if (masked)
            {
                const auto m = activeLanes ((int) t, apLanes[p], countLanes);
                ax1[p] = keepActive (m, ain[p], ax1[p]);
                ay1[p] = keepActive (m, y, ay1[p]);
            }
            else
            {
                ax1[p] = ain[p];
                ay1[p] = y;
            }
            aout[p] = y;
        }

        bq.step (bin, masked, (int) t, countLanes);

        if (t >= delay)
        {
            const __m128 out = bq.lastOutput();
            _mm_store_ss (ch0 + (t - delay), out);
            _mm_store_ss (ch1 + (t - delay), _mm_shuffle_ps (out, out, _MM_SHUFFLE (1, 1, 1, 1)));
        }
    };

    const std::size_t steps = count + delay;
    std::size_t t = 0;
    for (; t < steps && t < delay; ++t)
        step (t, true);
    for (; t < count; ++t)
        step (t, false);
    for (; t < steps; ++t)
        step (t, true);

    for (std::size_t p = 0; p < apPairs; ++p)
    {
        alignas (16) float x1[4], y1[4];
        _mm_store_ps (x1, ax1[p]);
        _mm_store_ps (y1, ay1[p]);
        allpass0[2 * p] = { x1[0], y1[0] };
        allpass1[2 * p] = { x1[1], y1[1] };
        allpass0[2 * p + 1] = { x1[2], y1[2] };
        allpass1[2 * p + 1] = { x1[3], y1[3] };
    }

    bq.store (state0, state1);
}

template <std::size_t sections, bool withGain>
bool runFusedWith (float* ch0, float* ch1, std::size_t count, const float* allpassCoeffs, int allpasses,
                   AllpassSectionState* allpass0, AllpassSectionState* allpass1, const BiquadCoefficients* c,
                   BiquadState* state0, BiquadState* state1, float gain) noexcept
{
    switch (allpasses)
    {
        case 2: fusedStereo<2, sections, withGain> (ch0, ch1, count, allpassCoeffs, allpass0, allpass1, c, state0, state1, gain); return true;
        case 4: fusedStereo<4, sections, withGain> (ch0, ch1, count, allpassCoeffs, allpass0, allpass1, c, state0, state1, gain); return true;
        case 6: fusedStereo<6, sections, withGain> (ch0, ch1, count, allpassCoeffs, allpass0, allpass1, c, state0, state1, gain); return true;
        case 8: fusedStereo<8, sections, withGain> (ch0, ch1, count, allpassCoeffs, allpass0, allpass1, c, state0, state1, gain); return true;
        default: return false;
    }
}

// The mixes worth a fused loop: the crossover orders (2 to 8 all-passes)
// ahead of a four-section tone cascade, alone or with a gain and a fifth
// section after it.
inline bool runFused (float* ch0, float* ch1, std::size_t count, const float* allpassCoeffs, int allpasses,
               AllpassSectionState* allpass0, AllpassSectionState* allpass1, const BiquadCoefficients* c,
               BiquadState* state0, BiquadState* state1, std::size_t sections, const float* gainBeforeLast) noexcept
{
    if (count > maxSkewedCount)
        return false;

    if (sections == 4 && gainBeforeLast == nullptr)
        return runFusedWith<4, false> (ch0, ch1, count, allpassCoeffs, allpasses, allpass0, allpass1, c, state0, state1, 1.0f);

    if (sections == 5)
        return gainBeforeLast != nullptr
                 ? runFusedWith<5, true> (ch0, ch1, count, allpassCoeffs, allpasses, allpass0, allpass1, c, state0, state1, *gainBeforeLast)
                 : runFusedWith<5, false> (ch0, ch1, count, allpassCoeffs, allpasses, allpass0, allpass1, c, state0, state1, 1.0f);

    return false;
}
#endif
} // namespace

#if ZUNK_BIQUAD_SSE2
// The same kernels as built in BiquadAvx512.cpp, for processors with AVX-512
// F and VL (wideBiquadsAvailable).
bool wideBiquadsAvailable() noexcept;
void stereoSectionWide (float* ch0, float* ch1, std::size_t count, const BiquadCoefficients& c,
                        BiquadState& state0, BiquadState& state1) noexcept;
bool skewedCascadeWide (float* ch0, float* ch1, std::size_t count, const BiquadCoefficients* c,
                        BiquadState* state0, BiquadState* state1, std::size_t sections) noexcept;
bool runFusedWide (float* ch0, float* ch1, std::size_t count, const float* allpassCoeffs, int allpasses,
                   AllpassSectionState* allpass0, AllpassSectionState* allpass1, const BiquadCoefficients* c,
                   BiquadState* state0, BiquadState* state1, std::size_t sections, const float* gainBeforeLast) noexcept;
#endif
} // namespace shared::simd::detail
