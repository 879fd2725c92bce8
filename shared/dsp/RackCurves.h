#pragma once

#include <algorithm>
#include <cmath>

// Curves of the rack that both the mapping (and the knob texts) and a stage
// evaluate. Each lives here once so the two sides can never drift apart; the
// folder depends on nothing of the plug-in.
namespace shared::dsp
{
// The wide macro counts as engaged above 1e-5 when it is at least the centre
// (64/127) or at least 4 % of it. NaN is never engaged.
inline bool wideEngaged (float value) noexcept
{
    const float c = std::clamp (value, 0.0f, 1.0f);
    if (! (c > 1.0e-5f))
        return false;
    return c >= 0.503937f || c / 0.503937f >= 0.04f;
}

// How much of its full level the rack keeps below zunk position 100/127:
// 0.14 at 0, rising straight to 1 at 100/127 and 1 above. The zunk amount is
// clamped to 0..1 first.
inline float zunkPresence (float zunk) noexcept
{
    constexpr float kGrid100 = 0.78740156f; // 100/127
    const float z = std::clamp (zunk, 0.0f, 1.0f);
    return z >= kGrid100 ? 1.0f : 0.14f + 0.86f * z / kGrid100;
}

// A logarithmic sweep from lo to hi over position^power (position 0..1). The
// disperser evaluates it in float; the knob text in double so the top of the
// range lands on hi itself.
template <typename T>
T logSweep (T lo, T hi, T position, T power) noexcept
{
    const T logLo = std::log (lo);
    return std::exp (logLo + std::pow (position, power) * (std::log (hi) - logLo));
}
} // namespace shared::dsp
