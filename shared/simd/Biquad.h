#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__aarch64__) || defined(_M_ARM64) || (defined(__ARM_NEON) && defined(__arm__))
 #include <arm_neon.h>
 #define ZUNK_BIQUAD_NEON 1
#elif defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define ZUNK_BIQUAD_SSE2 1
#endif

// Second-order IIR sections in transposed direct form II, sample by sample
// exactly as juce::dsp::IIR::Filter<float> runs an order-2 design:
//
//     out = (in * b0) + lv1
//     lv1 = (in * b1) - (out * a1) + lv2
//     lv2 = (in * b2) - (out * a2)
//
// with the two states snapped to zero at the end of every call: |x| <= 1e-8,
// or NaN, becomes 0. That is JUCE's rule on Intel processors; JUCE leaves it
// out elsewhere, but here it holds on every processor, so a quiet decaying
// tail has the same bits on Arm as on x86-64. The stereo kernel keeps the two channels of one section in one
// register (SSE2 on x86-64, NEON on arm64); each lane does the same float
// operations in the same order as the plain code, so the results and states
// are bit-identical to it.
namespace shared::simd
{
struct BiquadCoefficients
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};

struct BiquadState
{
    float lv1 = 0.0f, lv2 = 0.0f;
};

// The state snap of the end of a call (see above), as JUCE writes it: a state
// that is not outside (-1e-8, 1e-8) becomes +0, NaN included. Both
// comparisons are made and the result is a mask, never a branch: a state's
// sign is a coin toss on audio, and as branches the snaps of a call's ten or
// twenty states were mispredicted often enough to cost more than a short
// block's samples.
inline void snapBiquadState (float& x) noexcept
{
    const bool keep = (x < -1.0e-8f) | (x > 1.0e-8f);
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    bits &= 0u - (std::uint32_t) keep;
    std::memcpy (&x, &bits, sizeof bits);
}

// A stereo section advanced one sample at a time, for loops that interleave
// it with other serial work so that the two recurrences overlap. Each step
// does biquadStereo's operations; `finish` ends the call the way the end of
// biquadStereo does (the snap), so a block run as steps, then finished, gives
// biquadStereo's output and states bit for bit.
class StereoBiquadStepper
{
public:
    StereoBiquadStepper (const BiquadCoefficients& c, const BiquadState& state0, const BiquadState& state1) noexcept
    {
#if ZUNK_BIQUAD_SSE2
        b0 = _mm_set1_ps (c.b0);
        b1 = _mm_set1_ps (c.b1);
        b2 = _mm_set1_ps (c.b2);
        a1 = _mm_set1_ps (c.a1);
        a2 = _mm_set1_ps (c.a2);
        lv1 = _mm_setr_ps (state0.lv1, state1.lv1, 0.0f, 0.0f);
        lv2 = _mm_setr_ps (state0.lv2, state1.lv2, 0.0f, 0.0f);
#elif ZUNK_BIQUAD_NEON
        b0 = vdup_n_f32 (c.b0);
        b1 = vdup_n_f32 (c.b1);
        b2 = vdup_n_f32 (c.b2);
        a1 = vdup_n_f32 (c.a1);
        a2 = vdup_n_f32 (c.a2);
        lv1 = vset_lane_f32 (state1.lv1, vdup_n_f32 (state0.lv1), 1);
        lv2 = vset_lane_f32 (state1.lv2, vdup_n_f32 (state0.lv2), 1);
#else
        coeffs = c;
        s[0] = state0;
        s[1] = state1;
#endif
    }

    // One sample of each channel, in place.
    void step (float& x0, float& x1) noexcept
    {
#if ZUNK_BIQUAD_SSE2
        const __m128 input = _mm_unpacklo_ps (_mm_load_ss (&x0), _mm_load_ss (&x1));
        const __m128 output = _mm_add_ps (_mm_mul_ps (input, b0), lv1);
        _mm_store_ss (&x0, output);
        _mm_store_ss (&x1, _mm_shuffle_ps (output, output, _MM_SHUFFLE (1, 1, 1, 1)));
        lv1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (input, b1), _mm_mul_ps (output, a1)), lv2);
        lv2 = _mm_sub_ps (_mm_mul_ps (input, b2), _mm_mul_ps (output, a2));
#elif ZUNK_BIQUAD_NEON
        // Separate multiplies and adds (never vmla/vfma): one rounding each.
        const float32x2_t input = vset_lane_f32 (x1, vdup_n_f32 (x0), 1);
        const float32x2_t output = vadd_f32 (vmul_f32 (input, b0), lv1);
        x0 = vget_lane_f32 (output, 0);
        x1 = vget_lane_f32 (output, 1);
        lv1 = vadd_f32 (vsub_f32 (vmul_f32 (input, b1), vmul_f32 (output, a1)), lv2);
        lv2 = vsub_f32 (vmul_f32 (input, b2), vmul_f32 (output, a2));
#else
        float* x[2] = { &x0, &x1 };
        for (int ch = 0; ch < 2; ++ch)
        {
            const float input = *x[ch];
            const float output = (input * coeffs.b0) + s[ch].lv1;
            *x[ch] = output;
            s[ch].lv1 = (input * coeffs.b1) - (output * coeffs.a1) + s[ch].lv2;
            s[ch].lv2 = (input * coeffs.b2) - (output * coeffs.a2);
        }
