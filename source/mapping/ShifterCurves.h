#pragma once

#include <array>
#include <cmath>
#include <cstddef>

// The SHIFT and Shift X-Freq. macro curves. The mapping and the editor's value
// texts both use these, so what the knob shows is what the shifter does.
namespace zr::mapping
{
struct VorazParamConfig
{
    // Below the centre the shift follows a breakpoint table: it dips to
    // -216 Hz at 0.2 and creeps back to 0 at the centre.
    static constexpr std::size_t kShiftDownPoints = 5;
    static constexpr std::array<float, kShiftDownPoints> kShiftDownMacroNorms { 0.0f, 0.2f, 0.3f, 0.4f, 0.503937f };
    static constexpr std::array<float, kShiftDownPoints> kShiftDownHz { 0.0f, -216.0f, -64.0f, -8.0f, 0.0f };

    static constexpr float kShiftCentre = 0.503937f; // 64/127
    static constexpr float kShiftDeadBand = 0.004f;
    static constexpr float kShiftUpSpan = 0.496063f;
    static constexpr float kShiftUpMaxHz = 1000.0f;

    static constexpr float kCrossoverNeutral = 0.349485f;
    static constexpr float kCrossoverUpperSpan = 0.6505149602890015f;
    static constexpr float kCrossoverNeutralHz = 420.0f;
    static constexpr float kCrossoverOctaves = 1.65f;
    static constexpr float kCrossoverMinHz = 40.0f;
    static constexpr float kCrossoverMaxHz = 12000.0f;
};

// Frequency shift in Hz for a SHIFT position: 0 around the centre, the
// breakpoint table below it, a linear rise to +1000 Hz above it.
inline float shiftHzForMacro (float shift) noexcept
{
    using C = VorazParamConfig;
    const float s = shift < 0.0f ? 0.0f : (shift > 1.0f ? 1.0f : shift);

    if (std::abs (s - C::kShiftCentre) <= C::kShiftDeadBand)
        return 0.0f;

    if (s < C::kShiftCentre)
    {
        if (s <= 0.0f)
            return 0.0f;

        for (std::size_t k = 1; k < C::kShiftDownPoints; ++k)
        {
            // A position exactly on a breakpoint uses the segment ending there.
            if (s <= C::kShiftDownMacroNorms[k])
            {
                const float n0 = C::kShiftDownMacroNorms[k - 1], n1 = C::kShiftDownMacroNorms[k];
                const float h0 = C::kShiftDownHz[k - 1], h1 = C::kShiftDownHz[k];
                return h0 + (s - n0) * (h1 - h0) / (n1 - n0);
            }
        }

        return 0.0f;
    }

    const float up = C::kShiftUpMaxHz * (s - C::kShiftCentre) / C::kShiftUpSpan;
    return up < 0.0f ? 0.0f : (up > C::kShiftUpMaxHz ? C::kShiftUpMaxHz : up);
}

// Band-split crossover in Hz for a Shift X-Freq. position: 420 Hz at the
// neutral point, 1.65 octaves down at 0 and up at 1, kept within 40..12000 Hz.
inline float crossoverHzForMacro (float shiftXFreq) noexcept
{
    using C = VorazParamConfig;
    const float x = shiftXFreq < 0.0f ? 0.0f : (shiftXFreq > 1.0f ? 1.0f : shiftXFreq);
    const float e = x < C::kCrossoverNeutral ? (x - C::kCrossoverNeutral) / C::kCrossoverNeutral
                                             : (x - C::kCrossoverNeutral) / C::kCrossoverUpperSpan;
    const float hz = C::kCrossoverNeutralHz * std::exp2 (C::kCrossoverOctaves * e);
    return hz < C::kCrossoverMinHz ? C::kCrossoverMinHz : (hz > C::kCrossoverMaxHz ? C::kCrossoverMaxHz : hz);
}
} // namespace zr::mapping
