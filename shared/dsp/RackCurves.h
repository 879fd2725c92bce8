#pragma once

#include <cmath>

// The sweep that both the disperser and the knob text of its frequency
// evaluate, here once so the two can never drift apart; the folder depends
// on nothing of the plug-in.
namespace shared::dsp
{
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
