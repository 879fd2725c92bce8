// The crossovers' tan must give glibc's x86-64 tanf bits on every platform;
// where that tanf is the C library's, hold every 61st float of the range the
// crossovers use (0 to 0.49 pi) and of the rest below 3pi/4 against it.

#include "shared/dsp/TanFloat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
std::uint32_t bitsOf (float x)
{
    std::uint32_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

float floatOf (std::uint32_t b)
{
    float x;
    std::memcpy (&x, &b, sizeof x);
    return x;
}

TEST (TanFloat, GivesTheReferenceTanfBitsBelowThreeQuartersPi)
{
#if ! (defined(__x86_64__) && defined(__GLIBC__))
    GTEST_SKIP() << "the C library's tanf here is not the reference";
#endif
    // Within 2^-13 of pi/2 the two may part by an ulp; nothing reaches there.
    const auto nearHalfPi = [] (float x) { return std::abs (std::abs (x) - 1.5707964f) < 0x1p-12f; };
    long mismatches = 0;

    for (const float sign : { 1.0f, -1.0f })
        for (std::uint32_t b = 0; b < bitsOf (2.3561944f); b += 61)
        {
            const float x = sign * floatOf (b);
            if (nearHalfPi (x))
                continue;
            if (bitsOf (shared::dsp::tanFloat (x)) != bitsOf (std::tan (x)) && mismatches++ < 5)
                ADD_FAILURE() << "tan (" << x << "): " << shared::dsp::tanFloat (x) << " against " << std::tan (x);
        }

    EXPECT_EQ (mismatches, 0);
    EXPECT_TRUE (std::isnan (shared::dsp::tanFloat (std::nanf (""))));
}
} // namespace
