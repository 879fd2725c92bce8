// The upward stage's pipelined pair loop (UpwardKernels.h) for AVX-512 F, DQ
// and VL. The build compiles this file alone with those enabled (x86-64 with
// GCC or Clang); the stage calls into it only on processors that have them.
#include "shared/simd/UpwardFollower.h"

#if defined(__AVX512F__) && defined(__AVX512DQ__) && defined(__AVX512VL__)
 #include "shared/simd/LaneOpsAvx512.h"
 #include "shared/simd/UpwardKernels.h"
#endif

namespace shared::simd
{
#if defined(__AVX512F__) && defined(__AVX512DQ__) && defined(__AVX512VL__)
ZUNK_FLATTEN std::size_t upwardPairWide (float* ch0, float* ch1, std::size_t count, StereoUpwardFollower& follower,
                                         StereoBiquadStepper* shelf, float exponent, float depthScaleDb) noexcept
{
    using Kernel = detail::UpwardPairKernel<detail::Bundled<detail::OpsD8, 2>>;
    // powRun hands a run with an exponent that is not finite to the C library
    // whole; so does the stage's own loop.
    const std::size_t groups = count / Kernel::samples;
    if (groups == 0 || ! std::isfinite (exponent))
        return 0;

    if (shelf != nullptr)
        Kernel::run<true> (ch0, ch1, groups, follower, shelf, exponent, depthScaleDb);
    else
        Kernel::run<false> (ch0, ch1, groups, follower, shelf, exponent, depthScaleDb);
    return groups * Kernel::samples;
}

bool upwardPairWideAvailable() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq")
           && __builtin_cpu_supports ("avx512vl");
}
#else
std::size_t upwardPairWide (float*, float*, std::size_t, StereoUpwardFollower&, StereoBiquadStepper*, float,
                            float) noexcept
{
    return 0;
}

bool upwardPairWideAvailable() noexcept
{
    return false;
}
#endif
} // namespace shared::simd
