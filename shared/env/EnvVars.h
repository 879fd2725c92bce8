#pragma once

#include <cmath>
#include <cstdlib>
#include <optional>

// Tuning overrides from ZR_ZUNK_* environment variables. They are read at the
// moment of use (never cached) so a changed environment takes effect at the
// next prepare, mapping pass or block. getenv neither locks nor allocates.
namespace zr::env
{
inline const char* raw (const char* name) noexcept { return std::getenv (name); }

inline bool isSet (const char* name) noexcept { return raw (name) != nullptr; }

// Decimal float with atof semantics (unparseable text gives 0); unset gives the
// default. atof also accepts "nan" and "inf" (and overflows to infinity); such a
// value would turn a gain or coefficient into NaN or infinity, so it counts as
// unset.
inline float plainFloat (const char* name, float defaultValue) noexcept
{
    const char* text = raw (name);
    if (text == nullptr)
        return defaultValue;

    const float v = (float) std::atof (text);
    return std::isfinite (v) ? v : defaultValue;
}

// strtof semantics; unset, infinite or NaN gives the default.
inline float guardedFloat (const char* name, float defaultValue) noexcept
{
    const char* text = raw (name);
    if (text == nullptr)
        return defaultValue;

    const float v = std::strtof (text, nullptr);
    return std::isfinite (v) ? v : defaultValue;
}

// atoi semantics; nullopt when unset.
inline std::optional<int> integer (const char* name) noexcept
{
    const char* text = raw (name);
    if (text == nullptr)
        return std::nullopt;
    return std::atoi (text);
}

inline int clampedInteger (const char* name, int defaultValue, int lo, int hi) noexcept
{
    const auto v = integer (name);
    if (! v.has_value())
        return defaultValue;
    return *v < lo ? lo : (*v > hi ? hi : *v);
}

// On when set and its integer value is 1 or more.
inline bool switchOn (const char* name) noexcept
{
    const auto v = integer (name);
    return v.has_value() && *v >= 1;
}
} // namespace zr::env
