#pragma once

#include <cstddef>
#include <vector>

// Maths functions over runs of samples, for the shapers whose per-sample tanh
// dominated the chain's cost.
//
// tanhRun evaluates eight lanes at a time on processors with AVX2, four
// otherwise, with the classic expm1-based tanhf: the same argument reduction,
// polynomial and float operations in the same order as glibc's scalar tanhf
// on x86-64, so there it returns the very same bits for every float input
// (zunk_tanh_exhaustive checks all 2^32, the unit tests ten million). Other C
// libraries round a few inputs differently (glibc on arm64 by up to 3 ulp), so
// elsewhere tanhRun is the C library's tanh.
// tanhRunPlain is its straightforward twin: std::tanh per sample.
//
// ZR_ZUNK_EXACT_MATH (on at 1 or more) makes every stage use the twin; stages
// read it when they are prepared.
namespace shared::simd
{
using TanhRun = void (*) (const float* in, float* out, std::size_t count) noexcept;

void tanhRun (const float* in, float* out, std::size_t count) noexcept;
void tanhRunPlain (const float* in, float* out, std::size_t count) noexcept;

// The run function for a stage: the plain twin when exact maths is asked for.
inline TanhRun tanhRunFor (bool exactMaths) noexcept { return exactMaths ? &tanhRunPlain : &tanhRun; }

// Every vector implementation this processor can run (none where tanhRun is
// the C library's), for the tests that hold each one against the plain twin.
struct TanhVariant
{
    const char* name;
    TanhRun run;
};
std::vector<TanhVariant> tanhRunVariants();

namespace detail
{
void tanhRunEightLanes (const float* in, float* out, std::size_t count) noexcept;
// True on processors with AVX2, where the eight-lane kernels run.
bool eightLanesAvailable() noexcept;
} // namespace detail

// Reads ZR_ZUNK_EXACT_MATH. Call it when preparing, never per block.
bool exactMathsRequested() noexcept;

// Shapers process a block in runs of this many samples through stack scratch,
// so they need no buffers sized at preparation.
inline constexpr std::size_t kMathsRunLength = 64;
} // namespace shared::simd
