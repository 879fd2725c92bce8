// The vector maths kernels against the C library, per 64-sample run (the
// length the stages hand them): every variant this processor has, and the
// plain twin. tanh's inputs straddle |x| = 1, where it mixes branches.
#include "shared/simd/VectorMaths.h"

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>
#include <random>

namespace
{
constexpr std::size_t kRun = shared::simd::kMathsRunLength;

// The fixed seed makes each call return the same values for a given range in every run, so the
// plain and vector rows are timed on identical data.
std::array<float, kRun> inputs (float lo, float hi)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> u (lo, hi);
    std::array<float, kRun> v {};
    for (auto& x : v)
        x = u (rng);
    return v;
}

// Each iteration makes one kernel call, counted as kRun items, so the reported rate is in samples
// rather than calls.
template <typename Run>
void runMaths (benchmark::State& state, Run&& run)
{
    for (auto _ : state)
        run();
    state.SetItemsProcessed (state.iterations() * (std::int64_t) kRun);
}

// The registered lambdas run after this function has returned. The input and output arrays are
// therefore static, while the table entries, which die with their vectors, are captured by value.
void registerAll()
{
    using namespace shared::simd;
    static const auto depth = inputs (1.0e-6f, 1.0f);
    static const auto dB = inputs (-9.0f, 0.0f);
    static const auto knee = inputs (-1.0f, 0.0f);
    // Every benchmark writes here and none reads it as input, so one kernel's results never feed
    // the next.
    static std::array<float, kRun> out {};

    struct Entry
    {
        std::string name;
        PowRun pow;
        MathsRun exp, decibels;
    };
    // The plain twin goes in first, so its rows appear even when expLogVariants() returns nothing.
    std::vector<Entry> entries { { "plain", &powRunPlain, &expRunPlain, &decibelsToGainRunPlain } };
    for (const auto& v : expLogVariants())
        entries.push_back ({ v.name, v.pow, v.exp, v.decibelsToGain });

    static const auto shaper = inputs (-2.0f, 2.0f);
    std::vector<TanhVariant> tanhs { { "plain", &tanhRunPlain } };
    for (const auto& v : tanhRunVariants())
        tanhs.push_back (v);
    for (const auto& t : tanhs)
        benchmark::RegisterBenchmark ((std::string ("tanhRun/") + t.name).c_str(), [t] (benchmark::State& s) {
            runMaths (s, [&] { t.run (shaper.data(), out.data(), kRun); benchmark::DoNotOptimize (out.data()); });
        });

    for (const auto& e : entries)
    {
        benchmark::RegisterBenchmark (("powRun/" + e.name).c_str(), [e] (benchmark::State& s) {
            runMaths (s, [&] { e.pow (depth.data(), 0.9f, out.data(), kRun); benchmark::DoNotOptimize (out.data()); });
        });
        benchmark::RegisterBenchmark (("expRun/" + e.name).c_str(), [e] (benchmark::State& s) {
            runMaths (s, [&] { e.exp (knee.data(), out.data(), kRun); benchmark::DoNotOptimize (out.data()); });
        });
        benchmark::RegisterBenchmark (("decibelsToGainRun/" + e.name).c_str(), [e] (benchmark::State& s) {
            runMaths (s, [&] { e.decibels (dB.data(), out.data(), kRun); benchmark::DoNotOptimize (out.data()); });
        });
    }
}

// The comma expression discards the void call and yields true, which lets a namespace-scope
// initialiser register the benchmarks during static initialisation, before main can run them.
const bool registered = (registerAll(), true);
} // namespace
