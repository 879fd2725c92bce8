/*
 * Runs second-order filter sections in place over one or two channels, alone, in series, or after
 * a run of all-passes. The public entry points forward through one table of function pointers,
 * chosen at start-up from the kernels built for this processor family. Faster kernels fall back to
 * slower ones when a block or a series does not suit them, and the plain versions at the bottom
 * process one channel and one section at a time. Filter memory lives in the caller's state
 * structs, which a kernel loads before its loop and writes back through finish, so consecutive
 * blocks continue the same signal.
 */
#include "shared/simd/Biquad.h"

#include "shared/simd/AllpassCascade.h"
#include "shared/simd/BiquadKernels.h"

namespace shared::simd
{
namespace
{
using detail::finish;
using detail::maxSkewedCount;
} // namespace

// The states are held in locals during the loop and reach the caller's struct only through finish,
// so the loop need not write memory for them on each sample. This is the arithmetic the vector
// kernels have to reproduce, operation by operation.
void biquadMono (float* data, std::size_t count, const BiquadCoefficients& c, BiquadState& state) noexcept
{
    const float b0 = c.b0, b1 = c.b1, b2 = c.b2, a1 = c.a1, a2 = c.a2;
    float lv1 = state.lv1;
    float lv2 = state.lv2;

    for (std::size_t i = 0; i < count; ++i)
    {
        // Copied first because data[i] is overwritten below while both state updates still need
        // the unfiltered sample.
        const float input = data[i];
        const float output = (input * b0) + lv1;
        data[i] = output;

        // lv1 takes the old lv2, so it must be updated first. With b0 = b1 = 0.5 and the rest 0,
        // an input of 1 then 0 gives 0.5 and leaves lv1 = 0.5, which comes out as the second
        // sample. Regrouping the terms would change the rounding and break bit equality with the
        // vector versions.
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

namespace
{
// The all-passes, then the biquads (with the gain pass before the last one),
// each kernel over the whole run in turn.
struct InTurnKernels
{
    // The plain twins have the same signatures, so either set of functions fits these pointers.
    decltype (&allpassCascadeStereo) allpasses;
    decltype (&biquadCascadeStereo) cascade;
    decltype (&biquadStereo) single;
};

void inTurn (const InTurnKernels& k, float* ch0, float* ch1, std::size_t count, const float* allpassCoeffs,
             int allpasses, AllpassSectionState* allpass0, AllpassSectionState* allpass1, const BiquadCoefficients* c,
             BiquadState* state0, BiquadState* state1, std::size_t sections, const float* gainBeforeLast) noexcept
{
    if (allpasses > 0)
        k.allpasses (ch0, ch1, count, allpassCoeffs, allpasses, allpass0, allpass1);

    // Without a gain there is no reason to split off the last section. Without sections there is
    // no last one: the gain is not applied at all, and sections - 1 would wrap round to a huge
    // index.
    if (gainBeforeLast == nullptr || sections == 0)
    {
        k.cascade (ch0, ch1, count, c, state0, state1, sections);
        return;
    }

    // With 3 sections, last is 2: the cascade runs sections 0 and 1, the gain scales their output,
    // and section 2 runs alone. With 1 section the cascade gets zero sections and the gain falls
    // directly after the all-passes.
    const auto last = sections - 1;
    k.cascade (ch0, ch1, count, c, state0, state1, last);
    for (std::size_t i = 0; i < count; ++i)
    {
        ch0[i] = ch0[i] * *gainBeforeLast;
        ch1[i] = ch1[i] * *gainBeforeLast;
    }
    k.single (ch0, ch1, count, c[last], state0[last], state1[last]);
}

// One processor's kernels behind the three entry points (biquadStereo,
// biquadCascadeStereo, allpassBiquadCascadeStereo).
#if ZUNK_BIQUAD_SSE2
// The SSE2 kernels as built for any x86-64 (wide = false) or for AVX-512.
template <bool wide>
void stereoOf (float* ch0, float* ch1, std::size_t count, const BiquadCoefficients& c, BiquadState& state0,
               BiquadState& state1) noexcept
{
    // The choice is made at compile time, so each instantiation contains a call to just one of the
    // two kernels.
    if constexpr (wide)
        detail::stereoSectionWide (ch0, ch1, count, c, state0, state1);
    else
        detail::stereoSection (ch0, ch1, count, c, state0, state1);
}

template <bool wide>
void cascadeOf (float* ch0, float* ch1, std::size_t count, const BiquadCoefficients* c, BiquadState* state0,
                BiquadState* state1, std::size_t sections) noexcept
{
    // Beyond what the lane masks can count, or longer than the kernels go:
    // the same result, slower.
    if (sections == 0)
        return;
    // A kernel reports by its return value whether it did the work. One that returns false must
    // have left samples and states untouched, because the plain cascade then starts again from the
    // first sample.
    if (count <= maxSkewedCount)
    {
        if constexpr (wide)
        {
            if (detail::skewedCascadeWide (ch0, ch1, count, c, state0, state1, sections))
                return;
        }
        else if (detail::skewedCascade (ch0, ch1, count, c, state0, state1, sections))
            return;
    }
    biquadCascadeStereoPlain (ch0, ch1, count, c, state0, state1, sections);
}

template <bool wide>
void allpassCascadeOf (float* ch0, float* ch1, std::size_t count, const float* allpassCoeffs, int allpasses,
                       AllpassSectionState* allpass0, AllpassSectionState* allpass1, const BiquadCoefficients* c,
                       BiquadState* state0, BiquadState* state1, std::size_t sections,
                       const float* gainBeforeLast) noexcept
{
    // wide is a template constant, so this pointer is fixed for each instantiation. Both kernels
    // must keep the same signature for the conditional to compile.
    const auto fused = wide ? &detail::runFusedWide : &detail::runFused;
    // An empty block never reaches the fused kernel. As in cascadeOf, a refusal must come before
    // anything is modified, since inTurn processes the whole block afresh.
    if (count > 0 && fused (ch0, ch1, count, allpassCoeffs, allpasses, allpass0, allpass1, c, state0, state1, sections, gainBeforeLast))
        return;

    // Passes this variant's own kernels rather than the public entry points, which would go
    // through the table and could run another variant's code. The all-pass kernel is the same for
    // both widths.
    inTurn ({ &allpassCascadeStereo, &cascadeOf<wide>, &stereoOf<wide> }, ch0, ch1, count, allpassCoeffs, allpasses,
            allpass0, allpass1, c, state0, state1, sections, gainBeforeLast);
}

// Ordered from narrowest to widest, because pickKernels takes the last entry. The AVX-512 entry is
// added only after the run-time check, so each entry listed can be run here.
std::vector<BiquadKernelVariant> allVariants()
{
    std::vector<BiquadKernelVariant> variants { { "sse2", &stereoOf<false>, &cascadeOf<false>, &allpassCascadeOf<false> } };
    if (detail::wideBiquadsAvailable())
        variants.push_back ({ "avx512", &stereoOf<true>, &cascadeOf<true>, &allpassCascadeOf<true> });
    return variants;
}
#else
void stereoOf (float* ch0, float* ch1, std::size_t count, const BiquadCoefficients& c, BiquadState& state0,
               BiquadState& state1) noexcept
{
 #if ZUNK_BIQUAD_NEON
    // Two-lane vectors: lane 0 carries ch0, lane 1 ch1. Separate multiplies
    // and adds (never vmla/vfma) keep one rounding per operation.
    const float32x2_t b0 = vdup_n_f32 (c.b0);
    const float32x2_t b1 = vdup_n_f32 (c.b1);
    const float32x2_t b2 = vdup_n_f32 (c.b2);
    const float32x2_t a1 = vdup_n_f32 (c.a1);
    const float32x2_t a2 = vdup_n_f32 (c.a2);
    // vdup fills both lanes with the first channel's state, then lane 1 is replaced by the second
    // channel's.
    float32x2_t lv1 = vset_lane_f32 (state1.lv1, vdup_n_f32 (state0.lv1), 1);
    float32x2_t lv2 = vset_lane_f32 (state1.lv2, vdup_n_f32 (state0.lv2), 1);

    for (std::size_t i = 0; i < count; ++i)
    {
        // Loads ch0[i] into both lanes and then ch1[i] over lane 1, so both channels are read
        // before either is written.
        const float32x2_t input = vld1_lane_f32 (ch1 + i, vld1_dup_f32 (ch0 + i), 1);
        const float32x2_t output = vadd_f32 (vmul_f32 (input, b0), lv1);
        vst1_lane_f32 (ch0 + i, output, 0);
        vst1_lane_f32 (ch1 + i, output, 1);

        // Subtract first, then add lv2: the same grouping as biquadMono, and again before lv2 is
        // replaced.
        lv1 = vadd_f32 (vsub_f32 (vmul_f32 (input, b1), vmul_f32 (output, a1)), lv2);
        lv2 = vsub_f32 (vmul_f32 (input, b2), vmul_f32 (output, a2));
    }

    finish (state0, vget_lane_f32 (lv1, 0), vget_lane_f32 (lv2, 0));
    finish (state1, vget_lane_f32 (lv1, 1), vget_lane_f32 (lv2, 1));
 #else
    biquadStereoPlain (ch0, ch1, count, c, state0, state1);
 #endif
}

 #if ZUNK_BIQUAD_NEON
// The section count is a template argument so that the arrays have a fixed size and the inner loop
// a known length. It must be at least 1; cascadeOf handles zero itself.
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
            // The output of section s is the input of section s + 1, and after the last section x
            // holds the finished sample pair.
            x = output;
        }
        vst1_lane_f32 (ch0 + i, x, 0);
        vst1_lane_f32 (ch1 + i, x, 1);
    }

    // States are finished once per block, not per sample, just as when each section runs over the
    // block alone.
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

// Turns the run-time section count into a template argument. Nine or more sections take the plain
// route, with the same result; raising the limit means adding a case here.
void cascadeOf (float* ch0, float* ch1, std::size_t count, const BiquadCoefficients* c, BiquadState* state0,
                BiquadState* state1, std::size_t sections) noexcept
{
    switch (sections)
    {
        case 0: break;
        case 1: stereoOf (ch0, ch1, count, c[0], state0[0], state1[0]); break;
        case 2: cascadeStereo<2> (ch0, ch1, count, c, state0, state1); break;
        case 3: cascadeStereo<3> (ch0, ch1, count, c, state0, state1); break;
        case 4: cascadeStereo<4> (ch0, ch1, count, c, state0, state1); break;
        case 5: cascadeStereo<5> (ch0, ch1, count, c, state0, state1); break;
        case 6: cascadeStereo<6> (ch0, ch1, count, c, state0, state1); break;
        case 7: cascadeStereo<7> (ch0, ch1, count, c, state0, state1); break;
        case 8: cascadeStereo<8> (ch0, ch1, count, c, state0, state1); break;
        default: biquadCascadeStereoPlain (ch0, ch1, count, c, state0, state1, sections); break;
    }
}

// There is no fused kernel in this build, so the stages always run one after the other.
void allpassCascadeOf (float* ch0, float* ch1, std::size_t count, const float* allpassCoeffs, int allpasses,
                       AllpassSectionState* allpass0, AllpassSectionState* allpass1, const BiquadCoefficients* c,
                       BiquadState* state0, BiquadState* state1, std::size_t sections,
                       const float* gainBeforeLast) noexcept
{
    inTurn ({ &allpassCascadeStereo, &cascadeOf, &stereoOf }, ch0, ch1, count, allpassCoeffs, allpasses, allpass0,
            allpass1, c, state0, state1, sections, gainBeforeLast);
}

std::vector<BiquadKernelVariant> allVariants()
{
 #if ZUNK_BIQUAD_NEON
    return { { "neon", &stereoOf, &cascadeOf, &allpassCascadeOf } };
 #else
    return {};
 #endif
}
#endif

// The widest this processor runs, picked once when the library loads.
BiquadKernelVariant pickKernels()
{
#if ZUNK_BIQUAD_SSE2 || ZUNK_BIQUAD_NEON
    // The list has at least one entry whenever either macro is set. The plain build's list is
    // empty, and back() on it would be undefined, hence the separate branch.
    return allVariants().back();
#else
    return { "plain", &stereoOf, &cascadeOf, &allpassCascadeOf };
#endif
}

// Filled during static initialisation, so the entry points must not be called from another file's
// static initialisers, which may run earlier. It is const afterwards, so threads can read it
// without locking.
const BiquadKernelVariant kernels = pickKernels();
} // namespace

void biquadStereo (float* ch0, float* ch1, std::size_t count, const BiquadCoefficients& c,
                   BiquadState& state0, BiquadState& state1) noexcept
{
    kernels.stereo (ch0, ch1, count, c, state0, state1);
}

void biquadCascadeStereo (float* ch0, float* ch1, std::size_t count, const BiquadCoefficients* c,
                          BiquadState* state0, BiquadState* state1, std::size_t sections) noexcept
{
    kernels.cascade (ch0, ch1, count, c, state0, state1, sections);
}

void allpassBiquadCascadeStereo (float* ch0, float* ch1, std::size_t count, const float* allpassCoeffs,
                                 int allpasses, AllpassSectionState* allpass0, AllpassSectionState* allpass1,
                                 const BiquadCoefficients* c, BiquadState* state0, BiquadState* state1,
                                 std::size_t sections, const float* gainBeforeLast) noexcept
{
    kernels.allpassCascade (ch0, ch1, count, allpassCoeffs, allpasses, allpass0, allpass1, c, state0, state1, sections,
                            gainBeforeLast);
}

// Builds a fresh list on each call, and an empty one where only the plain kernels exist.
std::vector<BiquadKernelVariant> biquadKernelVariants()
{
    return allVariants();
}

// Shares inTurn with the fast variants, so the place of the gain and the zero-section rule are the
// same in both.
void allpassBiquadCascadeStereoPlain (float* ch0, float* ch1, std::size_t count, const float* allpassCoeffs,
                                      int allpasses, AllpassSectionState* allpass0, AllpassSectionState* allpass1,
                                      const BiquadCoefficients* c, BiquadState* state0, BiquadState* state1,
                                      std::size_t sections, const float* gainBeforeLast) noexcept
{
    inTurn ({ &allpassCascadeStereoPlain, &biquadCascadeStereoPlain, &biquadStereoPlain }, ch0, ch1, count,
            allpassCoeffs, allpasses, allpass0, allpass1, c, state0, state1, sections, gainBeforeLast);
}

void biquadCascadeStereoPlain (float* ch0, float* ch1, std::size_t count, const BiquadCoefficients* c,
                               BiquadState* state0, BiquadState* state1, std::size_t sections) noexcept
{
    // Section s reads what section s - 1 left in the buffers, so the order matters. Zero sections
    // leave samples and states as they were.
    for (std::size_t s = 0; s < sections; ++s)
        biquadStereoPlain (ch0, ch1, count, c[s], state0[s], state1[s]);
}
} // namespace shared::simd
