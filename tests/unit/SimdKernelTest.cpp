// Every vector kernel against its plain twin (and the plain twins against
// JUCE's own filter): random signals, random coefficients, states that sit in
// the denormal range, and odd block lengths. Results and states must match
// bit for bit; the maths kernels match the C library bit for bit on glibc and
// within one unit in the last place elsewhere.
#include "dsp/DuplicatedBiquad.h"
#include "shared/dsp/Decibels.h"
#include "shared/simd/AllpassCascade.h"
#include "shared/simd/AllpassChains.h"
#include "shared/simd/Biquad.h"
#include "shared/simd/CombBank.h"
#include "shared/simd/ShaperBlend.h"
#include "shared/simd/UpwardFollower.h"
#include "shared/simd/VectorMaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <random>
#include <vector>

using namespace shared::simd;

namespace
{
// Compares representation rather than value, so +0 and -0 count as different, and two NaNs match
// only when their payloads do. With == a lost sign on zero would pass and equal NaNs would fail.
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

::testing::AssertionResult sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    // The loop below indexes b with a's size, so unequal lengths have to leave here first.
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << "sizes " << a.size() << " vs " << b.size();
    // Two empty vectors fall through to success, which is what a block length of 0 produces.
    // Otherwise the first differing sample is reported and the rest are not looked at.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (! sameBits (a[i], b[i]))
            return ::testing::AssertionFailure() << "sample " << i << ": " << a[i] << " vs " << b[i];
    return ::testing::AssertionSuccess();
}

// A random stable section: poles inside the unit circle, any zeros.
BiquadCoefficients randomSection (std::mt19937& rng)
{
    // The order of the draws is part of the test data: each test runs one generator from a fixed
    // seed, so an added or moved draw changes the inputs of every later trial.
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    std::uniform_real_distribution<float> radius (0.0f, 0.9999f);
    std::uniform_real_distribution<float> angle (0.0f, 3.1415927f);
    const float r = radius (rng), w = angle (rng);
    BiquadCoefficients c;
    // A conjugate pole pair at radius r and angle w gives the denominator 1 - 2r cos(w) z^-1 + r^2
    // z^-2. With r = 0.5 and w = pi/3 this sets a1 = -0.5 and a2 = 0.25. Since r stays below 1,
    // the recursion decays and the outputs cannot run off to infinity.
    c.a1 = -2.0f * r * std::cos (w);
    c.a2 = r * r;
    // The numerator has no part in stability, so its three terms are free to lie anywhere between
    // -2 and 2.
    c.b0 = 2.0f * u (rng);
    c.b1 = 2.0f * u (rng);
    c.b2 = 2.0f * u (rng);
    return c;
}

// Signals at unit scale, at a scale where the states end near the snap
// threshold, and silence after a tiny start (states decaying through the
// denormal range).
std::vector<float> randomSignal (std::mt19937& rng, std::size_t n, int kind)
{
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    std::vector<float> v (n);
    for (std::size_t i = 0; i < n; ++i)
    {
        // Drawn for every sample and kind, even where the value is then thrown away, so the
        // generator advances by n whatever the kind is.
        const float x = u (rng);
        // Kind 0 spans -1 to 1, kind 1 spans -1e-8 to 1e-8, and kind 2 holds two samples of at
        // most 1e-37 followed by zeros. The smallest normal float is about 1.18e-38, so a
        // recursion fed with kind 2 soon decays below it.
        v[i] = kind == 0 ? x : kind == 1 ? x * 1.0e-8f : (i < 2 ? x * 1.0e-37f : 0.0f);
    }
    return v;
}

// The kinds match those of randomSignal, so a trial's states and samples sit at related scales.
BiquadState randomState (std::mt19937& rng, int kind)
{
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    // 1e-39 is already below the smallest normal float, so kind 2 starts from subnormal states
    // instead of having to decay into them.
    const float scale = kind == 0 ? 1.0f : kind == 1 ? 1.0e-8f : 1.0e-39f;
    // A braced list is evaluated from left to right, so the first draw goes to lv1 on every
    // compiler; function arguments would not promise that order.
    return { u (rng) * scale, u (rng) * scale };
}

// A random cascade of `sections` with states of the given kind, for a fast
// kernel and its plain twin to start from alike.
struct RandomCascade
{
    // The three vectors run in parallel, one entry per section. Copying the struct copies their
    // contents, so a kernel and its twin never write to the same states.
    std::vector<BiquadCoefficients> c;
    std::vector<BiquadState> state0, state1;
};

RandomCascade randomCascade (std::mt19937& rng, std::size_t sections, int kind)
{
    // With 0 sections the vectors are empty and their data() may be null, which the kernels then
    // receive along with a count of 0.
    RandomCascade r { std::vector<BiquadCoefficients> (sections), std::vector<BiquadState> (sections),
                      std::vector<BiquadState> (sections) };
    for (std::size_t s = 0; s < sections; ++s)
    {
        r.c[s] = randomSection (rng);
        r.state0[s] = randomState (rng, kind);
        r.state1[s] = randomState (rng, kind);
    }
    return r;
}

::testing::AssertionResult sameStates (const std::vector<BiquadState>& a, const std::vector<BiquadState>& b)
{
    // Only a's size is read, so b must be at least as long. The callers pass a cascade and its
    // copy, which have the same number of sections.
    for (std::size_t s = 0; s < a.size(); ++s)
        if (! sameBits (a[s].lv1, b[s].lv1) || ! sameBits (a[s].lv2, b[s].lv2))
            return ::testing::AssertionFailure() << "section " << s;
    return ::testing::AssertionSuccess();
}

using StereoSectionKernel = void (*) (float*, float*, std::size_t, const BiquadCoefficients&, BiquadState&, BiquadState&) noexcept;

// Kernels with one signature are listed next to the twin they must equal, so a single test body
// covers the whole table and the name tells which row failed.
struct StereoSectionEntry
{
    const char* name;
    StereoSectionKernel fast, plain;
};

// The one-sample stepper run over a whole block, then finished.
void stepperStereo (float* ch0, float* ch1, std::size_t n, const BiquadCoefficients& c, BiquadState& state0,
                    BiquadState& state1) noexcept
{
    // The wrapper gives the stepper the signature of a block kernel so it can stand in the table.
    // The noexcept is needed as well: since C++17 it belongs to the function type, and a function
    // without it does not convert to StereoSectionKernel.
    StereoBiquadStepper stepper (c, state0, state1);
    for (std::size_t i = 0; i < n; ++i)
        stepper.step (ch0[i], ch1[i]);
    // The test reads the states from state0 and state1 after this call, and the next block builds
    // a new stepper from them, so finish has to come after the last sample.
    stepper.finish (state0, state1);
}

// The entry point, the stepper and every build of the kernels this processor
// runs (the entry point runs only the widest of them).
std::vector<StereoSectionEntry> stereoSectionKernels()
{
    std::vector<StereoSectionEntry> kernels { { "biquadStereo", biquadStereo, biquadStereoPlain },
                                              { "StereoBiquadStepper", stepperStereo, biquadStereoPlain } };
    for (const auto& v : biquadKernelVariants())
        kernels.push_back ({ v.name, v.stereo, biquadStereoPlain });
    return kernels;
}

using StereoCascadeKernel = void (*) (float*, float*, std::size_t, const float*, int, AllpassSectionState*, AllpassSectionState*) noexcept;

// Here the coefficients come as a plain float per section with an int count, and the state arrays
// hold one entry per section for each channel.
struct StereoCascadeEntry
{
    const char* name;
    StereoCascadeKernel fast, plain;
};

const StereoCascadeEntry stereoCascadeKernels[] = {
    { "allpassCascadeStereo", allpassCascadeStereo, allpassCascadeStereoPlain },
};

// 0 must leave everything as it was, 1 and 3 are shorter than four lanes, 64 divides evenly into
// lanes, and 513 leaves one sample over after 512.
const std::size_t blockLengths[] = { 0, 1, 3, 64, 513 };
} // namespace

// The end-of-call snap as JUCE writes it, !(x < -1e-8 || x > 1e-8) gives
// +0, held against every kind of value near its edges: the branchless form
// must give the same bits, the sign of a snapped zero included.
TEST (SimdKernels, TheStateSnapKeepsJuceSemantics)
{
    const float edge = 1.0e-8f;
    const float values[] = { 0.0f, -0.0f, edge, -edge, std::nextafter (edge, 1.0f), std::nextafter (-edge, -1.0f),
                             std::nextafter (edge, 0.0f), 1.0e-40f, -1.0e-40f, 0.5f, -3.0f,
                             std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min() };
    for (const float v : values)
    {
        float snapped = v;
        snapBiquadState (snapped);
        float expected = v;
        if (! (expected < -1.0e-8f || expected > 1.0e-8f))
            expected = 0.0f;
        EXPECT_EQ (std::memcmp (&snapped, &expected, sizeof (float)), 0) << "value " << v;
    }
}

TEST (SimdKernels, StereoSectionKernelsMatchTheirPlainTwinsBitForBit)
{
    std::mt19937 rng (1234);

    for (const auto& k : stereoSectionKernels())
        for (const auto n : blockLengths)
            for (int kind = 0; kind < 3; ++kind)
                for (int trial = 0; trial < 20; ++trial)
                {
                    SCOPED_TRACE (::testing::Message() << k.name << " n=" << n << " kind=" << kind << " trial=" << trial);
                    const auto c = randomSection (rng);
                    auto fast0 = randomSignal (rng, n, kind), fast1 = randomSignal (rng, n, kind);
                    auto plain0 = fast0, plain1 = fast1;
                    BiquadState fs0 = randomState (rng, kind), fs1 = randomState (rng, kind);
                    BiquadState ps0 = fs0, ps1 = fs1;

                    // Two calls in a row, so the second starts from the first's snapped states.
                    for (int call = 0; call < 2; ++call)
                    {
                        k.fast (fast0.data(), fast1.data(), n, c, fs0, fs1);
                        k.plain (plain0.data(), plain1.data(), n, c, ps0, ps1);
                    }

                    EXPECT_TRUE (sameBits (fast0, plain0));
                    EXPECT_TRUE (sameBits (fast1, plain1));
                    EXPECT_TRUE (sameBits (fs0.lv1, ps0.lv1) && sameBits (fs0.lv2, ps0.lv2));
                    EXPECT_TRUE (sameBits (fs1.lv1, ps1.lv1) && sameBits (fs1.lv2, ps1.lv2));
                }
}

