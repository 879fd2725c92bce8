#include "shared/simd/VectorMaths.h"

#include "shared/env/EnvVars.h"
#include "shared/simd/LaneOps.h"
#include "shared/simd/TanhKernel.h"

#include <cmath>
#include <cstdint>

// The kernel reproduces glibc's tanhf as built for x86-64 (no fused
// multiply-adds) bit for bit. Other C libraries round some inputs differently:
// glibc on arm64, built with fused multiply-adds, lands up to 3 ulp away from
// it on a few inputs in a million, more than the one ulp a vector replacement
// of a C-library function may differ by. There tanhRun stays with the C
// library.
#if defined(__x86_64__) && defined(__GLIBC__) && defined(ZUNK_LANE_OPS4)
 #define ZUNK_VECTOR_TANH 1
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
#if ZUNK_VECTOR_TANH
void tanhRunFourLanes (const float* in, float* out, std::size_t count) noexcept
{
    detail::TanhKernel<detail::Ops4>::run (in, out, count);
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
#else
const TanhRun bestTanhRun = &tanhRunPlain;
#endif
} // namespace

void tanhRun (const float* in, float* out, std::size_t count) noexcept
{
    bestTanhRun (in, out, count);
}

std::vector<TanhVariant> tanhRunVariants()
{
    std::vector<TanhVariant> variants;
#if ZUNK_VECTOR_TANH
    variants.push_back ({ "sse2", &tanhRunFourLanes });
    if (detail::eightLanesAvailable())
        variants.push_back ({ "avx2", &detail::tanhRunEightLanes });
#endif
    return variants;
}
} // namespace shared::simd
