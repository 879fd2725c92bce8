#pragma once

#include <cstddef>

// First-order all-pass sections in series, every sample running through all
// of them before the next sample starts:
//
//     y = c * x + x1 - c * y1;   x1 = x;   y1 = y;   x = y
//
// evaluated as ((c * x) + x1) - (c * y1), section after section. The stereo
// kernel keeps the two channels in one register (SSE2 on x86-64, NEON on
// arm64); each lane does the same float operations in the same order as the
// plain code, so results and states are bit-identical to it.
namespace shared::simd
{
struct AllpassSectionState
{
    float x1 = 0.0f, y1 = 0.0f;
};

inline constexpr int maxAllpassSections = 8;

// sections: 1..maxAllpassSections; c[s] is section s's coefficient, state[s]
// its state. In place.
void allpassCascadeMono (float* data, std::size_t count, const float* c, int sections,
                         AllpassSectionState* state) noexcept;

void allpassCascadeStereo (float* ch0, float* ch1, std::size_t count, const float* c, int sections,
                           AllpassSectionState* state0, AllpassSectionState* state1) noexcept;

// The straightforward twin of allpassCascadeStereo: one channel after the other.
void allpassCascadeStereoPlain (float* ch0, float* ch1, std::size_t count, const float* c, int sections,
                                AllpassSectionState* state0, AllpassSectionState* state1) noexcept;
} // namespace shared::simd