TEST (SimdKernels, StereoCascadeKernelsMatchTheirPlainTwinsBitForBit)
{
    std::mt19937 rng (4321);
    // A first-order all-pass is stable while its coefficient stays below 1 in magnitude; 0.9999
    // goes close to that edge without reaching it.
    std::uniform_real_distribution<float> coefficient (-0.9999f, 0.9999f);

    for (const auto& k : stereoCascadeKernels)
        for (int sections = 1; sections <= maxAllpassSections; ++sections)
            for (const auto n : blockLengths)
                for (int kind = 0; kind < 3; ++kind)
                {
                    SCOPED_TRACE (::testing::Message() << k.name << " sections=" << sections << " n=" << n << " kind=" << kind);
                    // The arrays have the maximum size, but only the first `sections` entries are
                    // filled, copied and compared.
                    float c[maxAllpassSections];
                    AllpassSectionState fs0[maxAllpassSections], fs1[maxAllpassSections];
                    for (int s = 0; s < sections; ++s)
                    {
                        c[s] = coefficient (rng);
                        // randomState serves here just as a source of two numbers at the right
                        // scale; its biquad fields are moved into the all-pass fields x1 and y1
                        // below.
                        const auto a = randomState (rng, kind), b = randomState (rng, kind);
                        fs0[s] = { a.lv1, a.lv2 };
                        fs1[s] = { b.lv1, b.lv2 };
                    }
                    AllpassSectionState ps0[maxAllpassSections], ps1[maxAllpassSections];
                    // Taken before the kernels run, as they update the states in place.
                    std::copy (fs0, fs0 + sections, ps0);
                    std::copy (fs1, fs1 + sections, ps1);
                    auto fast0 = randomSignal (rng, n, kind), fast1 = randomSignal (rng, n, kind);
                    auto plain0 = fast0, plain1 = fast1;

                    // As with the single sections, the second call carries on from the samples and
                    // states the first one left.
                    for (int call = 0; call < 2; ++call)
                    {
                        k.fast (fast0.data(), fast1.data(), n, c, sections, fs0, fs1);
                        k.plain (plain0.data(), plain1.data(), n, c, sections, ps0, ps1);
                    }

                    EXPECT_TRUE (sameBits (fast0, plain0));
                    EXPECT_TRUE (sameBits (fast1, plain1));
                    for (int s = 0; s < sections; ++s)
                    {
                        // Each state value is compared for each section, so the message can point
                        // to the stage where the cascade first went wrong.
                        EXPECT_TRUE (sameBits (fs0[s].x1, ps0[s].x1) && sameBits (fs0[s].y1, ps0[s].y1)) << "section " << s;
                        EXPECT_TRUE (sameBits (fs1[s].x1, ps1[s].x1) && sameBits (fs1[s].y1, ps1[s].y1)) << "section " << s;
                    }
                }
}

TEST (SimdKernels, BiquadCascadeKernelsMatchTheirPlainTwinsBitForBit)
{
    std::mt19937 rng (777);

    for (const auto& variant : biquadKernelVariants())
    for (std::size_t sections = 0; sections <= maxBiquadCascadeSections + 1; ++sections)
        for (const auto n : blockLengths)
            for (int kind = 0; kind < 3; ++kind)
            {
                SCOPED_TRACE (::testing::Message() << variant.name << " sections=" << sections << " n=" << n << " kind=" << kind);
                auto fast = randomCascade (rng, sections, kind);
                auto plain = fast;
                auto fast0 = randomSignal (rng, n, kind), fast1 = randomSignal (rng, n, kind);
                auto plain0 = fast0, plain1 = fast1;

                for (int call = 0; call < 2; ++call)
                {
                    variant.cascade (fast0.data(), fast1.data(), n, fast.c.data(), fast.state0.data(), fast.state1.data(), sections);
                    biquadCascadeStereoPlain (plain0.data(), plain1.data(), n, plain.c.data(), plain.state0.data(),
                                              plain.state1.data(), sections);
                }

                EXPECT_TRUE (sameBits (fast0, plain0));
                EXPECT_TRUE (sameBits (fast1, plain1));
                EXPECT_TRUE (sameStates (fast.state0, plain.state0));
                EXPECT_TRUE (sameStates (fast.state1, plain.state1));
            }
}

// All-passes feeding biquads, with and without a gain before the last
// biquad: the fused pipelines (an even number of all-passes ahead of four or
// five biquads) and every other mix, which runs the kernels in turn.
TEST (SimdKernels, AllpassBiquadCascadeMatchesItsPlainTwinBitForBit)
{
    std::mt19937 rng (2024);
    std::uniform_real_distribution<float> coefficient (-0.9999f, 0.9999f);
    std::uniform_real_distribution<float> gains (0.1f, 2.0f);

    for (const auto& variant : biquadKernelVariants())
    for (int allpasses = 0; allpasses <= maxAllpassSections; ++allpasses)
        for (const std::size_t sections : { 0, 1, 3, 4, 5, 8 })
            for (const bool withGain : { false, true })
            for (const auto n : blockLengths)
                for (int kind = 0; kind < 3; ++kind)
                {
                    SCOPED_TRACE (::testing::Message() << variant.name << " allpasses=" << allpasses << " sections=" << sections
                                                       << " gain=" << withGain << " n=" << n << " kind=" << kind);
                    const float gain = gains (rng);
                    const float* gainBeforeLast = withGain ? &gain : nullptr;
                    float a[maxAllpassSections] {};
                    AllpassSectionState fa0[maxAllpassSections], fa1[maxAllpassSections];
                    for (int s = 0; s < allpasses; ++s)
                    {
                        a[s] = coefficient (rng);
                        const auto x = randomState (rng, kind), y = randomState (rng, kind);
                        fa0[s] = { x.lv1, x.lv2 };
                        fa1[s] = { y.lv1, y.lv2 };
                    }
                    AllpassSectionState pa0[maxAllpassSections], pa1[maxAllpassSections];
                    std::copy (fa0, fa0 + allpasses, pa0);
                    std::copy (fa1, fa1 + allpasses, pa1);

                    auto fast = randomCascade (rng, sections, kind);
                    auto plain = fast;
                    auto fast0 = randomSignal (rng, n, kind), fast1 = randomSignal (rng, n, kind);
                    auto plain0 = fast0, plain1 = fast1;

                    for (int call = 0; call < 2; ++call)
                    {
                        variant.allpassCascade (fast0.data(), fast1.data(), n, a, allpasses, fa0, fa1, fast.c.data(),
                                                    fast.state0.data(), fast.state1.data(), sections, gainBeforeLast);
                        allpassBiquadCascadeStereoPlain (plain0.data(), plain1.data(), n, a, allpasses, pa0, pa1,
                                                         plain.c.data(), plain.state0.data(), plain.state1.data(), sections,
                                                         gainBeforeLast);
                    }

                    EXPECT_TRUE (sameBits (fast0, plain0));
                    EXPECT_TRUE (sameBits (fast1, plain1));
                    for (int s = 0; s < allpasses; ++s)
                    {
                        EXPECT_TRUE (sameBits (fa0[s].x1, pa0[s].x1) && sameBits (fa0[s].y1, pa0[s].y1)) << "all-pass " << s;
                        EXPECT_TRUE (sameBits (fa1[s].x1, pa1[s].x1) && sameBits (fa1[s].y1, pa1[s].y1)) << "all-pass " << s;
                    }
                    EXPECT_TRUE (sameStates (fast.state0, plain.state0));
                    EXPECT_TRUE (sameStates (fast.state1, plain.state1));
                }
}

namespace
{
// JUCE's order-2 filter loop as JUCE builds it for Intel processors, states
// snapped to zero at the end of each call, duplicated over the channels with
// one shared design: what the kernels give on every processor. On Intel it
// is checked against JUCE's own filter below; elsewhere JUCE leaves the snap
// out, and this is the reference.
struct IntelJuceDuplicatedFilter
{
    // The members carry the names ProcessorDuplicator uses (state, prepare, reset, process), which
    // lets expectDuplicatedBiquadMatches take either type as its template argument.
    juce::dsp::IIR::Coefficients<float>::Ptr state { new juce::dsp::IIR::Coefficients<float>() };
    std::vector<std::array<float, 2>> states;

    // Sets one zeroed pair for each channel. It must run before process, which indexes states by
    // channel without checking the count.
    void prepare (const juce::dsp::ProcessSpec& spec) { states.assign (spec.numChannels, { 0.0f, 0.0f }); }
    // Clears the pairs but keeps their number and the design, so processing can go on without
    // another prepare.
    void reset() { std::fill (states.begin(), states.end(), std::array<float, 2> { 0.0f, 0.0f }); }

