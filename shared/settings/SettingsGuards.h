#pragma once

#include <cmath>

// Keeping a stage's settings usable whoever fills them. The mapping never
// gives a NaN, an infinity or an absurd value, but a stage can be driven
// directly (tests, tools) and the tuning variables reach some fields with
// little checking; a stage must never turn its settings into a non-finite
// signal. Each stage passes every value field through guarded() in apply,
// with the default of the field and a range wide enough that nothing the
// mapping or the tuning's own clamps can give is ever touched: a value the
// mapping produces keeps its bits, so the sound does not move.
//
// Plain arithmetic only: apply runs on the audio thread.
namespace zr::settings
{
// x when it is a number, otherwise the fallback.
inline float finiteOr (float x, float fallback) noexcept { return std::isfinite (x) ? x : fallback; }

// A NaN or an infinity takes the fallback; a finite x is held within lo..hi
// (x itself, bit for bit, when it is inside: a -0 stays -0).
inline float guarded (float x, float lo, float hi, float fallback) noexcept
{
    if (! std::isfinite (x))
        return fallback;
    return x < lo ? lo : (hi < x ? hi : x);
}

// The ranges the stages share.
inline constexpr float kMaxLevelDb = 120.0f;  // input, output and make-up levels
inline constexpr float kMaxFilterDb = 60.0f;  // boost or cut of a shelf or a peak
inline constexpr float kMaxLinearGain = 1.0e6f; // a level as a factor: +120 dB
} // namespace zr::settings
