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
} // namespace shared::simd
