#pragma once

#include <array>

namespace zr::mapping
{
// Breakpoints of the shift below the centre of the SHIFT macro.
struct VorazParamConfig
{
    static constexpr std::array<float, 5> kShiftDownMacroNorms { 0.0f, 0.2f, 0.3f, 0.4f, 0.503937f };
    static constexpr std::array<float, 5> kShiftDownHz { 0.0f, -216.0f, -64.0f, -8.0f, 0.0f };
};

// The SHIFT macro's shift in Hz, signed: a dead band around the centre, the
// breakpoint curve below it and a straight line up to +1000 Hz above it.
float shiftHzForMacro (float shift) noexcept;

// The Shift X-Freq. macro's crossover in Hz: 420 Hz at its default (0.349485),
// about 133.8 Hz at 0 and 1318.1 Hz at 1, within 40..12000 Hz.
float crossoverHzForMacro (float shiftXFreq) noexcept;
} // namespace zr::mapping
