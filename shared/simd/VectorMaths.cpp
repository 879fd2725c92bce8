#include "shared/simd/VectorMaths.h"

#include "shared/simd/ExpLogKernel.h"
#include "shared/simd/LaneOps.h"
#include "shared/simd/TanhKernel.h"

#include <cmath>
#include <cstdint>

// The kernel reproduces glibc's tanhf as built for x86-64 (no fused
// multiply-adds) bit for bit, and that tanhf is the plug-in's tanh everywhere.
// Other C libraries round some inputs differently: glibc on arm64, built with
// fused multiply-adds, lands up to 3 ulp away from it on a few inputs in a
// million. Only where the C library is the reference do single samples and the
// plain twin call it; elsewhere they run the kernel too.
#if defined(ZUNK_LANE_OPS4)
 #define ZUNK_VECTOR_TANH 1
#endif
#if defined(__x86_64__) && defined(__GLIBC__)
 #define ZUNK_C_LIBRARY_TANH_IS_REFERENCE 1
#else
 #define ZUNK_C_LIBRARY_TANH_IS_REFERENCE 0
#endif

namespace shared::simd
{
float tanhOne (float x) noexcept
{
#if ZUNK_VECTOR_TANH && ! ZUNK_C_LIBRARY_TANH_IS_REFERENCE
    float y;
    detail::TanhKernel<detail::Ops4>::run (&x, &y, 1);
    return y;
#else
    return std::tanh (x);
#endif
}

void tanhRunPlain (const float* in, float* out, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = tanhOne (in[i]);
}

void powRunPlain (const float* in, float y, float* out, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = std::pow (in[i], y);
}

void expRunPlain (const float* in, float* out, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = std::exp (in[i]);
}

// The scalar decibels of shared/dsp (which sits above this folder), written
// out: a test holds the two to the same bits.
void decibelsToGainRunPlain (const float* in, float* out, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = in[i] > -100.0f ? std::pow (10.0f, in[i] * 0.05f) : 0.0f;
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
    if (detail::sixteenLanesAvailable())
        return &detail::tanhRunSixteenLanes;
    if (detail::eightLanesAvailable())
        return &detail::tanhRunEightLanes;
    return &tanhRunFourLanes;
}

const TanhRun bestTanhRun = pickTanhRun();
#else
const TanhRun bestTanhRun = &tanhRunPlain;
#endif

#if ZUNK_LANE_OPS4
ZUNK_FLATTEN void powRunTwoDoubles (const float* in, float y, float* out, std::size_t count) noexcept
{
    detail::ExpLogKernel<detail::Bundled<detail::OpsD2, 2>>::powRun (in, y, out, count);
}

ZUNK_FLATTEN void expRunTwoDoubles (const float* in, float* out, std::size_t count) noexcept
{
    detail::ExpLogKernel<detail::Bundled<detail::OpsD2, 2>>::expRun (in, out, count);
}

ZUNK_FLATTEN void decibelsToGainRunTwoDoubles (const float* in, float* out, std::size_t count) noexcept
{
    detail::ExpLogKernel<detail::Bundled<detail::OpsD2, 2>>::decibelsToGainRun (in, out, count);
}

std::vector<ExpLogVariant> allExpLogVariants()
{
    std::vector<ExpLogVariant> variants { { "two doubles", &powRunTwoDoubles, &expRunTwoDoubles, &decibelsToGainRunTwoDoubles } };
    if (detail::eightLanesAvailable())
        variants.push_back ({ "avx2", &detail::powRunFourDoubles, &detail::expRunFourDoubles,
                              &detail::decibelsToGainRunFourDoubles });
    if (detail::sixteenLanesAvailable())
        variants.push_back ({ "avx512", &detail::powRunEightDoubles, &detail::expRunEightDoubles,
                              &detail::decibelsToGainRunEightDoubles });
    return variants;
}
#else
std::vector<ExpLogVariant> allExpLogVariants() { return {}; }
#endif

// The widest, like bestTanhRun; but two double lanes (SSE2 or NEON alone)
// cost more than the C library's own scalar powf and expf, so there the stages
// keep calling the C library.
ExpLogVariant pickExpLog()
{
    const auto variants = allExpLogVariants();
    if (variants.size() < 2)
        return { "plain", &powRunPlain, &expRunPlain, &decibelsToGainRunPlain };
    return variants.back();
}

const ExpLogVariant bestExpLog = pickExpLog();
} // namespace

void powRun (const float* in, float y, float* out, std::size_t count) noexcept
{
    bestExpLog.pow (in, y, out, count);
}

void expRun (const float* in, float* out, std::size_t count) noexcept
{
    bestExpLog.exp (in, out, count);
}

void decibelsToGainRun (const float* in, float* out, std::size_t count) noexcept
{
    bestExpLog.decibelsToGain (in, out, count);
}

std::vector<ExpLogVariant> expLogVariants()
{
    return allExpLogVariants();
}

void tanhRun (const float* in, float* out, std::size_t count) noexcept
{
    bestTanhRun (in, out, count);
}

std::vector<TanhVariant> tanhRunVariants()
{
    std::vector<TanhVariant> variants;
#if ZUNK_VECTOR_TANH
  #if defined(__aarch64__) || defined(_M_ARM64)
    variants.push_back ({ "neon", &tanhRunFourLanes, 4 });
  #else
    variants.push_back ({ "sse2", &tanhRunFourLanes, 4 });
  #endif
    if (detail::eightLanesAvailable())
        variants.push_back ({ "avx2", &detail::tanhRunEightLanes, 8 });
    if (detail::sixteenLanesAvailable())
        variants.push_back ({ "avx512", &detail::tanhRunSixteenLanes, 16 });
#endif
    return variants;
}
} // namespace shared::simd
