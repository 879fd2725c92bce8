#include "mapping/MacroCurves.h"

#include "mapping/MacroMapping.h"

#include <algorithm>

namespace zr::mapping
{
namespace
{
constexpr float kGridSpanAboveCentre = 0.496063f; // 63/127
}

bool wideEngaged (float wide) noexcept
{
    const float c = std::clamp (wide, 0.0f, 1.0f);
    if (! (c > 1.0e-5f))
        return false;
    return c >= kGridCentre || c / kGridCentre >= 0.04f;
}

float zunkPresence (float zunk) noexcept
{
    const float z = std::clamp (zunk, 0.0f, 1.0f);
    return z >= kGrid100 ? 1.0f : 0.14f + 0.86f * z / kGrid100;
}

float widthFactor (float wide) noexcept
{
    const float w = clamp01 (wide);

    if (! wideEngaged (w))
        return 1.0f;

    if (w >= 0.99999f)
        return 1.0954452f;

    if (w <= kGridCentre)
        return 1.0f + 0.048098326f * w / kGridCentre;

    return 1.0480983f + 0.04734683f * (w - kGridCentre) / kGridSpanAboveCentre;
}

float dispersCentreHz (float position, const settings::DisperserTuning& tuning) noexcept
{
    const float lo = tuning.phaserMinHz;
    const float hi = tuning.phaserMaxHz;
    const float q = tuning.phaserCfPow;
    // Narrowed once at the end, so the top of the range lands on the maximum
    // itself (18500 Hz reads "18 kHz", not a rounding step above).
    return (float) logSweep ((double) lo, (double) hi, (double) clamp01 (position), (double) q);
}
} // namespace zr::mapping