    void process (const juce::dsp::ProcessContextReplacing<float>& context)
    {
        const auto* c = state->getRawCoefficients();
        // JUCE divides the coefficients by a0 and leaves it out of the stored array, so five
        // values remain: the six given as b0, b1, b2, 1, a1, a2 are read back without the 1.
        const float b0 = c[0], b1 = c[1], b2 = c[2], a1 = c[3], a2 = c[4];
        auto& block = context.getOutputBlock();
        for (std::size_t ch = 0; ch < block.getNumChannels(); ++ch)
        {
            auto* x = block.getChannelPointer (ch);
            float lv1 = states[ch][0], lv2 = states[ch][1];
            for (std::size_t i = 0; i < block.getNumSamples(); ++i)
            {
                // Kept in a local because x[i] is overwritten with the output before the two state
                // updates need the input.
                const float input = x[i];
                // The groupings in these lines must stay as they are, since another order of
                // additions rounds differently and the comparison is on bits.
                const float output = (input * b0) + lv1;
                x[i] = output;
                // Reads the old lv2, so it has to come before lv2 is replaced. For b = 1, 0.5,
                // 0.25, a1 = -0.5, a2 = 0.25 and an impulse of 1 from zero states, the output is
                // 1, lv1 becomes 0.5 + 0.5 + 0 = 1 and lv2 becomes 0.25 - 0.25 = 0. The next
                // output is then 1 again.
                lv1 = (input * b1) - (output * a1) + lv2;
                lv2 = (input * b2) - (output * a2);
            }
            // Runs once per call, not per sample, so splitting a signal into other block lengths
            // can change the bits. 5e-9 and exactly 1e-8 become 0, while 2e-8 stays. The test is
            // written as a negation, so a NaN state, for which both comparisons are false, is set
            // to 0 too.
            for (float* v : { &lv1, &lv2 })
                if (! (*v < -1.0e-8f || *v > 1.0e-8f))
                    *v = 0.0f;
            states[ch] = { lv1, lv2 };
        }
    }
};

// Six filters in series (the first through process, the other five through
// processInSeries, one sweep of four and one alone), three channels, odd
// block lengths, new designs mid-stream (states kept), a reset and signals
// that leave the states at the snap threshold.
template <typename Reference>
void expectDuplicatedBiquadMatches()
{
    using Coeffs = juce::dsp::IIR::Coefficients<float>;
    using JuceDuplicated = Reference;
    // An odd number of channels leaves one over after a stereo pair.
    constexpr int numChannels = 3;
    constexpr std::size_t numFilters = 6;
    // The 600 samples announced here exceed the longest block below, 513.
    const juce::dsp::ProcessSpec spec { 48000.0, 600, (juce::uint32) numChannels };

    std::mt19937 rng (99);
    std::array<JuceDuplicated, numFilters> reference;
    std::array<zr::dsp::DuplicatedBiquad, numFilters> fast;
    // Points at filters 1 to 5 of `fast`, which stays in place for the whole test; filter 0 is
    // left out because it is run by itself.
    std::array<zr::dsp::DuplicatedBiquad*, numFilters - 1> series {};
    for (std::size_t f = 0; f < numFilters; ++f)
    {
        // Both sides are prepared before any processing, which gives each filter its states for
        // three channels.
        reference[f].prepare (spec);
        fast[f].prepare (spec);
        if (f > 0)
            series[f - 1] = &fast[f];
    }

    juce::AudioBuffer<float> a (numChannels, 600), b (numChannels, 600);
    // Ten lengths with three kinds make steps 0 to 29. New designs arrive at 0, 4, 8 and so on up
    // to 28, so step 0 sets the first ones before anything is processed.
    int step = 0;
    for (const auto n : { 513, 0, 1, 3, 64, 513, 64, 3, 1, 513 })
        for (int kind = 0; kind < 3; ++kind, ++step)
        {
            SCOPED_TRACE (::testing::Message() << "step " << step << " n=" << n << " kind=" << kind);
            if (step % 4 == 0)
                for (std::size_t f = 0; f < numFilters; ++f)
                {
                    // One draw feeds both sides. The fourth value, 1, is a0, so the division by it
                    // leaves the other five exactly as drawn.
                    const auto c = randomSection (rng);
                    *reference[f].state = std::array<float, 6> { c.b0, c.b1, c.b2, 1.0f, c.a1, c.a2 };
                    *fast[f].state = std::array<float, 6> { c.b0, c.b1, c.b2, 1.0f, c.a1, c.a2 };
                }
            // 17 is not a multiple of 4, so this reset happens while the designs stay. It falls on
            // the second 513-sample block, with kind 2.
            if (step == 17)
                for (std::size_t f = 0; f < numFilters; ++f)
                {
                    reference[f].reset();
                    fast[f].reset();
                }

            // The last argument keeps the 600-sample allocation and changes only the visible
            // length. Old contents are neither kept nor cleared, which is fine as the first n
            // samples of every channel are written next.
            a.setSize (numChannels, n, false, false, true);
            b.setSize (numChannels, n, false, false, true);
            for (int ch = 0; ch < numChannels; ++ch)
            {
                // One signal per channel, copied to both buffers, so the two sides start from the
                // same samples.
                const auto sig = randomSignal (rng, (std::size_t) n, kind);
                std::copy (sig.begin(), sig.end(), a.getWritePointer (ch));
                std::copy (sig.begin(), sig.end(), b.getWritePointer (ch));
            }

            // A block refers to the buffer's memory and length and holds no samples of its own, so
            // it has to be made after setSize, afresh at each step.
            juce::dsp::AudioBlock<float> blockA (a), blockB (b);
            const juce::dsp::ProcessContextReplacing<float> contextA (blockA), contextB (blockB);
            // All six work in place on the same block, so each filter takes the output of the one
            // before it.
            for (auto& f : reference)
                f.process (contextA);
            // Filter 0 must run before the series, as in the reference loop: with other rounding
            // in between, the same filters in another order would not give the same bits.
            fast[0].process (contextB);
            zr::dsp::DuplicatedBiquad::processInSeries (series.data(), series.size(), contextB);

            // The channel's first n samples are copied into vectors to use the comparison that
            // reports an index. At n = 0 both are empty and count as equal.
            for (int ch = 0; ch < numChannels; ++ch)
                EXPECT_TRUE (sameBits (std::vector<float> (a.getReadPointer (ch), a.getReadPointer (ch) + n),
                                       std::vector<float> (b.getReadPointer (ch), b.getReadPointer (ch) + n)))
                    << "channel " << ch;
        }
}
} // namespace

// The duplicated filter built on the kernels behaves as JUCE's filter built
// for Intel, ProcessorDuplicator over it, on every processor; on Intel, where
// JUCE snaps the states too, as JUCE's own filter.
TEST (SimdKernels, DuplicatedBiquadMatchesJuceDuplicatedFilterBitForBit)
{
    // This reference is compiled into the test itself, so the expected bits do not depend on how
    // JUCE was built.
    expectDuplicatedBiquadMatches<IntelJuceDuplicatedFilter>();
#if JUCE_INTEL && JUCE_DSP_ENABLE_SNAP_TO_ZERO
    // The same sequence again, from the same seed, with JUCE's own filter as the reference. It
    // compiles only where JUCE's snap is active; without the snap its states would keep tiny
    // values that the kernels set to zero.
    expectDuplicatedBiquadMatches<juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>>();
#endif
}

// A design at 0 dB (a shelf, a peak) passes its input through, and a block
// of it from states at rest is not run; every block must still give the
// filter's bits: with -0, huge and non-finite samples, from states still
// decaying, after the design changes, on more than two channels.
TEST (SimdKernels, DuplicatedBiquadAtZeroDecibelsGivesTheFiltersBits)
{
    using Designs = juce::dsp::IIR::ArrayCoefficients<float>;
    const auto unity = Designs::makeLowShelf (48000.0, 180.0f, 0.707f, 1.0f);
    const auto boost = Designs::makeLowShelf (48000.0, 180.0f, 0.707f, 2.0f);
    const auto peak = Designs::makePeakFilter (48000.0, 1200.0f, 0.85f, 1.0f);
    const float huge = std::numeric_limits<float>::max(), inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        const char* name;
        std::function<float (int, int)> sample; // (channel, index)
    };
    std::mt19937 rng (31);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    const Case cases[] = {
        { "noise", [&] (int, int) { return u (rng); } },
        { "a -0 now and then", [&] (int ch, int i) { return i % 37 == ch ? -0.0f : u (rng); } },
        { "runs of -0", [&] (int, int i) { return (i / 5) % 2 == 0 ? -0.0f : 0.0f; } },
        { "huge", [&] (int, int i) { return i == 100 ? huge * 0.9f : u (rng); } },
        { "infinite", [&] (int ch, int i) { return ch == 1 && i == 300 ? inf : u (rng); } },
        { "NaN", [&] (int, int i) { return i == 7 ? std::numeric_limits<float>::quiet_NaN() : u (rng); } },
    };

    for (const auto& c : cases)
        for (const auto& design : { unity, peak })
            for (const int channels : { 1, 2, 3 })
            {
                SCOPED_TRACE (::testing::Message() << c.name << ", " << channels << " channels");
                zr::dsp::DuplicatedBiquad fast;
                *fast.state = boost; // decaying states first, then the unity design
                fast.prepare ({ 48000.0, 512, (juce::uint32) channels });
                std::vector<BiquadState> plain ((std::size_t) channels);

                for (int block = 0; block < 40; ++block)
                {
                    if (block == 1)
                        *fast.state = design;
                    const auto* raw = fast.state->getRawCoefficients();
                    const BiquadCoefficients k { raw[0], raw[1], raw[2], raw[3], raw[4] };

                    const int n = block % 3 == 0 ? 512 : 61;
                    juce::AudioBuffer<float> a (channels, n);
                    for (int ch = 0; ch < channels; ++ch)
                        for (int i = 0; i < n; ++i)
                            a.setSample (ch, i, block % 5 == 4 ? c.sample (ch, i) : 0.25f * u (rng) * (block < 8 ? 1.0f : 0.0f));
                    auto b = a;

                    juce::dsp::AudioBlock<float> audio (a);
                    fast.process (juce::dsp::ProcessContextReplacing<float> (audio));
                    for (int ch = 0; ch < channels; ++ch)
                        biquadMono (b.getWritePointer (ch), (std::size_t) n, k, plain[(std::size_t) ch]);

                    for (int ch = 0; ch < channels; ++ch)
                        ASSERT_EQ (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (std::size_t) n), 0)
                            << "block " << block << " channel " << ch;
                }
            }
}

