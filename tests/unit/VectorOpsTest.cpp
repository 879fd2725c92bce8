/*
 * Pins down the arithmetic of the in-place sample kernels down to single bits, including where
 * they fuse multiply and add. Seeded noise gives every parameterised test the same input on each
 * run, and the expected values come from scalar code beside it. The fused mixes are checked in two
 * steps: the plain version against std::fma, then the other kernels against the plain version.
 */
#include "shared/simd/VectorOps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

using shared::simd::bufferScale;
using shared::simd::dryWetMix;

namespace
{
// Compares representations, not values: == would accept 0.0f for -0.0f and would reject a NaN
// compared with itself.
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

std::vector<float> randomSignal (std::size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> v (n);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

// Reference of the block rule: two products, one rounding each, then an add.
float separateMulAdd (float out, float dry, float wet, float dryGain)
{
    // volatile makes each product a stored, rounded float, so the compiler cannot contract the
    // expression into a fused multiply-add and blur the difference under test.
    volatile float p = out * wet;
    volatile float q = dry * dryGain;
    return p + q;
}
} // namespace

TEST (VectorOps, UnityGainAndUnityMixLeaveDataUntouched)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> data { nan, inf, -inf, 0.5f, nan };
    const std::vector<float> dry { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };

    bufferScale (data.data(), 1.0f, data.size());
    dryWetMix (data.data(), dry.data(), 1.0f, 0.0f, data.size());

    EXPECT_TRUE (std::isnan (data[0]));
    EXPECT_EQ (data[1], inf);
    EXPECT_EQ (data[2], -inf);
    EXPECT_EQ (data[3], 0.5f);
    EXPECT_TRUE (std::isnan (data[4]));
}

TEST (VectorOps, ZeroGainStillMultipliesSoNaNSurvives)
{
    // Five samples give one block of four plus a tail of one. -2.0f times zero is -0.0f, which
    // EXPECT_EQ accepts as equal to 0.0f.
    std::vector<float> data { std::numeric_limits<float>::quiet_NaN(), 3.0f, -2.0f, 1.0f, 7.0f };
    bufferScale (data.data(), 0.0f, data.size());

    EXPECT_TRUE (std::isnan (data[0]));
    for (std::size_t i = 1; i < data.size(); ++i)
        EXPECT_EQ (data[i], 0.0f);
}

// Lengths that exercise the tail with and without a four-lane block.
class VectorOpsLengths : public ::testing::TestWithParam<std::size_t>
{
};

TEST_P (VectorOpsLengths, ScaleMatchesScalarProduct)
{
    const std::size_t n = GetParam();
    auto data = randomSignal (n, 7);
    const auto original = data;

    bufferScale (data.data(), 0.7071f, n);

    for (std::size_t i = 0; i < n; ++i)
        EXPECT_TRUE (sameBits (data[i], original[i] * 0.7071f)) << "sample " << i;
}

TEST_P (VectorOpsLengths, MixRoundsBlocksSeparatelyAndTheTailFused)
{
    const std::size_t n = GetParam();
    const float wet = 0.672f, dryGain = 0.328f;
    const auto dry = randomSignal (n, 11);
    auto out = randomSignal (n, 13);
    const auto original = out;

    dryWetMix (out.data(), dry.data(), wet, dryGain, n);

    // Rounds down to a multiple of four: for n = 67 samples 0 to 63 are expected with separate
    // roundings and 64 to 66 fused; for n = 3 everything is tail.
    const std::size_t blocked = n - n % 4;
    for (std::size_t i = 0; i < n; ++i)
    {
        // In the tail only dryGain * dry is rounded on its own; out * wet enters the sum exactly
        // and the result is rounded once. Swapping the two products would change bits.
        const float expected = i < blocked ? separateMulAdd (original[i], dry[i], wet, dryGain)
                                           : std::fma (original[i], wet, dryGain * dry[i]);
        EXPECT_TRUE (sameBits (out[i], expected)) << "sample " << i << " of " << n;
    }
}

// The fused mix, whichever kernel this processor picked and the FMA3 one
// where it runs, against its plain twin (std::fma per sample). Random data
// where separate roundings would differ in some samples.
TEST_P (VectorOpsLengths, FusedMixMatchesStdFmaBitForBit)
{
    const std::size_t n = GetParam();
    const float wet = 0.672f, dryGain = 0.328f;
    const auto dry = randomSignal (n, 17);
    const auto original = randomSignal (n, 19);

    auto plain = original;
    shared::simd::fusedMixPlain (plain.data(), dry.data(), wet, dryGain, n);

    bool roundingMatters = false;
    for (std::size_t i = 0; i < n; ++i)
    {
        // An assertion rather than an expectation, because plain serves as the reference for the
        // kernels below and is of no use once it is wrong.
        ASSERT_TRUE (sameBits (plain[i], std::fma (original[i], wet, dryGain * dry[i])));
        roundingMatters = roundingMatters || ! sameBits (plain[i], separateMulAdd (original[i], dry[i], wet, dryGain));
    }
    // A handful of samples may happen to round alike both ways, so proof that the data can tell
    // them apart is demanded only at lengths 64 and 67.
    if (n >= 64)
        EXPECT_TRUE (roundingMatters) << "the data never tells a fused from an unfused mix";

    std::vector<std::pair<const char*, void (*) (float*, const float*, float, float, std::size_t) noexcept>> kernels {
        { "fusedMix", &shared::simd::fusedMix }
    };
    if (shared::simd::detail::fmaAvailable())
        kernels.push_back ({ "fusedMixFma", &shared::simd::detail::fusedMixFma });

    for (const auto& [name, kernel] : kernels)
    {
        // The kernels overwrite their first argument, so each one starts from a fresh copy.
        auto out = original;
        kernel (out.data(), dry.data(), wet, dryGain, n);
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_TRUE (sameBits (out[i], plain[i])) << name << " sample " << i << " of " << n;
    }
}

// 1 and 3 are all tail, 4 and 64 are all blocks, and 5, 7 and 67 have both.
INSTANTIATE_TEST_SUITE_P (TailLengths, VectorOpsLengths, ::testing::Values (1u, 3u, 4u, 5u, 7u, 64u, 67u));

TEST (VectorOps, MixAddsTheDrySignalAndAllowsAliasing)
{
    std::vector<float> out { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f };
    const std::vector<float> dry { 4.0f, 4.0f, 4.0f, 4.0f, 4.0f };
    dryWetMix (out.data(), dry.data(), 1.0f, 0.25f, out.size());
    EXPECT_EQ (out, (std::vector<float> { 2.0f, 3.0f, 4.0f, 5.0f, 6.0f }));

    // Every element is read before it is written.
    std::vector<float> same { 1.0f, -2.0f, 3.0f, -4.0f, 5.0f, 6.0f };
    // With both pointers equal, each sample becomes x * 0.5 + x * 0.25, so -2 gives -1.5. Six
    // samples cover a block and a tail, and these values are exact in float, so == is enough.
    dryWetMix (same.data(), same.data(), 0.5f, 0.25f, same.size());
    EXPECT_EQ (same, (std::vector<float> { 0.75f, -1.5f, 2.25f, -3.0f, 3.75f, 4.5f }));
}
