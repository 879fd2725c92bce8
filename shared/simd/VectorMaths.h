#pragma once

#include <cstddef>
#include <vector>

// Maths functions over runs of samples, for the stages whose per-sample C
// library calls (tanh, pow, exp) dominated the chain's cost.
//
// tanhRun evaluates sixteen lanes at a time on processors with AVX-512, eight
// with AVX2, four otherwise, with the classic expm1-based tanhf: the same
// argument reduction, polynomial and float operations in the same order as
// glibc's scalar tanhf on x86-64, so there it returns the very same bits for
// every float input (zunk_tanh_exhaustive checks all 2^32, the unit tests ten
// million). That tanhf is the plug-in's tanh on every platform: other C
// libraries round a few inputs differently (glibc on arm64, built with fused
// multiply-adds, by up to 3 ulp), so there the kernel stands in for the C
// library, single samples (tanhOne) and the plain twin included, and the
// sound is the same everywhere.
//
// powRun, expRun and decibelsToGainRun evaluate each float in double
// precision (ExpLogKernel.h) and round once, handing results near a rounding
// boundary back to the C library: within one ulp of powf and expf for every
// input, and on glibc their very bits for every float the stages feed them
// (zunk_explog_exhaustive checks those ranges, the unit tests ten million
// inputs each).
//
// Each has a straightforward twin (…Plain) that calls the C library per
// sample. The tuning's exact maths switch makes every stage use the twins,
// which gives exactly the output of the per-sample code; stages take it from
// their settings when they are prepared.
namespace shared::simd
{
using TanhRun = void (*) (const float* in, float* out, std::size_t count) noexcept;
using MathsRun = TanhRun;
using PowRun = void (*) (const float* in, float y, float* out, std::size_t count) noexcept;

void tanhRun (const float* in, float* out, std::size_t count) noexcept;
void tanhRunPlain (const float* in, float* out, std::size_t count) noexcept;

// The tanh of one sample, with the same bits as tanhRun: the C library's where
// that is the reference, the kernel's elsewhere.
float tanhOne (float x) noexcept;

// The run function for a stage: the plain twin when exact maths is asked for.
inline TanhRun tanhRunFor (bool exactMaths) noexcept { return exactMaths ? &tanhRunPlain : &tanhRun; }

// Every vector implementation this processor can run, for the tests that hold
// each one against the plain twin.
struct TanhVariant
{
    const char* name;
    TanhRun run;
    std::size_t lanes = 1; // samples per vector
};
std::vector<TanhVariant> tanhRunVariants();

// out[i] = powf (in[i], y).
void powRun (const float* in, float y, float* out, std::size_t count) noexcept;
void powRunPlain (const float* in, float y, float* out, std::size_t count) noexcept;
// out[i] = expf (in[i]).
void expRun (const float* in, float* out, std::size_t count) noexcept;
void expRunPlain (const float* in, float* out, std::size_t count) noexcept;
// out[i] = shared::dsp::decibelsToGain (in[i]): 10^(dB/20), 0 at or below -100 dB.
void decibelsToGainRun (const float* in, float* out, std::size_t count) noexcept;
void decibelsToGainRunPlain (const float* in, float* out, std::size_t count) noexcept;

inline PowRun powRunFor (bool exactMaths) noexcept { return exactMaths ? &powRunPlain : &powRun; }
inline MathsRun expRunFor (bool exactMaths) noexcept { return exactMaths ? &expRunPlain : &expRun; }
inline MathsRun decibelsToGainRunFor (bool exactMaths) noexcept
{
    return exactMaths ? &decibelsToGainRunPlain : &decibelsToGainRun;
}

// Every vector implementation of the three this processor can run.
struct ExpLogVariant
{
    const char* name;
    PowRun pow;
    MathsRun exp;
    MathsRun decibelsToGain;
};
std::vector<ExpLogVariant> expLogVariants();

namespace detail
{
void tanhRunEightLanes (const float* in, float* out, std::size_t count) noexcept;
// True on processors with AVX2, where the eight-lane kernels run.
bool eightLanesAvailable() noexcept;
void tanhRunSixteenLanes (const float* in, float* out, std::size_t count) noexcept;
// True on processors with AVX-512 F and DQ, where the sixteen-lane kernels run.
bool sixteenLanesAvailable() noexcept;

// The double-precision kernels: four lanes with AVX2, eight with AVX-512.
void powRunFourDoubles (const float* in, float y, float* out, std::size_t count) noexcept;
void expRunFourDoubles (const float* in, float* out, std::size_t count) noexcept;
void decibelsToGainRunFourDoubles (const float* in, float* out, std::size_t count) noexcept;
void powRunEightDoubles (const float* in, float y, float* out, std::size_t count) noexcept;
void expRunEightDoubles (const float* in, float* out, std::size_t count) noexcept;
void decibelsToGainRunEightDoubles (const float* in, float* out, std::size_t count) noexcept;
} // namespace detail

// Shapers process a block in runs of this many samples through stack scratch,
// so they need no buffers sized at preparation.
inline constexpr std::size_t kMathsRunLength = 64;
} // namespace shared::simd