namespace
{
// Distance in representable floats; NaNs count as equal to each other.
std::int64_t ulpDistance (float a, float b)
{
    // A NaN on one side only gives the largest distance, so it fails any bound instead of slipping
    // through a comparison with NaN.
    if (std::isnan (a) || std::isnan (b))
        return std::isnan (a) && std::isnan (b) ? 0 : std::numeric_limits<std::int64_t>::max();

    // Floats store sign and magnitude, so the raw integers of negative values run backwards. This
    // maps them onto one rising line: +0 and -0 both give 0, the smallest negative subnormal gives
    // -1 and the smallest positive one gives 1, a distance of 2. Hence opposite zeros count as
    // equal here, unlike in sameBits.
    const auto ordered = [] (float f)
    {
        std::int32_t i;
        std::memcpy (&i, &f, sizeof i);
        return i < 0 ? (std::int64_t) std::numeric_limits<std::int32_t>::min() - i : (std::int64_t) i;
    };
    // Both values fit 32 bits, so their difference as 64-bit integers cannot overflow, even
    // between the two infinities.
    const auto d = ordered (a) - ordered (b);
    return d < 0 ? -d : d;
}

// `range` selects the generator by its text, and a name that matches none of the checks gets the
// span of 30. For "edges", n is only an upper limit and the result may be shorter.
std::vector<float> tanhInputs (std::mt19937& rng, const char* range, std::size_t n)
{
    std::vector<float> v (n);
    const std::string r (range);

    if (r == "edges")
    {
        const float inf = std::numeric_limits<float>::infinity();
        // Zeros, denormals, the tiny-argument cut at 2^-55, the branch points of
        // tanh (|x| = 1, 22) and of its expm1 (|2x| = ln2/2, 1.5 ln2, 2^-25, the
        // reduction counts 23 and 56), the extremes, infinities and NaN.
        std::vector<float> edges = { 0.0f, 1.0e-45f, 1.0e-39f, 1.17549435e-38f, 2.77555756e-17f, 1.4901161e-8f,
                                     2.98023224e-8f, 0.173286795f, 0.519860387f, 1.0f, 7.97149f, 19.4081f,
                                     22.0f, 88.7228f, std::numeric_limits<float>::max(), inf,
                                     std::numeric_limits<float>::quiet_NaN() };
        // Counts the slots written. Values go in as a pair of signs, so the inner loop stops once
        // fewer than two slots remain and never writes past n.
        std::size_t k = 0;
        for (const float e : edges)
            for (const float towards : { 0.0f, inf })
            {
                // The walk starts again from the edge itself in each direction, so the edge
                // appears twice. Where no step is possible, as from 0 towards 0, nextafter returns
                // the same value and it is simply repeated.
                float y = e;
                for (int step = 0; step < 64 && k + 2 <= n; ++step)
                {
                    v[k++] = y;
                    v[k++] = -y;
                    y = std::nextafter (y, towards);
                }
            }
        // Drops slots that were never filled; they would otherwise add plain zeros to the run.
        v.resize (k);
        return v;
    }

    if (r == "any float")
    {
        // Drawing bit patterns instead of values makes every exponent equally likely, with
        // subnormals, infinities and NaNs among them. A uniform draw over values would almost
        // never produce a small number.
        std::uniform_int_distribution<std::uint32_t> bits;
        for (auto& x : v)
        {
            const auto b = bits (rng);
            // The bits are copied as they are; an assignment would convert the integer to the
            // nearest float instead.
            std::memcpy (&x, &b, sizeof x);
        }
        return v;
    }

    const float limit = r == "unit" ? 1.0f : 30.0f;
    std::uniform_real_distribution<float> u (-limit, limit);
    for (auto& x : v)
        x = u (rng);
    return v;
}
} // namespace

// The reverb's fused run against the four steps one after the other: every
// build this processor runs, lines in place and through copies, ramps
// steady or per sample, the mix alone or over the input, the signal kinds
// of the comb test. Two runs in a row carry the comb states over.
TEST (SimdKernels, ReverbRunMatchesItsPlainTwinBitForBit)
{
    std::mt19937 rng (79);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    constexpr std::size_t combs = kCombBankSize, lines = kAllPassSeriesSize;

    struct Run
    {
        std::vector<float> samples, combLines, combWrites, last, apLines, apOut;
        const float* reads[combs];
        float* writes[combs];
        const float* delayed[lines];
        float* out[lines];

        ReverbRunLines view (std::size_t count, bool inPlace)
        {
            for (std::size_t j = 0; j < combs; ++j)
            {
                reads[j] = combLines.data() + j * count;
                writes[j] = inPlace ? combLines.data() + j * count : combWrites.data() + j * count;
            }
            for (std::size_t k = 0; k < lines; ++k)
            {
                delayed[k] = apLines.data() + k * count;
                out[k] = inPlace ? apLines.data() + k * count : apOut.data() + k * count;
            }
            return { reads, writes, last.data(), delayed, out };
        }
    };

    for (const auto& variant : reverbRunVariants())
        for (const bool undenormalise : { true, false })
            for (const bool inPlace : { true, false })
                for (const bool steady : { true, false })
                    for (const bool over : { true, false })
                        for (const std::size_t n : blockLengths)
                            for (int kind = 0; kind < 3; ++kind)
                            {
                                SCOPED_TRACE (::testing::Message() << variant.name << " n=" << n << " kind=" << kind
                                                                   << " undenormalise=" << undenormalise << " inPlace="
                                                                   << inPlace << " steady=" << steady << " over=" << over);
                                const auto count = std::max<std::size_t> (n, 1);
                                Run fast;
                                fast.samples = randomSignal (rng, count, kind);
                                fast.combLines = randomSignal (rng, count * combs, kind);
                                fast.combWrites.assign (count * combs, 0.0f);
                                fast.last = randomSignal (rng, combs, kind);
                                fast.apLines = randomSignal (rng, count * lines, kind);
                                fast.apOut.assign (count * lines, 0.0f);
                                Run plain = fast;

                                const auto input = randomSignal (rng, count, kind);
                                std::vector<float> damp (count), oneMinusDamp (count), feedback (count), wet (count), dry (count);
                                for (std::size_t i = 0; i < count; ++i)
                                {
                                    damp[i] = 0.4f * unit (rng);
                                    oneMinusDamp[i] = 1.0f - damp[i];
                                    feedback[i] = 0.7f + 0.28f * unit (rng);
                                    wet[i] = unit (rng);
                                    dry[i] = 2.0f * unit (rng);
                                }
                                const ReverbRunRamps ramps { input.data(), damp.data(), oneMinusDamp.data(), feedback.data(),
                                                             wet.data(), dry.data(), over, 0.75f, steady };

                                for (int call = 0; call < 2; ++call)
                                {
                                    variant.run (fast.samples.data(), fast.view (count, inPlace), ramps, n, undenormalise);
                                    reverbRunPlain (plain.samples.data(), plain.view (count, inPlace), ramps, n, undenormalise);
                                }

                                EXPECT_TRUE (sameBits (fast.samples, plain.samples));
                                EXPECT_TRUE (sameBits (fast.last, plain.last));
                                EXPECT_TRUE (sameBits (fast.combLines, plain.combLines) && sameBits (fast.combWrites, plain.combWrites));
                                EXPECT_TRUE (sameBits (fast.apLines, plain.apLines) && sameBits (fast.apOut, plain.apOut));
                            }
}

// The skewed chains against a chain run sample by sample through every
// stage (what the skew must reproduce), and the four-lane kernel against its
// plain twin: stage counts from none to the most, pieces shorter and longer
// than the chain, coefficient rows that change every sample.
TEST (SimdKernels, AllpassChainsMatchTheSampleBySampleChainBitForBit)
{
    // The distance between one sample's coefficients and the next. It stays at the maximum even
    // for short chains, so with 2 stages a sample's row still takes up `row` floats and the rest
    // of it is skipped.
    constexpr int row = kMaxAllpassChainStages;
    std::mt19937 rng (31);
    // All coefficients stay below 1 in magnitude, which keeps every stage stable even though they
    // change at each sample.
    std::uniform_real_distribution<float> u (-1.0f, 1.0f), coeff (-0.999f, 0.2f);

    for (const bool pairedRows : { false, true })
        for (const int stages : { 0, 1, 2, 5, 41, 42 })
            for (const int length : { 1, 3, 40, 64 })
            {
                std::vector<float> x[4], k[4];
                std::vector<FirstOrderAllpassState> fast[4], plain[4], reference[4];
                for (int c = 0; c < 4; ++c)
                {
                    // c % 3 gives the four chains different kinds: 0 and 3 are at full scale, 1 is
                    // tiny and 2 decays from a tiny start. A lane that leaked into another would
                    // stand out.
                    x[c] = randomSignal (rng, (std::size_t) length, c % 3);
                    k[c].resize ((std::size_t) (length * row));
                    for (auto& v : k[c])
                        v = coeff (rng);
                    fast[c].resize (row);
                    for (auto& s : fast[c])
                        s = { u (rng), u (rng) };
                    // Three separate copies of the starting states, taken before anything runs,
                    // because the two kernels and the loop below each advance their own.
                    plain[c] = reference[c] = fast[c];
                }

                std::vector<float> yFast[4], yPlain[4];
                const float* xs[4];
                float* fastOut[4];
                float* plainOut[4];
                FirstOrderAllpassState* fastStates[4];
                FirstOrderAllpassState* plainStates[4];
                const float* ks[4];
                for (int c = 0; c < 4; ++c)
                {
                    // Output goes to its own buffers, so x is still intact for the second kernel
                    // and for the reference loop.
                    yFast[c].assign ((std::size_t) length, 0.0f);
                    yPlain[c].assign ((std::size_t) length, 0.0f);
                    xs[c] = x[c].data();
                    fastOut[c] = yFast[c].data();
                    plainOut[c] = yPlain[c].data();
                    fastStates[c] = fast[c].data();
                    plainStates[c] = plain[c].data();
                    // Paired rows: chains 0 and 1 share a row, so do 2 and 3 (the
                    // disperser's two channels of one chain).
                    ks[c] = k[pairedRows ? c & ~1 : c].data();
                }

                // Both kernels take all four chains in one call, with `stages` telling how much of
                // each row to use.
                allpassChainsSkewed4 (xs, fastOut, length, fastStates, ks, stages, row);
                allpassChainsSkewed4Plain (xs, plainOut, length, plainStates, ks, stages, row);

                for (int c = 0; c < 4; ++c)
                {
                    // Sample by sample, every stage in turn.
                    std::vector<float> expected (x[c]);
                    // The sample is the outer loop, so it passes through every stage before the
                    // next one enters. expected[j] carries it along: each stage reads the value
                    // there and replaces it with its own output. With 0 stages it stays the input.
                    for (int j = 0; j < length; ++j)
                        for (int i = 0; i < stages; ++i)
                        {
                            auto& st = reference[c][(std::size_t) i];
                            const float in = expected[(std::size_t) j];
                            // st holds the stage's previous input and output. With a coefficient
                            // of -0.5 and zero states, an input of 1 gives -0.5; a following 0
                            // gives -0.5 * (0 + 0.5) + 1 = 0.75.
                            const float out = ks[c][j * row + i] * (in - st.y1) + st.x1;
                            // The states change only after the output is computed, since the line
                            // above needs the values of the sample before.
                            st.x1 = in;
                            st.y1 = out;
                            expected[(std::size_t) j] = out;
                        }

                    const auto where = ::testing::Message() << stages << " stages, " << length << " samples, chain " << c
                                                            << (pairedRows ? ", paired rows" : "");
                    // The twin is held to the reference and the kernel to the twin, so the first
                    // failure tells whether the skewing itself or its vector form is at fault.
                    EXPECT_TRUE (sameBits (yPlain[c], expected)) << where;
                    EXPECT_TRUE (sameBits (yFast[c], yPlain[c])) << where;
                    for (int i = 0; i < stages; ++i)
                    {
                        // After a skewed run the states must be those of a chain that took every
                        // sample through every stage, otherwise the next piece would not join on.
                        EXPECT_TRUE (sameBits (fast[c][(std::size_t) i].x1, reference[c][(std::size_t) i].x1)) << where;
                        EXPECT_TRUE (sameBits (fast[c][(std::size_t) i].y1, reference[c][(std::size_t) i].y1)) << where;
                    }
                }
            }
}

