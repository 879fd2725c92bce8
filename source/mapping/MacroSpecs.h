#pragma once

#include <array>
#include <cstddef>

namespace zr::mapping
{
// One macro of the rack: identifier (also the host parameter ID when exposed),
// display label (also the parameter name), default position 0..1 and whether
// the host sees it as a parameter.
struct MacroSpec
{
    const char* id;
    const char* label;
    float defaultValue;
    bool exposed;
};

inline constexpr std::size_t kNumMacros = 12;

// The rack's twelve macros. The row index is the macro index everywhere.
extern const std::array<MacroSpec, kNumMacros> macroSpecs;

// Normalised macro positions, indexed like macroSpecs.
struct MacroState
{
    std::array<float, kNumMacros> values {};

    float& operator[] (std::size_t i) noexcept { return values[i]; }
    float operator[] (std::size_t i) const noexcept { return values[i]; }
};

enum MacroIndex : std::size_t
{
    kZunk = 0,
    kDry,
    kWide,
    kBuzz,
    kDispers,
    kDispersFreq,
    kShift,
    kShiftXFreq,
    kAir,
    kSoft,
    kAddWide,
    kXtraWide
};
} // namespace zr::mapping
