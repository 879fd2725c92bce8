#pragma once

#include <cstddef>
#include <vector>

// Chains of first-order all-pass stages whose coefficients change every
// sample, as the disperser's phaser runs them. Stage i of a chain, for its
// input sample `in` at time j, with the coefficient k[j * rowStride + i]:
//     out = k * (in - y1) + x1;   x1 = in;   y1 = out
// and the chain's output is the last stage's out.
//
// The chain runs skewed: at step t stage i works on sample t - i, so the
// updates within a step are independent and the chain's length does not hold
// the processor up. Each stage still sees its samples in order, with the same
// arithmetic, so the result equals running the chain sample by sample.
namespace shared::simd
{
struct FirstOrderAllpassState
{
    float x1 = 0.0f;
    float y1 = 0.0f;
};

inline constexpr int kMaxAllpassChainStages = 42;

// One chain from x into y (length samples); 0 stages copies x to y.
void allpassChainSkewed (const float* x, float* y, int length, FirstOrderAllpassState* state, const float* k,
                         int stages, int rowStride) noexcept;

// Four independent chains at once, one per vector lane (SSE2 on x86-64, NEON
// on arm64), each with its own input, output, states and coefficient rows.
// Bit for bit the same as four calls of allpassChainSkewed (its plain twin,
// allpassChainsSkewed4Plain). stages <= kMaxAllpassChainStages.
void allpassChainsSkewed4 (const float* const* x, float* const* y, int length, FirstOrderAllpassState* const* state,
                           const float* const* k, int stages, int rowStride) noexcept;

void allpassChainsSkewed4Plain (const float* const* x, float* const* y, int length, FirstOrderAllpassState* const* state,
                                const float* const* k, int stages, int rowStride) noexcept;

// Four chains as allpassChainsSkewed4 runs them, for the disperser's two
// channels of one or two chains, with the coefficients in one array of rows
// of `stages`: all four chains share k[j * stages + i], or (pairs) chains 0
// and 1 take k[(j * stages + i) * 2] and chains 2 and 3 the value next to it.
// A vector's coefficients then come from one load. Bit for bit the same as
// its plain twin, which runs each chain sample by sample. Zero stages copies.
void allpassChainsSharedRows (const float* const* x, float* const* y, int length, FirstOrderAllpassState* const* state,
                              const float* k, int stages, bool pairs) noexcept;

void allpassChainsSharedRowsPlain (const float* const* x, float* const* y, int length, FirstOrderAllpassState* const* state,
                                   const float* k, int stages, bool pairs) noexcept;

// Every vector build of allpassChainsSharedRows this processor can run (four
// lanes; sixteen with AVX-512), for the tests; the last is the one it uses.
struct AllpassSharedRowsVariant
{
    const char* name;
    void (*run) (const float* const*, float* const*, int, FirstOrderAllpassState* const*, const float*, int,
                 bool) noexcept;
};
std::vector<AllpassSharedRowsVariant> allpassChainsSharedRowsVariants();

// Two chains (channels 0 and 1) on one shared array of rows, k[j * stages + i],
// each cut in halves that run side by side in four lanes, the second half
// behind the first, so that no lane is spare. Bit for bit the same as its
// plain twin, which runs each chain sample by sample. The rows are read from
// kAllpassSplitPadRows rows before k to as many past the last sample; what
// those hold only needs to be finite.
inline constexpr int kAllpassSplitPadRows = kMaxAllpassChainStages / 2 + 1;

void allpassChainPairSplit (const float* const* x, float* const* y, int length, FirstOrderAllpassState* const* state,
                            const float* k, int stages) noexcept;

void allpassChainPairSplitPlain (const float* const* x, float* const* y, int length, FirstOrderAllpassState* const* state,
                                 const float* k, int stages) noexcept;

// Every build of allpassChainPairSplit this processor can run, for the tests;
// the last is the one it uses. With AVX-512 the chains are not cut: eight
// stages of both per register.
struct AllpassPairSplitVariant
{
    const char* name;
    void (*run) (const float* const*, float* const*, int, FirstOrderAllpassState* const*, const float*, int) noexcept;
};
std::vector<AllpassPairSplitVariant> allpassChainPairSplitVariants();

// One row of a chain's coefficients: stage i's frequency is centre times
// stageGain[i], confined to 25 Hz..maxHz (and 20 Hz..maxHz), and its
// coefficient (tan θ - 1) / (tan θ + 1) at θ = frequency * radiansPerHz,
// computed as 2 sin θ / (sin θ + cos θ) - 1 so that its distance from -1
// (which sets the pole of the lowest stages) keeps full relative precision.
// For 0 < θ <= 0.45π the sine and cosine series are exact to well within
// float rounding. Eight stages per vector on processors with AVX2, four
// otherwise; allpassChainCoefficientsPlain is the one-stage-at-a-time twin.
void allpassChainCoefficients (float centre, const float* stageGain, int count, float maxHz, float radiansPerHz,
                               float* k) noexcept;

void allpassChainCoefficientsPlain (float centre, const float* stageGain, int count, float maxHz, float radiansPerHz,
                                    float* k) noexcept;

// Coefficient rows for a run of samples: row j, at k + j * stages, is what
// allpassChainCoefficients gives for centres[j], bit for bit. The rows lie end
// to end and are computed as one flat array, so a vector is never left part
// empty at the end of a row. allpassChainCoefficientRowsPlain is the twin.
void allpassChainCoefficientRows (const float* centres, int samples, const float* stageGain, int stages, float maxHz,
                                  float radiansPerHz, float* k) noexcept;

void allpassChainCoefficientRowsPlain (const float* centres, int samples, const float* stageGain, int stages,
                                       float maxHz, float radiansPerHz, float* k) noexcept;

// The same rows for two chains at once, side by side as
// allpassChainsSharedRows reads them in pairs: chain A's stage i at sample j at
// k[(j * stages + i) * 2] (from centresA[j]), chain B's next to it.
void allpassChainCoefficientRowPairs (const float* centresA, const float* centresB, int samples, const float* stageGain,
                                      int stages, float maxHz, float radiansPerHz, float* k) noexcept;

void allpassChainCoefficientRowPairsPlain (const float* centresA, const float* centresB, int samples,
                                           const float* stageGain, int stages, float maxHz, float radiansPerHz,
                                           float* k) noexcept;

// The coefficients for stage frequencies hz[0..count) that are centre times
// gain already, into k (which may be hz); what both of the above run on.
void allpassCoefficientsForHz (const float* hz, int count, float maxHz, float radiansPerHz, float* k) noexcept;

void allpassCoefficientsForHzPlain (const float* hz, int count, float maxHz, float radiansPerHz, float* k) noexcept;

// Every vector implementation this processor can run, for the tests.
struct AllpassCoefficientVariant
{
    const char* name;
    void (*run) (float, const float*, int, float, float, float*) noexcept;
    void (*forHz) (const float*, int, float, float, float*) noexcept;
};
std::vector<AllpassCoefficientVariant> allpassChainCoefficientVariants();

namespace detail
{
void allpassChainCoefficientsEightLanes (float centre, const float* stageGain, int count, float maxHz,
                                         float radiansPerHz, float* k) noexcept;
void allpassChainCoefficientsSixteenLanes (float centre, const float* stageGain, int count, float maxHz,
                                           float radiansPerHz, float* k) noexcept;
void allpassCoefficientsForHzEightLanes (const float* hz, int count, float maxHz, float radiansPerHz, float* k) noexcept;
void allpassCoefficientsForHzSixteenLanes (const float* hz, int count, float maxHz, float radiansPerHz, float* k) noexcept;
// Four stages of all four chains per register (AllpassChainsAvx512.cpp).
void allpassChainsSharedRowsSixteenLanes (const float* const* x, float* const* y, int length,
                                          FirstOrderAllpassState* const* state, const float* k, int stages,
                                          bool pairs) noexcept;
// Eight stages of both chains per register, on the same rows.
void allpassChainPairSplitSixteenLanes (const float* const* x, float* const* y, int length,
                                        FirstOrderAllpassState* const* state, const float* k, int stages) noexcept;
bool sixteenLaneChainsAvailable() noexcept;
} // namespace detail
} // namespace shared::simd