// The disperser's layout: all four chains on one row, or two rows side by
// side, against the plain twin and against the four-lane kernel given the
// same coefficients as separate rows; every build this processor has (and
// the one it picks), every stage count, pieces of one sample, short of a
// vector and of the stage count and longer, states carried across pieces of
// different lengths.
TEST (SimdKernels, AllpassChainsOnSharedRowsMatchTheirPlainTwinBitForBit)
{
    auto variants = allpassChainsSharedRowsVariants();
    ASSERT_FALSE (variants.empty());
    variants.push_back ({ "picked", &allpassChainsSharedRows });

    std::mt19937 rng (43);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f), coeff (-0.999f, 0.2f);

    for (const auto& variant : variants)
        for (const bool pairs : { false, true })
            for (int stages = 0; stages <= kMaxAllpassChainStages; ++stages)
                for (const int length : { 1, 2, 3, 5, 17, 40, 64 })
                {
                    // The second piece is a different length, so that where a
                    // stage stopped in the first does not line up with a step.
                    const int lengths[2] = { length, length % 7 + 3 };
                    const int longest = std::max (lengths[0], lengths[1]);
                    const int perStage = pairs ? 2 : 1;
                    std::vector<float> x[4], k ((std::size_t) (longest * stages * perStage));
                    for (auto& v : k)
                        v = coeff (rng);
                    // The same coefficients as rows of the most stages, one per chain pair.
                    std::vector<float> rows[2];
                    for (int c = 0; c < 2; ++c)
                    {
                        rows[c].assign ((std::size_t) (longest * kMaxAllpassChainStages), 0.0f);
                        for (int j = 0; j < longest; ++j)
                            for (int i = 0; i < stages; ++i)
                                rows[c][(std::size_t) (j * kMaxAllpassChainStages + i)] = k[(std::size_t) ((j * stages + i) * perStage + (pairs ? c : 0))];
                    }

                    std::vector<FirstOrderAllpassState> fast[4], plain[4], four[4];
                    std::vector<float> yFast[4], yPlain[4], yFour[4];
                    const float* xs[4];
                    float *fastOut[4], *plainOut[4], *fourOut[4];
                    FirstOrderAllpassState *fastStates[4], *plainStates[4], *fourStates[4];
                    const float* ks[4];
                    for (int c = 0; c < 4; ++c)
                    {
                        x[c] = randomSignal (rng, (std::size_t) longest, c % 3);
                        fast[c].resize (kMaxAllpassChainStages);
                        for (auto& st : fast[c])
                            st = { u (rng), u (rng) };
                        plain[c] = four[c] = fast[c];
                        yFast[c].assign ((std::size_t) longest, 0.0f);
                        yPlain[c] = yFour[c] = yFast[c];
                        xs[c] = x[c].data();
                        fastOut[c] = yFast[c].data();
                        plainOut[c] = yPlain[c].data();
                        fourOut[c] = yFour[c].data();
                        fastStates[c] = fast[c].data();
                        plainStates[c] = plain[c].data();
                        fourStates[c] = four[c].data();
                        ks[c] = rows[c >= 2 ? 1 : 0].data();
                    }

                    for (int piece = 0; piece < 2; ++piece)
                    {
                        const int n = lengths[piece];
                        variant.run (xs, fastOut, n, fastStates, k.data(), stages, pairs);
                        allpassChainsSharedRowsPlain (xs, plainOut, n, plainStates, k.data(), stages, pairs);
                        allpassChainsSkewed4 (xs, fourOut, n, fourStates, ks, stages, kMaxAllpassChainStages);

                        for (int c = 0; c < 4; ++c)
                        {
                            const auto where = ::testing::Message() << variant.name << ", " << stages << " stages, " << n
                                                                    << " samples, chain " << c
                                                                    << (pairs ? ", pairs" : ", one row") << ", piece " << piece;
                            EXPECT_TRUE (sameBits (yFast[c], yPlain[c])) << where;
                            EXPECT_TRUE (sameBits (yFour[c], yPlain[c])) << where;
                            // Stages past the chain's count are not touched.
                            for (int i = 0; i < kMaxAllpassChainStages; ++i)
                            {
                                EXPECT_TRUE (sameBits (fast[c][(std::size_t) i].x1, plain[c][(std::size_t) i].x1)) << where << ", stage " << i;
                                EXPECT_TRUE (sameBits (fast[c][(std::size_t) i].y1, plain[c][(std::size_t) i].y1)) << where << ", stage " << i;
                            }
                        }
                    }
                }
}

// Each chain cut in halves that share the lanes: even and odd stage counts,
// pieces shorter than a half, as long as one and longer, states carried
// across pieces, padding rows of large but finite values (which the lanes
// working on nothing read) against the sample-by-sample twin.
TEST (SimdKernels, AllpassChainPairSplitMatchesItsPlainTwinBitForBit)
{
    auto variants = allpassChainPairSplitVariants();
    ASSERT_FALSE (variants.empty());
    variants.push_back ({ "picked", &allpassChainPairSplit });

    std::mt19937 rng (47);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f), coeff (-0.999f, 0.2f), junk (-1.0e6f, 1.0e6f);

    for (const auto& variant : variants)
        for (int stages = 0; stages <= kMaxAllpassChainStages; ++stages)
            for (const int length : { 1, 3, 10, 11, 21, 22, 40, 64 })
            {
                const int pad = kAllpassSplitPadRows * stages;
                std::vector<float> rows ((std::size_t) ((length + 2 * kAllpassSplitPadRows) * stages));
                for (auto& v : rows)
                    v = junk (rng);
                float* k = rows.data() + pad;
                for (int f = 0; f < length * stages; ++f)
                    k[f] = coeff (rng);

                std::vector<float> x[2], yFast[2], yPlain[2];
                std::vector<FirstOrderAllpassState> fast[2], plain[2];
                const float* xs[2];
                float *fastOut[2], *plainOut[2];
                FirstOrderAllpassState *fastStates[2], *plainStates[2];
                for (int c = 0; c < 2; ++c)
                {
                    x[c] = randomSignal (rng, (std::size_t) length, c + 1);
                    fast[c].resize (kMaxAllpassChainStages);
                    for (auto& st : fast[c])
                        st = { u (rng), u (rng) };
                    plain[c] = fast[c];
                    yFast[c].assign ((std::size_t) length, 0.0f);
                    yPlain[c] = yFast[c];
                    xs[c] = x[c].data();
                    fastOut[c] = yFast[c].data();
                    plainOut[c] = yPlain[c].data();
                    fastStates[c] = fast[c].data();
                    plainStates[c] = plain[c].data();
                }

                for (int piece = 0; piece < 2; ++piece)
                {
                    variant.run (xs, fastOut, length, fastStates, k, stages);
                    allpassChainPairSplitPlain (xs, plainOut, length, plainStates, k, stages);
                    for (int c = 0; c < 2; ++c)
                    {
                        const auto where = ::testing::Message() << variant.name << ", " << stages << " stages, " << length << " samples, channel " << c
                                                                << ", piece " << piece;
                        ASSERT_TRUE (sameBits (yFast[c], yPlain[c])) << where;
                        for (int i = 0; i < kMaxAllpassChainStages; ++i)
                        {
                            ASSERT_TRUE (sameBits (fast[c][(std::size_t) i].x1, plain[c][(std::size_t) i].x1)) << where << ", stage " << i;
                            ASSERT_TRUE (sameBits (fast[c][(std::size_t) i].y1, plain[c][(std::size_t) i].y1)) << where << ", stage " << i;
                        }
                    }
                }
            }
}

// Centres from far below the 25 Hz floor to beyond the top, every stage count.
TEST (SimdKernels, AllpassChainCoefficientsMatchTheirPlainTwinBitForBit)
{
    std::mt19937 rng (5);
    // Drawing the logarithm spreads the centres evenly over the decades from 1 Hz to 100 kHz.
    std::uniform_real_distribution<float> logHz (0.0f, 5.0f), spread (-1.5f, 1.5f);

    for (const float rate : { 44100.0f, 48000.0f, 192000.0f })
        for (int stages = 1; stages <= kMaxAllpassChainStages; ++stages)
            for (int trial = 0; trial < 20; ++trial)
            {
                std::vector<float> gains ((std::size_t) stages);
                // The offset runs from -0.5 at the first stage to 0.5 at the last, and spread is
                // drawn anew for each, so gains reach at most 0.75 octaves up or down and a middle
                // stage gets exactly 1. The max keeps a single stage from dividing 0 by 0.
                for (int i = 0; i < stages; ++i)
                    gains[(std::size_t) i] = std::pow (2.0f, spread (rng) * ((float) i / (float) std::max (stages - 1, 1) - 0.5f));

                const float centre = std::pow (10.0f, logHz (rng));
                std::vector<float> fast ((std::size_t) stages), plain ((std::size_t) stages);
                // Both limits follow the rate, so maxHz * perHz is 0.45 pi, about 1.414, at each
                // of them and stays short of pi/2.
                const float maxHz = 0.45f * rate, perHz = 3.14159265f / rate;
                // Computed once per trial, then every variant is compared with this same result.
                allpassChainCoefficientsPlain (centre, gains.data(), stages, maxHz, perHz, plain.data());
                for (const auto& variant : allpassChainCoefficientVariants())
                {
                    variant.run (centre, gains.data(), stages, maxHz, perHz, fast.data());
                    // ASSERT leaves the test at the first mismatch, since a broken variant would
                    // otherwise repeat the message for thousands of trials.
                    ASSERT_TRUE (sameBits (fast, plain)) << variant.name << ", " << stages << " stages, centre " << centre << " Hz at " << rate;
                }
            }
}

