// The guard every stage puts its settings through: a value that is not a
// number takes the fallback, a finite one is held to the range, and one
// inside the range keeps its exact bits (the sound must not move).

#include "shared/settings/SettingsGuards.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

TEST (SettingsGuards, EachKindOfValueLandsWhereItShould)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float lo = -2.0f, hi = 3.0f, fallback = 0.5f;

    struct Case
    {
        const char* name;
        float in, expected;
    };
    const Case cases[] = {
        { "NaN", nan, fallback },
        { "+inf", inf, fallback },
        { "-inf", -inf, fallback },
        { "far above", 1.0e30f, hi },
        { "just above", std::nextafter (hi, inf), hi },
        { "far below", -1.0e30f, lo },
        { "just below", std::nextafter (lo, -inf), lo },
        { "the top", hi, hi },
        { "the bottom", lo, lo },
        { "inside", 0.1f, 0.1f },
        { "-0 stays -0", -0.0f, -0.0f },
        { "smallest subnormal", std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::denorm_min() },
    };
    for (const auto& c : cases)
        EXPECT_TRUE (sameBits (zr::settings::guarded (c.in, lo, hi, fallback), c.expected)) << c.name;

    EXPECT_TRUE (sameBits (zr::settings::finiteOr (nan, fallback), fallback));
    EXPECT_TRUE (sameBits (zr::settings::finiteOr (-inf, fallback), fallback));
    EXPECT_TRUE (sameBits (zr::settings::finiteOr (-1.0e30f, fallback), -1.0e30f));
}
} // namespace
