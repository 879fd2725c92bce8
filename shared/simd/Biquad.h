#pragma once

#include <cstddef>

// Second-order IIR sections in transposed direct form II, sample by sample
// exactly as juce::dsp::IIR::Filter<float> runs an order-2 design:
//
//     out = (in * b0) + lv1
//     lv1 = (in * b1) - (out * a1) + lv2
//     lv2 = (in * b2) - (out * a2)
//
// with the two states snapped to zero at the end of every call under JUCE's
// rule for this platform (|x| <= 1e-8, or NaN, becomes 0 on x86; nothing on
// ARM). The stereo kernel keeps the two channels of one section in one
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

#if defined(__arm__) || defined(__arm64__) || defined(__aarch64__) || defined(_M_ARM) || defined(_M_ARM64)
inline constexpr bool biquadSnapsStatesToZero = false;
#elif defined(__MMX__) || defined(__SSE__) || defined(__amd64__) || defined(_M_X64) || defined(_M_IX86)
inline constexpr bool biquadSnapsStatesToZero = true;
#else
inline constexpr bool biquadSnapsStatesToZero = false;
#endif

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
} // namespace shared::simd