// Whole pieces of rows, flat: row and piece lengths whose product leaves every
// possible tail (and none), centres that change every row. Each kernel's flat
// pass against the plain one (also with a top below the 25 Hz floor, where the
// second confinement matters), and the rows, alone and in pairs, against their
// row-by-row plain twins.
TEST (SimdKernels, AllpassChainCoefficientRowsMatchTheirPlainTwinBitForBit)
{
    std::mt19937 rng (17);
    std::uniform_real_distribution<float> logHz (0.0f, 5.0f), spread (-1.5f, 1.5f);

    for (const float rate : { 48000.0f, 40.0f })
        for (const int stages : { 1, 2, 7, 10, 15, 16, 17, 41, 42 })
            for (const int samples : { 1, 3, 5, 63, 64 })
            {
                const float maxHz = 0.45f * rate, perHz = 3.14159265f / rate;
                std::vector<float> gains ((std::size_t) stages), centresA ((std::size_t) samples), centresB ((std::size_t) samples);
                for (int i = 0; i < stages; ++i)
                    gains[(std::size_t) i] = std::pow (2.0f, spread (rng) * ((float) i / (float) std::max (stages - 1, 1) - 0.5f));
                for (auto* centres : { &centresA, &centresB })
                    for (auto& c : *centres)
                        c = std::pow (10.0f, logHz (rng));
                const auto where = ::testing::Message() << stages << " stages, " << samples << " samples at " << rate;

                // One element past the end, which must stay untouched.
                const auto size = (std::size_t) (samples * stages);
                std::vector<float> plain (size + 1, -7.0f), fast (size + 1, -7.0f);
                allpassChainCoefficientRowsPlain (centresA.data(), samples, gains.data(), stages, maxHz, perHz, plain.data());
                allpassChainCoefficientRows (centresA.data(), samples, gains.data(), stages, maxHz, perHz, fast.data());
                ASSERT_TRUE (sameBits (fast, plain)) << where;

                std::vector<float> hz (size);
                for (std::size_t f = 0; f < size; ++f)
                    hz[f] = centresA[f / (std::size_t) stages] * gains[f % (std::size_t) stages];
                for (const auto& variant : allpassChainCoefficientVariants())
                {
                    std::fill (fast.begin(), fast.end(), -7.0f);
                    variant.forHz (hz.data(), (int) size, maxHz, perHz, fast.data());
                    ASSERT_TRUE (sameBits (fast, plain)) << variant.name << ", " << where;
                }

                std::vector<float> pairsPlain (2 * size + 1, -7.0f), pairsFast (2 * size + 1, -7.0f);
                allpassChainCoefficientRowPairsPlain (centresA.data(), centresB.data(), samples, gains.data(), stages, maxHz, perHz, pairsPlain.data());
                allpassChainCoefficientRowPairs (centresA.data(), centresB.data(), samples, gains.data(), stages, maxHz, perHz, pairsFast.data());
                ASSERT_TRUE (sameBits (pairsFast, pairsPlain)) << where;
                for (std::size_t f = 0; f < size; ++f)
                    ASSERT_TRUE (sameBits (pairsPlain[2 * f], plain[f])) << where;
            }
}

// Shaped values beyond the clip points, NaN and infinities included, with and
// without the asymmetric term, and run lengths with and without a tail.
TEST (SimdKernels, SaturatorBlendMatchesItsPlainTwinBitForBit)
{
    std::mt19937 rng (9);
    std::uniform_real_distribution<float> wide (-3.0f, 3.0f), unit (0.0f, 1.0f);
    const float specials[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), -0.0f, 1.0f, -1.0f };

    for (const bool asymOn : { false, true })
        for (const std::size_t n : { 1u, 3u, 4u, 63u, 64u })
            for (int trial = 0; trial < 50; ++trial)
            {
                std::vector<float> u (n), coreTanh (n), asymTanh (n), highTanh (n), d (n);
                for (std::size_t i = 0; i < n; ++i)
                {
                    // In every fifth trial each third sample is a special value, taken in turn:
                    // sample 0 is NaN, 3 is +infinity, 6 is -infinity, 9 is -0, 12 is 1, 15 is -1
                    // and 18 is NaN again. Ordinary values sit between them, so special and normal
                    // lanes share a vector.
                    u[i] = (trial % 5 == 0 && i % 3 == 0) ? specials[(i / 3) % std::size (specials)] : wide (rng);
                    // Follows from the same u, so a NaN there arrives here as NaN too. The other
                    // two shaped runs are independent of u.
                    coreTanh[i] = std::tanh (u[i]);
                    asymTanh[i] = std::tanh (wide (rng));
                    highTanh[i] = std::tanh (wide (rng));
                    d[i] = wide (rng);
                }
                // Drawn ahead of the struct because two of its fields must add up to 1 and so need
                // the same number.
                const float wet = unit (rng);
                // The fields are filled by position, so reordering them in the struct would
                // silently feed other ranges into them. The draws inside the braces happen from
                // left to right.
                const SaturatorBlend b { unit (rng), unit (rng), unit (rng), unit (rng), wide (rng), unit (rng),
                                         2.0f * unit (rng), 2.0f * unit (rng), 1.0f - wet, wet, asymOn };

                // Each side works in place on its own copy of d.
                auto fast = d, plain = d;
                saturatorBlend (fast.data(), u.data(), coreTanh.data(), asymTanh.data(), highTanh.data(), n, b);
                saturatorBlendPlain (plain.data(), u.data(), coreTanh.data(), asymTanh.data(), highTanh.data(), n, b);
                ASSERT_TRUE (sameBits (fast, plain)) << "asym " << asymOn << ", " << n << " samples, trial " << trial;
            }
}

// Samples past the knee's clamp on both sides, NaN, infinities and signed
// zeros, wet amounts across 0..1 with both ends, and runs with and without a
// tail; the decay is the knee's own e^-|k|, as the clipper hands it over.
TEST (SimdKernels, ParallelClipperBlendMatchesItsPlainTwinBitForBit)
{
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> wide (-1.5f, 1.5f), unit (0.0f, 1.0f);
    const float specials[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), -0.0f, 0.0f, 1.0f / 2.65f, -1.0f / 2.65f };

    for (const std::size_t n : { 1u, 3u, 4u, 5u, 63u, 64u, 128u })
        for (int trial = 0; trial < 50; ++trial)
        {
            std::vector<float> d (n), decay (n), clipTanh (n);
            for (std::size_t i = 0; i < n; ++i)
            {
                d[i] = (trial % 4 == 0 && i % 3 == 0) ? specials[(i / 3) % std::size (specials)] : wide (rng);
                const float k = std::clamp (2.65f * d[i], -1.0f, 1.0f);
                decay[i] = std::exp (k >= 0.0f ? -k : k);
                clipTanh[i] = std::tanh (wide (rng) * 3.0f);
            }
            const float wet = trial == 1 ? 0.0f : trial == 2 ? 1.0f : unit (rng);

            auto fast = d, plain = d;
            parallelClipperBlend (fast.data(), decay.data(), clipTanh.data(), wet, n);
            parallelClipperBlendPlain (plain.data(), decay.data(), clipTanh.data(), wet, n);
            ASSERT_TRUE (sameBits (fast, plain)) << n << " samples, trial " << trial;
        }
}

// More than ten million inputs in all: where the shapers live (|x| < 1 and
// < 30, what the gains in front of them can reach), every exponent, and the
// branch points; each range also with denormals flushed as on the audio thread.
TEST (SimdKernels, TanhRunMatchesTheCLibrary)
{
    struct Row
    {
        const char* range;
        // For "edges" this is the most the generator may return, not an exact number.
        std::size_t count;
    };
    const Row rows[] = { { "unit", 4000000 }, { "shaper range", 4000000 }, { "any float", 3000000 }, { "edges", 4096 } };

    std::mt19937 rng (1234);

    const auto variants = tanhRunVariants();
    // The skip returns from the test, so the loops below are reached only with at least one
    // variant.
    if (variants.empty())
        GTEST_SKIP() << "tanh runs through the C library on this platform";

    for (const auto& variant : variants)
        for (const auto& row : rows)
            for (const bool flushDenormals : { false, true })
            {
                // Drawn inside the innermost loop, so the run with denormals flushed sees other
                // random values than the one without.
                const auto in = tanhInputs (rng, row.range, row.count);
                // An odd length so the kernel's tail runs too.
                const std::size_t n = in.size() - (in.size() % 2 == 0 ? 1 : 0);
                std::vector<float> fast (n), plain (n);
                {
                    // The optional lets the guard exist only when wanted while its lifetime is
                    // still this block. Kernel and twin run under the same mode, and it is
                    // restored before the results are compared.
                    std::optional<juce::ScopedNoDenormals> noDenormals;
                    if (flushDenormals)
                        noDenormals.emplace();
                    variant.run (in.data(), fast.data(), n);
                    tanhRunPlain (in.data(), plain.data(), n);
                }

                std::int64_t worst = 0;
                std::size_t differing = 0, worstAt = 0;
                for (std::size_t i = 0; i < n; ++i)
                {
                    const auto d = ulpDistance (fast[i], plain[i]);
                    // Counts every input whose distance is not 0, while `worst` keeps just the
                    // largest; the two checks below need one each.
                    differing += d != 0 ? 1u : 0u;
                    if (d > worst)
                    {
                        worst = d;
                        worstAt = i;
                    }
                }

                const auto where = ::testing::Message() << variant.name << ", " << row.range << (flushDenormals ? ", denormals flushed" : "")
                                                        << ": worst at x = " << in[worstAt];
                // Holds on every platform, as C libraries may round tanh differently in the last
                // place.
                EXPECT_LE (worst, 1) << where;
               #if defined(__GLIBC__)
                // With glibc even a single differing result fails, though opposite zeros still
                // count as the same.
                EXPECT_EQ (differing, 0u) << where;
               #endif
            }
}

namespace
{
// Inputs for the double-precision pow, exp and decibel kernels: the ranges the
// stages feed them, wider ones, and the edges where a lane must leave the
// vector path (zero, signs, denormals, the limits of the exponent range,
// infinities, NaN, the -100 dB cut).
std::vector<float> expLogInputs (std::mt19937& rng, float lo, float hi, std::size_t n, bool edges)
{
    // With `edges` set, lo, hi and n are ignored and no random number is drawn: 16 edges, 2
    // directions, 16 steps and 2 signs give 1024 values.
    std::vector<float> v;
    if (edges)
    {
        const float inf = std::numeric_limits<float>::infinity();
        for (const float e : { 0.0f, 1.0e-45f, 1.0e-39f, 1.17549435e-38f, 5.96046448e-8f, 0.5f, 1.0f, 2.0f, 80.0f, 87.0f,
                               88.7228f, 100.0f, 1735.0f, std::numeric_limits<float>::max(), inf,
                               std::numeric_limits<float>::quiet_NaN() })
            for (const float towards : { 0.0f, inf })
            {
                float y = e;
                for (int step = 0; step < 16; ++step)
                {
                    v.push_back (y);
                    v.push_back (-y);
                    y = std::nextafter (y, towards);
                }
            }
        return v;
    }

    // Uniform in value, and uniform in exponent where the range is one-signed.
    std::uniform_real_distribution<float> u (lo, hi);
    // The floor of 1e-30 keeps log2 finite for ranges that reach zero or below. The distribution
    // is built for them as well, although only ranges with lo above 0 draw from it.
    std::uniform_real_distribution<float> logU (std::log2 (std::max (lo, 1.0e-30f)), std::log2 (std::max (hi, 1.0e-30f)));
    v.resize (n);
    // For a positive range, odd samples are uniform in exponent and even ones uniform in value.
    // Between 2^-24 and 1, value alone would put half the samples above 0.5 and hardly any near
    // the bottom. The clamp catches results that exp2 rounds just outside the range.
    for (std::size_t i = 0; i < n; ++i)
        v[i] = (lo > 0.0f && i % 2 == 1) ? std::min (hi, std::max (lo, std::exp2 (logU (rng)))) : u (rng);
    return v;
}
} // namespace

