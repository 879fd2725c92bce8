#pragma once

#include <cstddef>

// The saturator's last pass over a run, once its tanh curves are evaluated:
// per sample, in this order,
//     core = clamp (u, -1, 1) * clipBlend + tanhBlend * coreTanh
//     core = core * asymKeep + asymMix * (square * u * |u| + asymTanh)   (asymOn only)
//     wet  = outGain * (clamp (core, -1, 1) + highMix * highTanh)
//     d    = trim * (dryShare * d + wetShare * wet)
// Four samples per vector (SSE2 on x86-64, NEON on arm64), each lane with the
// plain loop's operations in its order; saturatorBlendPlain is that loop.
namespace shared::simd
{
struct SaturatorBlend
{
    float clipBlend, tanhBlend, asymKeep, asymMix, square, highMix, outGain, trim, dryShare, wetShare;
    bool asymOn;
};

void saturatorBlend (float* d, const float* u, const float* coreTanh, const float* asymTanh, const float* highTanh,
                     std::size_t count, const SaturatorBlend& b) noexcept;

void saturatorBlendPlain (float* d, const float* u, const float* coreTanh, const float* asymTanh, const float* highTanh,
                          std::size_t count, const SaturatorBlend& b) noexcept;

// The parallel clipper's last pass over a run, once its knee's e^-|k| (decay)
// and its tanh curve are evaluated: per sample, in this order,
//     k = clamp (2.65 * d, -1, 1)
//     e = k >= 0 ? 1 - decay : decay - 1
//     d = d * (1 - wet) + (wet * 0.88) * (e + 0.42 * clipTanh)
// Four samples per vector like saturatorBlend; parallelClipperBlendPlain is
// the plain loop. (A NaN k, which only a NaN sample gives, takes the rising
// side in the vector and the falling side in the plain loop: its decay is that
// NaN, and both sides hand it on unchanged.)
void parallelClipperBlend (float* d, const float* decay, const float* clipTanh, float wet, std::size_t count) noexcept;

void parallelClipperBlendPlain (float* d, const float* decay, const float* clipTanh, float wet, std::size_t count) noexcept;
} // namespace shared::simd
