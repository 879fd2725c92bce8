#include "shared/simd/VectorMaths.h"

#include "shared/env/EnvVars.h"
#include "shared/simd/LaneOps.h"
#include "shared/simd/TanhKernel.h"

#include <cmath>
#include <cstdint>

#if defined(__aarch64__) || defined(_M_ARM64)
 #define ZUNK_MATHS_NEON 1
#elif defined(__SSE2__) || defined(_M_X64)
 #define ZUNK_MATHS_SSE2 1
#endif

namespace shared::simd
{
void tanhRunPlain (const float* in, float* out, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = std::tanh (in[i]);
}

bool exactMathsRequested() noexcept
{
    return zr::env::switchOn ("ZR_ZUNK_EXACT_MATH");
}

namespace
{
void tanhRunFourLanes (const float* in, float* out, std::size_t count) noexcept
{
#if ZUNK_MATHS_SSE2 || ZUNK_MATHS_NEON
    detail::TanhKernel<detail::Ops4>::run (in, out, count);
#else
    tanhRunPlain (in, out, count);
#endif
}

// The widest kernel this processor runs, chosen once when the library loads
// (a namespace-scope initialiser: no guard, so the audio thread never waits).
TanhRun pickTanhRun() noexcept
{
    if (detail::eightLanesAvailable())
        return &detail::tanhRunEightLanes;
    return &tanhRunFourLanes;
}

const TanhRun bestTanhRun = pickTanhRun();
} // namespace

void tanhRun (const float* in, float* out, std::size_t count) noexcept
{
    bestTanhRun (in, out, count);
}

std::vector<TanhVariant> tanhRunVariants()
{
    std::vector<TanhVariant> variants;
#if ZUNK_MATHS_SSE2
    variants.push_back ({ "sse2", &tanhRunFourLanes });
#elif ZUNK_MATHS_NEON
    variants.push_back ({ "neon", &tanhRunFourLanes });
#endif
    if (detail::eightLanesAvailable())
        variants.push_back ({ "avx2", &detail::tanhRunEightLanes });
    return variants;
}
} // namespace shared::simd
