// Runs every vector tanh this processor supports over all 2^32 float bit
// patterns and compares it with the C library's tanhf, bit for bit. It takes
// about a minute per variant, too long for the test suite (which samples ten
// million inputs); run it after touching the kernel or on a new C library:
//     build/bench/zunk_tanh_exhaustive
#include "shared/simd/VectorMaths.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

int main()
{
    constexpr std::size_t chunk = std::size_t { 1 } << 20;
    std::vector<float> in (chunk), fast (chunk), plain (chunk);
    int failures = 0;
    const auto variants = shared::simd::tanhRunVariants();

    if (variants.empty())
        std::printf ("tanh: no vector kernel on this platform; tanhRun is the C library's tanh\n");

    for (const auto& variant : variants)
    {
        std::uint64_t differing = 0;
        std::uint32_t firstDiffering = 0;

        for (std::uint64_t base = 0; base < (std::uint64_t { 1 } << 32); base += chunk)
        {
            for (std::size_t i = 0; i < chunk; ++i)
            {
                const auto bits = (std::uint32_t) (base + i);
                std::memcpy (&in[i], &bits, sizeof bits);
            }

            // One short of the chunk, so the kernel's tail runs on every chunk.
            variant.run (in.data(), fast.data(), chunk - 1);
            variant.run (in.data() + chunk - 1, fast.data() + chunk - 1, 1);
            shared::simd::tanhRunPlain (in.data(), plain.data(), chunk);

            for (std::size_t i = 0; i < chunk; ++i)
                if (std::memcmp (&fast[i], &plain[i], sizeof (float)) != 0 && differing++ == 0)
                    firstDiffering = (std::uint32_t) (base + i);
        }

        if (differing == 0)
        {
            std::printf ("tanh %s: all 4294967296 inputs give the C library's bits\n", variant.name);
            continue;
        }

        ++failures;
        std::printf ("tanh %s: %llu inputs differ from the C library, the first 0x%08x\n", variant.name,
                     (unsigned long long) differing, (unsigned) firstDiffering);
    }

    return failures == 0 ? 0 : 1;
}
