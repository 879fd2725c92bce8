// Runs every vector tanh this processor supports over all 2^32 float bit
// patterns and compares it with the C library's tanhf, bit for bit. The
// kernel takes shortcuts for vectors whose lanes are all below 1 or all at
// least 1, and for vectors with no input near 8 or above; inputs in order put
// nearly every vector on one of those paths, so each input also goes through
// vectors whose first two lanes hold fixed inputs that force the others:
// small and large (mixed), small and high (mixed, high counts), large and
// high. It takes a few minutes per variant, too long for the test suite
// (which samples ten million inputs); run it after touching the kernel or on
// a new C library:
//     build/bench/zunk_tanh_exhaustive
#include "shared/simd/VectorMaths.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
float floatFromBits (std::uint32_t bits)
{
    float v;
    std::memcpy (&v, &bits, sizeof v);
    return v;
}

// Counts the inputs of one chunk where the variant differs from the plain
// twin. With no fixed lanes the inputs run in order (one short of the chunk,
// so the kernel's tail runs too); with two, each vector starts with them.
std::uint64_t differences (const shared::simd::TanhVariant& variant, std::uint64_t base, std::size_t chunk,
                           const float* fixed, std::vector<float>& in, std::vector<float>& fast,
                           std::vector<float>& plain, std::uint32_t& firstDiffering)
{
    std::uint64_t differing = 0;
    const auto note = [&] (std::uint32_t bits) { if (differing++ == 0) firstDiffering = bits; };

    if (fixed == nullptr)
    {
        for (std::size_t i = 0; i < chunk; ++i)
            in[i] = floatFromBits ((std::uint32_t) (base + i));

        variant.run (in.data(), fast.data(), chunk - 1);
        variant.run (in.data() + chunk - 1, fast.data() + chunk - 1, 1);
        shared::simd::tanhRunPlain (in.data(), plain.data(), chunk);

        for (std::size_t i = 0; i < chunk; ++i)
            if (std::memcmp (&fast[i], &plain[i], sizeof (float)) != 0)
                note ((std::uint32_t) (base + i));
        return differing;
    }

    const std::size_t lanes = variant.lanes, perVector = lanes - 2;
    const std::size_t vectors = (chunk + perVector - 1) / perVector;
    in.resize (vectors * lanes);
    fast.resize (vectors * lanes);
    plain.resize (vectors * lanes);

    std::size_t next = 0;
    for (std::size_t v = 0; v < vectors; ++v)
    {
        float* lane = in.data() + v * lanes;
        lane[0] = fixed[0];
        lane[1] = fixed[1];
        for (std::size_t j = 2; j < lanes; ++j)
            lane[j] = floatFromBits ((std::uint32_t) (base + (next < chunk ? next++ : 0)));
    }

    variant.run (in.data(), fast.data(), in.size());
    shared::simd::tanhRunPlain (in.data(), plain.data(), in.size());

    for (std::size_t i = 0; i < in.size(); ++i)
        if (std::memcmp (&fast[i], &plain[i], sizeof (float)) != 0)
        {
            std::uint32_t bits;
            std::memcpy (&bits, &in[i], sizeof bits);
            note (bits);
        }
    return differing;
}
} // namespace

int main()
{
    constexpr std::size_t chunk = std::size_t { 1 } << 20;
    std::vector<float> in (chunk), fast (chunk), plain (chunk);
    int failures = 0;
    const auto variants = shared::simd::tanhRunVariants();

    if (variants.empty())
        std::printf ("tanh: no vector kernel on this platform; tanhRun is the C library's tanh\n");

    struct Pass
    {
        const char* name;
        float fixed[2];
    };
    const Pass passes[] { { "in order", {} }, { "beside small and large", { 0.5f, 1.5f } },
                          { "beside small and high", { -0.5f, 10.0f } }, { "beside large and high", { 1.5f, -10.0f } } };

    for (const auto& variant : variants)
    {
        for (const auto& pass : passes)
        {
            const bool inOrder = &pass == &passes[0];
            if (! inOrder && variant.lanes < 4)
                continue;

            std::uint64_t differing = 0;
            std::uint32_t firstDiffering = 0;

            for (std::uint64_t base = 0; base < (std::uint64_t { 1 } << 32); base += chunk)
            {
                std::uint32_t first = 0;
                const auto d = differences (variant, base, chunk, inOrder ? nullptr : pass.fixed, in, fast, plain, first);
                if (d != 0 && differing == 0)
                    firstDiffering = first;
                differing += d;
            }

            if (differing == 0)
            {
                std::printf ("tanh %s, %s: all 4294967296 inputs give the C library's bits\n", variant.name, pass.name);
                continue;
            }

            ++failures;
            std::printf ("tanh %s, %s: %llu inputs differ from the C library, the first 0x%08x\n", variant.name,
                         pass.name, (unsigned long long) differing, (unsigned) firstDiffering);
        }
    }

    return failures == 0 ? 0 : 1;
}
