/*
 * Turns two macro positions into frequencies in Hz. Both functions clamp their input to 0..1
 * first, keep no state and can be called in any order.
 */
#include "mapping/ShifterCurves.h"

#include <cmath>

namespace zr::mapping
{
namespace
{
constexpr float kShiftCentre = 0.503937f;     // 64/127
constexpr float kShiftUpSpan = 0.496063f;     // 63/127
constexpr float kCrossoverNeutral = 0.349485f;

inline float clampTo (float v, float lo, float hi) noexcept { return v < lo ? lo : (v > hi ? hi : v); }
} // namespace

float shiftHzForMacro (float shift) noexcept
{
    const float s = clampTo (shift, 0.0f, 1.0f);

    // The curve starts at the edge of this band, so just above it the shift steps from 0 to about
    // 8 Hz.
    if (std::abs (s - kShiftCentre) <= 0.004f)
        return 0.0f;

    if (s < kShiftCentre)
    {
        if (s <= 0.0f)
            return 0.0f;

        const auto& norms = VorazParamConfig::kShiftDownMacroNorms;
        const auto& hz = VorazParamConfig::kShiftDownHz;

        // Straight line between neighbouring breakpoints: 0.25 lies halfway between 0.2 and 0.3
        // and gives -140 Hz. The norms must rise strictly, or the division fails.
        for (std::size_t k = 1; k < norms.size(); ++k)
            if (s <= norms[k])
                return hz[k - 1] + (s - norms[k - 1]) * (hz[k] - hz[k - 1]) / (norms[k] - norms[k - 1]);

        return 0.0f;
    }

    return clampTo (1000.0f * (s - kShiftCentre) / kShiftUpSpan, 0.0f, 1000.0f);
}

float crossoverHzForMacro (float shiftXFreq) noexcept
{
    const float x = clampTo (shiftXFreq, 0.0f, 1.0f);
    const float e = x < kCrossoverNeutral ? (x - kCrossoverNeutral) / kCrossoverNeutral
                                          : (x - kCrossoverNeutral) / 0.6505149602890015f;
    return clampTo (420.0f * std::pow (2.0f, 1.65f * e), 40.0f, 12000.0f);
}
} // namespace zr::mapping
