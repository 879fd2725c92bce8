// The recursive filter kernels on a 512-sample stereo block: the plain twins
// against the stereo kernels, and the crossover all-passes and the tone
// cascade as one skewed pipeline against the two kernels one after the other.
#include "shared/simd/AllpassCascade.h"
#include "shared/simd/Biquad.h"

#include <benchmark/benchmark.h>

#include <array>
#include <random>

namespace
{
constexpr std::size_t kBlock = 512;

struct Fixture
{
    std::array<float, kBlock> input0 {}, input1 {}, ch0 {}, ch1 {};
    std::array<float, 8> allpass { -0.97f, -0.97f, -0.5f, -0.5f };
    shared::simd::AllpassSectionState ap0[8] {}, ap1[8] {};
    shared::simd::BiquadCoefficients c[4] { { 1.0012f, -1.9876f, 0.9866f, -1.9876f, 0.9878f },
                                            { 1.0210f, -1.5532f, 0.6321f, -1.5532f, 0.6531f },
                                            { 0.9512f, -1.1234f, 0.4021f, -1.1421f, 0.3346f },
                                            { 1.0831f, -0.8876f, 0.5520f, -0.8876f, 0.6351f } };
    shared::simd::BiquadState s0[4] {}, s1[4] {};

    Fixture()
    {
        std::mt19937 rng (3);
        std::uniform_real_distribution<float> u (-0.5f, 0.5f);
        for (std::size_t i = 0; i < kBlock; ++i)
        {
            input0[i] = u (rng);
            input1[i] = u (rng);
        }
    }
};

template <typename Run>
void runBlocks (benchmark::State& state, Run&& run)
{
    Fixture f;
    for (auto _ : state)
    {
        // Fresh input each time: filtering the same block over and over
        // would let it grow without bound.
        f.ch0 = f.input0;
        f.ch1 = f.input1;
        run (f);
        benchmark::DoNotOptimize (f.ch0.data());
        benchmark::DoNotOptimize (f.ch1.data());
    }
    state.SetItemsProcessed (state.iterations() * (std::int64_t) kBlock);
}

using namespace shared::simd;

void biquadCascade4 (benchmark::State& state)
{
    const bool plain = state.range (0) == 0;
    runBlocks (state, [plain] (Fixture& f) {
        (plain ? biquadCascadeStereoPlain : biquadCascadeStereo) (f.ch0.data(), f.ch1.data(), kBlock, f.c, f.s0, f.s1, 4);
    });
}
BENCHMARK (biquadCascade4)->ArgName ("fast")->Arg (0)->Arg (1);

void allpassCascade4 (benchmark::State& state)
{
    const bool plain = state.range (0) == 0;
    runBlocks (state, [plain] (Fixture& f) {
        (plain ? allpassCascadeStereoPlain : allpassCascadeStereo) (f.ch0.data(), f.ch1.data(), kBlock, f.allpass.data(), 4,
                                                                    f.ap0, f.ap1);
    });
}
BENCHMARK (allpassCascade4)->ArgName ("fast")->Arg (0)->Arg (1);

// 0: plain twin, 1: the two stereo kernels in turn, 2: the fused loop; over
// the block in calls of `length` samples (the host's block size).
void allpassThenBiquads (benchmark::State& state)
{
    const auto mode = state.range (0);
    const auto length = (std::size_t) state.range (1);
    runBlocks (state, [mode, length] (Fixture& f) {
        for (std::size_t start = 0; start < kBlock; start += length)
        {
            float* const x0 = f.ch0.data() + start;
            float* const x1 = f.ch1.data() + start;
            if (mode == 0)
                allpassBiquadCascadeStereoPlain (x0, x1, length, f.allpass.data(), 4, f.ap0, f.ap1, f.c, f.s0, f.s1, 4);
            else if (mode == 1)
            {
                allpassCascadeStereo (x0, x1, length, f.allpass.data(), 4, f.ap0, f.ap1);
                biquadCascadeStereo (x0, x1, length, f.c, f.s0, f.s1, 4);
            }
            else
                allpassBiquadCascadeStereo (x0, x1, length, f.allpass.data(), 4, f.ap0, f.ap1, f.c, f.s0, f.s1, 4);
        }
    });
}
BENCHMARK (allpassThenBiquads)->ArgNames ({ "mode", "length" })->ArgsProduct ({ { 0, 1, 2 }, { 64, 512 } });

void biquadSingle (benchmark::State& state)
{
    const bool plain = state.range (0) == 0;
    runBlocks (state, [plain] (Fixture& f) {
        (plain ? biquadStereoPlain : biquadStereo) (f.ch0.data(), f.ch1.data(), kBlock, f.c[0], f.s0[0], f.s1[0]);
    });
}
BENCHMARK (biquadSingle)->ArgName ("fast")->Arg (0)->Arg (1);
} // namespace