// Every vector pow, exp and decibel-to-gain against the C library (the plain
// twins), more than ten million inputs each: the C library's bits throughout
// (within one ulp is the bound; the guard at rounding boundaries does
// better), and every vector width the same bits as the others.
TEST (SimdKernels, ExpLogRunsStayWithinOneUlpOfTheCLibrary)
{
    // Failure messages print the number: 0 for pow, 1 for exp, 2 for decibels.
    enum class Fn { pow, exp, decibels };
    struct Row
    {
        Fn fn;
        float y; // pow's exponent
        // Read only by rows without edges, as is the count.
        float lo, hi;
        std::size_t count;
        bool edges;
    };
    // The wide rows go past what a float can hold on purpose: exp from -104 to 89 reaches both
    // underflow and overflow, since a float overflows above about 88.72. Twelve rows, each with
    // and without flushing, make 24 cases per variant.
    const Row rows[] = {
        { Fn::pow, 0.9f, 5.96046448e-8f, 1.0f, 4000000, false }, // an upward compressor's depth curve
        { Fn::pow, 0.05f, 1.0e-30f, 1.0e30f, 1000000, false },
        { Fn::pow, 2.0f, 1.0e-15f, 1.0e15f, 1000000, false },
        { Fn::pow, -3.7f, 1.0e-9f, 1.0e9f, 1000000, false },
        { Fn::pow, 0.9f, 0.0f, 0.0f, 0, true },
        { Fn::pow, -1.5f, 0.0f, 0.0f, 0, true },
        { Fn::exp, 0.0f, -1.0f, 0.0f, 4000000, false }, // a clipper's knee
        { Fn::exp, 0.0f, -104.0f, 89.0f, 2000000, false },
        { Fn::exp, 0.0f, 0.0f, 0.0f, 0, true },
        { Fn::decibels, 0.0f, -110.0f, 30.0f, 4000000, false },
        { Fn::decibels, 0.0f, -2000.0f, 2000.0f, 1000000, false },
        { Fn::decibels, 0.0f, 0.0f, 0.0f, 0, true },
    };

    const auto variants = expLogVariants();
    if (variants.empty())
        GTEST_SKIP() << "pow and exp run through the C library on this platform";

    // One output per case, stored by the first variant and looked up by case number by the others.
    // This works only while every variant goes through the cases in the same order.
    std::vector<std::vector<float>> firstVariantOutputs;
    for (const auto& variant : variants)
    {
        // Seeding inside the loop is what makes the comparison between variants meaningful.
        std::mt19937 rng (4321); // the same inputs for every variant
        std::size_t case_ = 0;
        for (const auto& row : rows)
            for (const bool flushDenormals : { false, true })
            {
                auto in = expLogInputs (rng, row.lo, row.hi, row.count, row.edges);
                // The cut itself and its nearest neighbour on either side are added, because a
                // lane must choose the right branch at exactly -100.
                if (row.fn == Fn::decibels && row.edges)
                    for (const float dB : { -100.0f, std::nextafter (-100.0f, 0.0f), std::nextafter (-100.0f, -200.0f) })
                        in.push_back (dB);
                // An odd length so the kernels' tails run too.
                if (in.size() % 2 == 0)
                    in.push_back (0.75f);
                // Read after the extra values are in, so all the buffers below cover them.
                const std::size_t n = in.size();
                // inPlace starts as a copy of the finished input, since its kernel call will
                // overwrite it.
                std::vector<float> fast (n), plain (n), inPlace (in);
                {
                    // Ends with this block, so the checks that follow run with denormals as usual.
                    std::optional<juce::ScopedNoDenormals> noDenormals;
                    if (flushDenormals)
                        noDenormals.emplace();
                    // Stages run them in place too.
                    switch (row.fn)
                    {
                        case Fn::pow:
                            variant.pow (in.data(), row.y, fast.data(), n);
                            // Source and destination are the same here, so a kernel that stored
                            // results before it had read the inputs they cover would give other
                            // bits than the call above.
                            variant.pow (inPlace.data(), row.y, inPlace.data(), n);
                            powRunPlain (in.data(), row.y, plain.data(), n);
                            break;
                        case Fn::exp:
                            variant.exp (in.data(), fast.data(), n);
                            variant.exp (inPlace.data(), inPlace.data(), n);
                            expRunPlain (in.data(), plain.data(), n);
                            break;
                        case Fn::decibels:
                            variant.decibelsToGain (in.data(), fast.data(), n);
                            variant.decibelsToGain (inPlace.data(), inPlace.data(), n);
                            decibelsToGainRunPlain (in.data(), plain.data(), n);
                            break;
                    }
                }
                EXPECT_TRUE (sameBits (inPlace, fast)) << "in place";
                if (row.fn == Fn::decibels)
                {
                    // The scalar function is run after the guard has gone, so its bits must also
                    // equal those the twin produced with denormals flushed.
                    std::vector<float> scalar (n);
                    for (std::size_t i = 0; i < n; ++i)
                        scalar[i] = shared::dsp::decibelsToGain (in[i]);
                    EXPECT_TRUE (sameBits (plain, scalar)) << "the plain twin against the stages' scalar decibels";
                }

                // Arguments no vector lane takes: the C library's own bits.
                const auto special = [&] (float x)
                {
                    // Zeros, negatives, subnormals, infinities and NaN end the test before log is
                    // called. Otherwise y ln(x), the exponent of the result, decides: the largest
                    // float has ln = 88.72, so y = 0.9 gives 79.85 and stays a lane, while y =
                    // -1.5 gives -133 and is special.
                    if (row.fn == Fn::pow)
                        return ! (std::isnormal (x) && x > 0.0f) || std::abs (row.y * std::log (x)) > 80.0f;
                    // Written as a negated comparison so that NaN, which fails it, counts as
                    // special.
                    if (row.fn == Fn::exp)
                        return ! (std::abs (x) <= 80.0f);
                    // NaN and everything up to and including -100 are special. Above that, x *
                    // 0.05 * ln(10) is the exponent of the gain, which passes 80 at about 695 dB.
                    return ! (x > -100.0f) || std::abs (x * 0.05f * 2.3025851f) > 80.0f;
                };

                std::int64_t worst = 0;
                std::size_t worstAt = 0, differing = 0, specialsDiffering = 0;
                for (std::size_t i = 0; i < n; ++i)
                {
                    // The distance treats opposite zeros, and any two NaNs, as equal; the check on
                    // special values below uses sameBits and is stricter.
                    const auto d = ulpDistance (fast[i], plain[i]);
                    differing += d != 0 ? 1u : 0u;
                    // Lanes right at the limits may go either way.
                    if (special (in[i]) && std::abs (std::abs (in[i]) - 80.0f) > 1.0f && ! sameBits (fast[i], plain[i]))
                        ++specialsDiffering;
                    if (d > worst)
                    {
                        worst = d;
                        worstAt = i;
                    }
                }

                // Built for passing cases too, as the optional printout needs it. in[worstAt]
                // exists even when nothing differs, since n is odd and so at least 1.
                const auto where = ::testing::Message() << variant.name << ", fn " << (int) row.fn << " y " << row.y << " ["
                                                        << row.lo << ", " << row.hi << "]" << (row.edges ? " edges" : "")
                                                        << (flushDenormals ? ", denormals flushed" : "") << ": worst at x = "
                                                        << in[worstAt] << " (" << fast[worstAt] << " vs " << plain[worstAt]
                                                        << "), " << differing << " of " << n << " differ";
                // Kept next to the stricter check at the end, so a failure shows whether a result
                // was merely off by its last bit or further away.
                EXPECT_LE (worst, 1) << where;
                EXPECT_EQ (specialsDiffering, 0u) << where;
                // Results near a rounding boundary go back to the C library,
                // which leaves the vector kernels on its very bits here.
                EXPECT_EQ (differing, 0u) << where;
                // With this variable set, the counts are printed for passing cases as well.
                if (std::getenv ("ZUNK_PRINT_ULP_COUNTS") != nullptr)
                    std::printf ("%s\n", ::testing::Message (where).GetString().c_str());

                // The first variant is recognised by its address, which works because the loop
                // takes the elements by reference. It stores one output per case, so the list is
                // complete before the second variant reads it.
                if (&variant == &variants.front())
                    firstVariantOutputs.push_back (fast);
                else
                    EXPECT_TRUE (sameBits (fast, firstVariantOutputs[case_])) << where << " against " << variants.front().name;
                // Advances once per case, in step with the push above, and starts again at 0 for
                // each variant.
                ++case_;
            }
    }
}

//==============================================================================
// The upward compressor's helpers against their one-value-at-a-time forms.
TEST (SimdKernels, StereoUpwardFollowerMatchesTheMonoStepBitForBit)
{
    using shared::simd::StereoUpwardFollower;
    std::mt19937 rng (99);
    std::uniform_real_distribution<float> level (-1.5f, 1.5f);
    const float specials[] = { 0.0f, -0.0f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN(), 1.0e-40f, 0.38f, -0.38f };
    const double attack = std::exp (-1.0 / (48000.0 * 0.002)), release = std::exp (-1.0 / (48000.0 * 0.06));

    for (const float reference : { 0.38f, 0.00001f, 2.0f })
    {
        SCOPED_TRACE (reference);
        StereoUpwardFollower pair (attack, release, reference, 0.1f, 0.0f);
        float e[2] = { 0.1f, 0.0f };
        for (int i = 0; i < 4000; ++i)
        {
            // Mostly signal, with every special value now and then in either channel.
            const float x[2] = { i % 97 == 5 ? specials[(i / 97) % 8] : level (rng) * (i < 2000 ? 1.0f : 0.01f),
                                 i % 89 == 7 ? specials[(i / 89) % 8] : level (rng) };
            float depth[2], curve[2];
            pair.step (x[0], x[1], depth, curve);
            for (int ch = 0; ch < 2; ++ch)
            {
                float d, c;
                StereoUpwardFollower::stepMono (attack, release, reference, x[ch], e[ch], d, c);
                ASSERT_TRUE (sameBits (d, depth[ch]) && sameBits (c, curve[ch])) << "sample " << i << " channel " << ch;
            }
        }
        float e0, e1;
        pair.finish (e0, e1);
        EXPECT_TRUE (sameBits (e0, e[0]) && sameBits (e1, e[1]));
    }
}

