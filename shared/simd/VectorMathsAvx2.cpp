// The eight-lane kernels. The build compiles this file alone with AVX2 enabled
// (x86-64 with GCC or Clang); the library calls them only on processors that
// have AVX2, so the rest of it still runs on any x86-64.
#include "shared/simd/AllpassChains.h"
#include "shared/simd/ChainCoefficientKernel.h"
#include "shared/simd/ExpLogKernel.h"
#include "shared/simd/TanhKernel.h"
#include "shared/simd/VectorMaths.h"

#if defined(__AVX2__)
 #include "shared/simd/LaneOpsAvx2.h"
#endif

namespace shared::simd::detail
{
#if defined(__AVX2__)
void tanhRunEightLanes (const float* in, float* out, std::size_t count) noexcept
{
    TanhKernel<Ops8>::run (in, out, count);
}

void allpassChainCoefficientsEightLanes (float centre, const float* stageGain, int count, float maxHz,
                                         float radiansPerHz, float* k) noexcept
{
    ChainCoefficientKernel<Ops8>::run (centre, stageGain, count, maxHz, radiansPerHz, k);
}

void allpassCoefficientsForHzEightLanes (const float* hz, int count, float maxHz, float radiansPerHz, float* k) noexcept
{
    ChainCoefficientKernel<Ops8>::runForHz (hz, count, maxHz, radiansPerHz, k);
}

ZUNK_FLATTEN void powRunFourDoubles (const float* in, float y, float* out, std::size_t count) noexcept
{
    ExpLogKernel<Bundled<OpsD4, 2>>::powRun (in, y, out, count);
}

ZUNK_FLATTEN void expRunFourDoubles (const float* in, float* out, std::size_t count) noexcept
{
    ExpLogKernel<Bundled<OpsD4, 2>>::expRun (in, out, count);
}

ZUNK_FLATTEN void decibelsToGainRunFourDoubles (const float* in, float* out, std::size_t count) noexcept
{
    ExpLogKernel<Bundled<OpsD4, 2>>::decibelsToGainRun (in, out, count);
}

bool eightLanesAvailable() noexcept
{
    // The kernels are picked by initialisers that may run before the
    // compiler's own processor detection; it is safe to run that twice.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2");
}
#else
void tanhRunEightLanes (const float* in, float* out, std::size_t count) noexcept
{
    tanhRunPlain (in, out, count);
}

void allpassChainCoefficientsEightLanes (float centre, const float* stageGain, int count, float maxHz,
                                         float radiansPerHz, float* k) noexcept
{
    allpassChainCoefficientsPlain (centre, stageGain, count, maxHz, radiansPerHz, k);
}

void allpassCoefficientsForHzEightLanes (const float* hz, int count, float maxHz, float radiansPerHz, float* k) noexcept
{
    allpassCoefficientsForHzPlain (hz, count, maxHz, radiansPerHz, k);
}

void powRunFourDoubles (const float* in, float y, float* out, std::size_t count) noexcept
{
    powRunPlain (in, y, out, count);
}

void expRunFourDoubles (const float* in, float* out, std::size_t count) noexcept
{
    expRunPlain (in, out, count);
}

void decibelsToGainRunFourDoubles (const float* in, float* out, std::size_t count) noexcept
{
    decibelsToGainRunPlain (in, out, count);
}

bool eightLanesAvailable() noexcept
{
    return false;
}
#endif
} // namespace shared::simd::detail
