#pragma once

#include "mapping/MacroSpecs.h"

namespace zr::mapping
{
// Rack controls that no macro drives; the mapping feeds these fixed values.
inline constexpr float kRackMaximize = 0.535433f; // 68/127
inline constexpr float kRackBeef = 0.0f;
inline constexpr float kLimiterSoft = 0.416667f;
inline constexpr float kClipAmount = 0.700787f;

// Positions on the rack's 0..127 macro grid, as the single-precision literals
// the mapping uses.
inline constexpr float kGrid100 = 0.78740156f;   // 100/127
inline constexpr float kGridCentre = 0.503937f;  // 64/127
inline constexpr float kGridTopSpan = 0.21259844f; // 27/127, from 100 to the top

// Quantities derived from the macros that several stage groups share.
struct DerivedMacros
{
    float zunkAmount = 0.0f; // zunk clamped to 0..1
    float zunkChain = 0.0f;  // zunkAmount x 100/127, clamped to 0..1
    float zunkExcess = 0.0f; // zunkAmount - 100/127 (negative below position 100)
    float zunkTop = 0.0f;    // position from 100 to 127 as 0..1
    float zunkSmooth = 0.0f; // smoothstep of zunkAmount
    float wideAmount = 0.0f; // wide clamped to 0..1
    bool wideEngaged = false;

    static DerivedMacros from (const MacroState& m) noexcept;
};

inline float clamp01 (float v) noexcept { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
inline float smoothstep (float x) noexcept { return x * x * (3.0f - 2.0f * x); }
} // namespace zr::mapping