TEST (SimdKernels, UpwardGainsWorkOutEveryLiveDepthAndLeaveSpentOnesAtUnity)
{
    using namespace shared::simd;
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> unit (1.0e-6f, 1.0f);
    constexpr float exponent = 0.9f, scale = 4.5f;

    // Which depths are spent: none, all, every other, runs of them, at random.
    const std::function<bool (std::size_t)> patterns[] = {
        [] (std::size_t) { return false; }, [] (std::size_t) { return true; },
        [] (std::size_t i) { return i % 2 == 0; }, [] (std::size_t i) { return (i / 16) % 2 == 1; },
        [&rng] (std::size_t) { return rng() % 3 == 0; },
    };

    for (std::size_t p = 0; p < std::size (patterns); ++p)
        for (const std::size_t n : { 0, 1, 7, 16, 128, 300 })
        {
            SCOPED_TRACE (::testing::Message() << "pattern " << p << " n=" << n);
            std::vector<float> depth (n), curve (n), gain (n, -1.0f), plainGain (n, -1.0f);
            for (std::size_t i = 0; i < n; ++i)
            {
                depth[i] = patterns[p] (i) ? 0.0f : unit (rng);
                curve[i] = depth[i] != 0.0f ? depth[i] : 1.0f;
            }

            upwardGains (depth.data(), curve.data(), gain.data(), n, exponent, scale, powRun, decibelsToGainRun);
            upwardGains (depth.data(), curve.data(), plainGain.data(), n, exponent, scale, powRunPlain, decibelsToGainRunPlain);
            for (std::size_t i = 0; i < n; ++i)
            {
                float expected = 1.0f;
                if (depth[i] != 0.0f)
                {
                    float g = std::pow (curve[i], exponent);
                    g = scale * g;
                    decibelsToGainRunPlain (&g, &expected, 1);
                }
                ASSERT_TRUE (sameBits (plainGain[i], expected)) << i;
                // The vector maths is within one ulp of the C library everywhere.
                ASSERT_LE (std::abs (gain[i] - expected), std::nextafter (expected, 2.0f * expected + 1.0f) - expected) << i;
            }
        }
}

TEST (SimdKernels, StereoUpwardGainMatchesTheMonoGainBitForBit)
{
    std::mt19937 rng (17);
    std::uniform_real_distribution<float> u (-2.0f, 2.0f);
    for (const std::size_t n : { 0, 1, 3, 4, 5, 64, 67 })
    {
        SCOPED_TRACE (n);
        std::vector<float> pairGain (2 * n), pairDepth (2 * n), ch[2] = { std::vector<float> (n), std::vector<float> (n) };
        for (std::size_t i = 0; i < 2 * n; ++i)
        {
            pairGain[i] = u (rng);
            pairDepth[i] = rng() % 3 == 0 ? 0.0f : u (rng);
        }
        for (auto& c : ch)
            for (auto& x : c)
                x = u (rng);

        auto stereo = ch;
        shared::simd::applyUpwardGainStereo (stereo[0].data(), stereo[1].data(), pairGain.data(), pairDepth.data(), n);
        for (int c = 0; c < 2; ++c)
        {
            std::vector<float> g (n), d (n);
            for (std::size_t i = 0; i < n; ++i)
            {
                g[i] = pairGain[2 * i + (std::size_t) c];
                d[i] = pairDepth[2 * i + (std::size_t) c];
            }
            shared::simd::applyUpwardGain (ch[c].data(), g.data(), d.data(), n);
            EXPECT_TRUE (sameBits (stereo[c], ch[c])) << "channel " << c;
        }
    }
}

// The pipelined pair loop (AVX-512) against the stage's own loop, which it
// stands in for: runs of 64 samples, each run's envelopes, then its gains,
// then the shelf. Whatever the loop leaves (a tail under eight samples) the
// stage's loop does, so the reference here is the stage's loop alone and the
// wide one is the pipelined loop followed by the stage's on the rest.
TEST (SimdKernels, PipelinedUpwardPairMatchesTheStagesLoopBitForBit)
{
    using namespace shared::simd;
    if (! upwardPairWideAvailable())
        GTEST_SKIP() << "no AVX-512 on this processor";

    const double attack = std::exp (-1.0 / (48000.0 * 0.002)), release = std::exp (-1.0 / (48000.0 * 0.06));
    constexpr float reference = 0.38f, depthScaleDb = 13.5f;
    const BiquadCoefficients shelfCoeffs { 1.02f, -1.91f, 0.9f, -1.93f, 0.935f };

    const auto stageLoop = [&] (float* d0, float* d1, std::size_t count, StereoUpwardFollower& follower,
                                StereoBiquadStepper* shelf, float exponent)
    {
        for (std::size_t start = 0; start < count; start += kMathsRunLength)
        {
            const std::size_t n = std::min (count - start, kMathsRunLength);
            float depth[2 * kMathsRunLength], curve[2 * kMathsRunLength], gain[2 * kMathsRunLength];
            for (std::size_t i = 0; i < n; ++i)
                follower.step (d0[start + i], d1[start + i], depth + 2 * i, curve + 2 * i);
            upwardGains (depth, curve, gain, 2 * n, exponent, depthScaleDb, powRun, decibelsToGainRun);
            applyUpwardGainStereo (d0 + start, d1 + start, gain, depth, n);
            if (shelf != nullptr)
                for (std::size_t i = 0; i < n; ++i)
                    shelf->step (d0[start + i], d1[start + i]);
        }
    };

    // Signals, channel by channel: a swell from far below the reference to
    // above it and back (live, mixed and spent depths), noise, silence, and
    // special values now and then (the envelope keeps a NaN, so they come last).
    std::mt19937 rng (2024);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    const float specials[] = { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                               1.0e-40f, -0.0f, 3.0e38f, 0.38f, std::numeric_limits<float>::quiet_NaN() };
    const std::size_t total = 6000;
    const std::function<float (std::size_t, int)> signals[] = {
        [] (std::size_t i, int ch) {
            const float swell = 0.8f * std::sin (3.14159265f * (float) i / 6000.0f);
            return swell * swell * std::sin (0.05f * (float) i + (float) ch);
        },
        [&] (std::size_t, int ch) { return (ch == 0 ? 0.3f : 0.02f) * u (rng); },
        [] (std::size_t, int) { return 0.0f; },
        [&] (std::size_t i, int ch) {
            return (i + 13 * (std::size_t) ch) % 61 == 0 ? specials[(i / 61) % std::size (specials)] : 0.5f * u (rng);
        },
    };

    for (std::size_t s = 0; s < std::size (signals); ++s)
        for (const float exponent : { 0.9f, 0.5f })
            for (const bool withShelf : { true, false })
                for (const std::size_t block : { 1, 7, 64, 65, 512 })
                {
                    SCOPED_TRACE (::testing::Message() << "signal " << s << " exponent " << exponent << " shelf "
                                                       << withShelf << " block " << block);
                    std::array<std::vector<float>, 2> in { std::vector<float> (total), std::vector<float> (total) };
                    for (std::size_t i = 0; i < total; ++i)
                        for (int ch = 0; ch < 2; ++ch)
                            in[ch][i] = signals[s] (i, ch);

                    auto expected = in, actual = in;
                    StereoUpwardFollower followerE (attack, release, reference, 0.1f, 0.0f), followerA = followerE;
                    StereoBiquadStepper shelfE (shelfCoeffs, { 0.01f, -0.02f }, { 0.0f, 1.0e-3f }), shelfA = shelfE;
                    std::size_t wideSamples = 0;
                    // Block after block, the states carried from one call to the next.
                    for (std::size_t start = 0; start < total; start += block)
                    {
                        const std::size_t n = std::min (block, total - start);
                        stageLoop (expected[0].data() + start, expected[1].data() + start, n, followerE,
                                   withShelf ? &shelfE : nullptr, exponent);
                        float* const a0 = actual[0].data() + start;
                        float* const a1 = actual[1].data() + start;
                        const std::size_t done = upwardPairWide (a0, a1, n, followerA, withShelf ? &shelfA : nullptr,
                                                                 exponent, depthScaleDb);
                        ASSERT_EQ (done, n / 8 * 8);
                        wideSamples += done;
                        stageLoop (a0 + done, a1 + done, n - done, followerA, withShelf ? &shelfA : nullptr, exponent);
                    }
                    EXPECT_EQ (wideSamples > 0, block >= 8);
                    // Where two NaNs meet in an addition x86 keeps the first
                    // operand's, and a compiler may order a commutative addition
                    // either way, so a NaN's sign and payload are not pinned by the
                    // source; with special values a NaN matches any NaN.
                    const auto same = [s] (float a, float b) {
                        return sameBits (a, b) || (s == 3 && std::isnan (a) && std::isnan (b));
                    };
                    for (int ch = 0; ch < 2; ++ch)
                        for (std::size_t i = 0; i < total; ++i)
                            ASSERT_TRUE (same (expected[ch][i], actual[ch][i]))
                                << "channel " << ch << " sample " << i << ": " << expected[ch][i] << " vs " << actual[ch][i];

                    float e[4];
                    followerE.finish (e[0], e[1]);
                    followerA.finish (e[2], e[3]);
                    EXPECT_TRUE (same (e[0], e[2]) && same (e[1], e[3]));
                    BiquadState st[4];
                    shelfE.finish (st[0], st[1]);
                    shelfA.finish (st[2], st[3]);
                    for (int ch = 0; ch < 2; ++ch)
                        EXPECT_TRUE (same (st[ch].lv1, st[ch + 2].lv1) && same (st[ch].lv2, st[ch + 2].lv2));
                }
}
