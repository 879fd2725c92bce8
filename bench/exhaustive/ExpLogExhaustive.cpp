// Runs every vector pow, exp and decibel-to-gain this processor supports over
// every float the stages can hand them and compares each result with the C
// library's, bit for bit:
//   - pow (depth, 0.9), the upward compressors' curve: depth in (0, 1];
//   - the decibel gain: every dB from -100 to +30;
//   - exp, the parallel clipper's knee: every argument in [-1, 0].
// A few minutes per variant, too long for the test suite (which samples ten
// million inputs each); run it after touching the kernels or on a new C
// library:
//     build/bench/zunk_explog_exhaustive
#include "shared/simd/VectorMaths.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
float fromBits (std::uint32_t b)
{
    float f;
    std::memcpy (&f, &b, sizeof f);
    return f;
}

std::uint32_t bitsOf (float f)
{
    std::uint32_t b;
    std::memcpy (&b, &f, sizeof b);
    return b;
}

// Every float from lo up to hi (both the same sign), in chunks.
template <typename Fast, typename Plain>
std::uint64_t sweep (float lo, float hi, Fast&& fast, Plain&& plain, std::uint64_t& total)
{
    constexpr std::size_t chunk = std::size_t { 1 } << 20;
    std::vector<float> in (chunk), a (chunk), b (chunk);
    std::uint64_t differing = 0;

    // Floats of one sign are ordered like their bit patterns (reversed for
    // negative ones).
    std::uint32_t from = bitsOf (lo), to = bitsOf (hi);
    if (from > to)
        std::swap (from, to);

    for (std::uint64_t base = from; base <= to; base += chunk)
    {
        const auto n = (std::size_t) std::min<std::uint64_t> (chunk, (std::uint64_t) to + 1 - base);
        for (std::size_t i = 0; i < n; ++i)
            in[i] = fromBits ((std::uint32_t) (base + i));
        fast (in.data(), a.data(), n);
        plain (in.data(), b.data(), n);
        for (std::size_t i = 0; i < n; ++i)
            differing += std::memcmp (&a[i], &b[i], sizeof (float)) != 0 ? 1u : 0u;
        total += n;
    }
    return differing;
}
} // namespace

int main()
{
    using namespace shared::simd;
    int failures = 0;
    const auto variants = expLogVariants();

    if (variants.empty())
        std::printf ("no vector pow or exp on this platform\n");

    for (const auto& v : variants)
    {
        const auto report = [&] (const char* what, std::uint64_t differing, std::uint64_t total)
        {
            std::printf ("%s %s: %llu inputs, %llu differ from the C library\n", v.name, what, (unsigned long long) total,
                         (unsigned long long) differing);
            failures += differing != 0 ? 1 : 0;
        };

        std::uint64_t total = 0;
        auto differing = sweep (fromBits (1), 1.0f,
                                [&] (const float* in, float* out, std::size_t n) { v.pow (in, 0.9f, out, n); },
                                [] (const float* in, float* out, std::size_t n) { powRunPlain (in, 0.9f, out, n); }, total);
        report ("pow (x, 0.9), x in (0, 1]", differing, total);

        total = 0;
        differing = sweep (-0.0f, -100.0f, v.decibelsToGain, decibelsToGainRunPlain, total)
                    + sweep (0.0f, 30.0f, v.decibelsToGain, decibelsToGainRunPlain, total);
        report ("decibels to gain, -100 to +30 dB", differing, total);

        total = 0;
        differing = sweep (-0.0f, -1.0f, v.exp, expRunPlain, total);
        report ("exp, [-1, 0]", differing, total);
    }

    return failures == 0 ? 0 : 1;
}
