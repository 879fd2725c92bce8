#pragma once

#include "shared/settings/Tuning.h"

#include <cmath>

// Curves of single macros that the mapping and the knob texts both use.
namespace zr::mapping
{
// A logarithmic sweep from lo to hi over position^power (position 0..1). The
// disperser's voicing evaluates it in float; the knob text in double so the
// top of the range lands on hi itself.
template <typename T>
T logSweep (T lo, T hi, T position, T power) noexcept
{
    const T logLo = std::log (lo);
    return std::exp (logLo + std::pow (position, power) * (std::log (hi) - logLo));
}

// Whether the WIDE position engages the width steps at all: above 1e-5 when
// it is at least the centre (64/127) or at least 4 % of it. NaN is never
// engaged.
bool wideEngaged (float wide) noexcept;

// How much of its full level the rack keeps below zunk position 100/127:
// 0.14 at 0, rising straight to 1 at 100/127 and 1 above. The zunk amount is
// clamped to 0..1 first.
float zunkPresence (float zunk) noexcept;

// The stereo width factor of a WIDE position (clamped to 0..1): 1 while
// disengaged, 1.048 at the centre, 1.0954 at the top.
float widthFactor (float wide) noexcept;

// The disperser's centre frequency for a Disp. Freq. position, as the knob
// shows it: the sweep's ends and curve come from the tuning, and the sweep
// runs in double precision.
float dispersCentreHz (float position, const settings::DisperserTuning& tuning) noexcept;
} // namespace zr::mapping