#endif
    }

    void finish (BiquadState& state0, BiquadState& state1) const noexcept
    {
        float v1[2], v2[2];
#if ZUNK_BIQUAD_SSE2
        alignas (16) float t1[4], t2[4];
        _mm_store_ps (t1, lv1);
        _mm_store_ps (t2, lv2);
        v1[0] = t1[0]; v1[1] = t1[1];
        v2[0] = t2[0]; v2[1] = t2[1];
#elif ZUNK_BIQUAD_NEON
        v1[0] = vget_lane_f32 (lv1, 0); v1[1] = vget_lane_f32 (lv1, 1);
        v2[0] = vget_lane_f32 (lv2, 0); v2[1] = vget_lane_f32 (lv2, 1);
#else
        v1[0] = s[0].lv1; v1[1] = s[1].lv1;
        v2[0] = s[0].lv2; v2[1] = s[1].lv2;
#endif
        BiquadState* out[2] = { &state0, &state1 };
        for (int ch = 0; ch < 2; ++ch)
        {
            snapBiquadState (v1[ch]);
            snapBiquadState (v2[ch]);
            *out[ch] = { v1[ch], v2[ch] };
        }
    }

private:
#if ZUNK_BIQUAD_SSE2
    __m128 b0, b1, b2, a1, a2, lv1, lv2;
#elif ZUNK_BIQUAD_NEON
    float32x2_t b0, b1, b2, a1, a2, lv1, lv2;
#else
    BiquadCoefficients coeffs;
    BiquadState s[2];
#endif
};

// One channel, in place.
void biquadMono (float* data, std::size_t count, const BiquadCoefficients& c, BiquadState& state) noexcept;

// Two channels of the same section, in place, each with its own state.
void biquadStereo (float* ch0, float* ch1, std::size_t count, const BiquadCoefficients& c,
                   BiquadState& state0, BiquadState& state1) noexcept;

// The straightforward twin of biquadStereo: one channel after the other.
void biquadStereoPlain (float* ch0, float* ch1, std::size_t count, const BiquadCoefficients& c,
                        BiquadState& state0, BiquadState& state1) noexcept;

// Sections in series on two channels: every sample runs through section 0,
// then 1, ... before the next sample starts, which lets the sections'
// recurrences overlap. Each section sees exactly the samples, and does
// exactly the operations, it would see run on its own over the block, so the
// result equals running the sections one after the other (the plain twin).
// sections: 0..maxBiquadCascadeSections; c[s] and stateN[s] belong to section s.
// Longer series simply run in turns of up to that many.
inline constexpr std::size_t maxBiquadCascadeSections = 8;

void biquadCascadeStereo (float* ch0, float* ch1, std::size_t count, const BiquadCoefficients* c,
                          BiquadState* state0, BiquadState* state1, std::size_t sections) noexcept;

void biquadCascadeStereoPlain (float* ch0, float* ch1, std::size_t count, const BiquadCoefficients* c,
                               BiquadState* state0, BiquadState* state1, std::size_t sections) noexcept;

struct AllpassSectionState;

// allpassCascadeStereo (see AllpassCascade.h) followed by
// biquadCascadeStereo, with the same results and states, but where both are
// short enough the all-passes and the biquads run as one skewed pipeline, so
// that all their recurrences overlap. allpasses: 0..8. With gainBeforeLast,
// the input of the last section is first multiplied by *gainBeforeLast (as a
// gain pass between the last two sections would: x * gain, one rounding).
void allpassBiquadCascadeStereo (float* ch0, float* ch1, std::size_t count, const float* allpassCoeffs,
                                 int allpasses, AllpassSectionState* allpass0, AllpassSectionState* allpass1,
                                 const BiquadCoefficients* c, BiquadState* state0, BiquadState* state1,
                                 std::size_t sections, const float* gainBeforeLast = nullptr) noexcept;

void allpassBiquadCascadeStereoPlain (float* ch0, float* ch1, std::size_t count, const float* allpassCoeffs,
                                      int allpasses, AllpassSectionState* allpass0, AllpassSectionState* allpass1,
                                      const BiquadCoefficients* c, BiquadState* state0, BiquadState* state1,
                                      std::size_t sections, const float* gainBeforeLast = nullptr) noexcept;

// One build of the three skewed entry points above (biquadStereo,
// biquadCascadeStereo, allpassBiquadCascadeStereo). On x86-64 the SSE2
// kernels are built twice, for any processor and for AVX-512 (where they
// may use 32 registers); the entry points run the widest this processor
// has. Every variant gives the plain twins' bits; the tests hold each one to
// them.
struct BiquadKernelVariant
{
    const char* name;
    decltype (&biquadStereoPlain) stereo;
    decltype (&biquadCascadeStereoPlain) cascade;
    decltype (&allpassBiquadCascadeStereoPlain) allpassCascade;
};
std::vector<BiquadKernelVariant> biquadKernelVariants();
} // namespace shared::simd
