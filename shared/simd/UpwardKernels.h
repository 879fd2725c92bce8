#pragma once

#include "shared/simd/Biquad.h"
#include "shared/simd/ExpLogKernel.h"
#include "shared/simd/UpwardFollower.h"

#include <cmath>
#include <cstddef>

// The upward stage of a channel pair as one software-pipelined loop, for a
// file built with AVX-512 (UpwardAvx512.cpp). The stage's own loop follows a
// run's envelopes (a latency-bound recursion), then works out the run's gains
// (throughput-bound maths), so the processor waits on one or the other; here
// one loop body holds the envelope steps of eight samples, the gains of the
// eight before them and the post shelf's steps of the eight before those, so
// both kinds of work run at once. Every sample still gets exactly the stage's
// operations in the stage's order: its envelope step, its gain (where its
// depth is live), then the shelf; the gains are the vector maths'
// (ExpLogKernel.h), with the lanes it leaves to the C library handed to it,
// so the bits are the stage's.
//
// Each including file gets its own copy (internal linkage); the entry points
// take everything inline, so nothing built for AVX-512 stands in for a shared
// function elsewhere.
namespace shared::simd::detail
{
namespace
{
template <typename O>
struct UpwardPairKernel
{
    using K = ExpLogKernel<O>;
    using VD = typename O::VD;
    using VB = typename O::VB;
    static constexpr std::size_t lanes = O::lanes; // values per gain vector
    static constexpr std::size_t samples = lanes / 2; // a pair's samples per group

    // ExpLogKernel's exp and log, operation for operation, with a call to
    // `tick` (one sample of the recursions) between their steps: the loop's
    // recursions are issued among the maths instead of before or after it,
    // so the processor's small schedulers always hold some of each.
    template <typename Tick>
    static VD exp (VD t, Tick&& tick, Tick&& tick2) noexcept
    {
        const VD shifter = O::splat (0x1.8p52);
        const VD ln2Hi = O::splat (0x1.62e42fefa3800p-1);
        const VD ln2Lo = O::splat (0x1.ef35793c76730p-45);

        const VD shifted = O::add (O::mul (t, O::splat (0x1.71547652b82fep0)), shifter);
        const VD n = O::sub (shifted, shifter);
        const VD r = O::sub (O::sub (t, O::mul (n, ln2Hi)), O::mul (n, ln2Lo));
        tick();

        const VD r2 = O::mul (r, r);
        const VD r4 = O::mul (r2, r2);
        const VD r8 = O::mul (r4, r4);
        const auto pair = [&r] (double c0, double c1) noexcept { return O::add (O::splat (c0), O::mul (O::splat (c1), r)); };
        const VD p01 = pair (1.0, 1.0), p23 = pair (1.0 / 2.0, 1.0 / 6.0);
        const VD p45 = pair (1.0 / 24.0, 1.0 / 120.0), p67 = pair (1.0 / 720.0, 1.0 / 5040.0);
        tick2();
        const VD p89 = pair (1.0 / 40320.0, 1.0 / 362880.0), p1011 = pair (1.0 / 3628800.0, 1.0 / 39916800.0);
        const VD p03 = O::add (p01, O::mul (r2, p23));
        const VD p47 = O::add (p45, O::mul (r2, p67));
        const VD p811 = O::add (p89, O::mul (r2, p1011));
        const VD p = O::add (p03, O::add (O::mul (r4, p47), O::mul (r8, p811)));

        const VB twoToN = O::shiftLeft52 (O::addB (O::bitsOf (shifted), O::splatB (1023)));
        return O::mul (p, O::doubleOf (twoToN));
    }

    template <typename Tick>
    static VD log (VD x, Tick&& tick) noexcept
    {
        const VB bits = O::bitsOf (x);
        const VB exponentBits = O::shiftRight52 (bits);
        const VB mantissaBits = O::andB (bits, O::splatB (0x000fffffffffffffll));

        const VD k0 = O::sub (O::doubleOf (O::orB (exponentBits, O::splatB (0x4330000000000000ll))),
                              O::splat (0x1p52 + 1023.0));
        const VD m0 = O::doubleOf (O::orB (mantissaBits, O::splatB (0x3ff0000000000000ll)));

        const VB high = O::greater (m0, O::splat (0x1.6a09e667f3bcdp0));
        const VD m = O::select (high, O::mul (m0, O::splat (0.5)), m0);
        const VD k = O::select (high, O::add (k0, O::splat (1.0)), k0);

        const VD f = O::sub (m, O::splat (1.0));
        const VD s = O::div (f, O::add (f, O::splat (2.0)));
        tick();
        const VD w = O::mul (s, s);

        const VD w2 = O::mul (w, w);
        const VD w4 = O::mul (w2, w2);
        const auto pair = [&w] (double c0, double c1) noexcept { return O::add (O::splat (c0), O::mul (O::splat (c1), w)); };
        const VD q01 = pair (2.0 / 3.0, 2.0 / 5.0), q23 = pair (2.0 / 7.0, 2.0 / 9.0);
        const VD q45 = pair (2.0 / 11.0, 2.0 / 13.0), q67 = pair (2.0 / 15.0, 2.0 / 17.0);
        const VD q = O::add (O::add (q01, O::mul (w2, q23)), O::mul (w4, O::add (q45, O::mul (w2, q67))));

        const VD lnM = O::add (O::add (s, s), O::mul (O::mul (s, w), q));
        tick();
        return O::add (O::mul (k, O::splat (0x1.62e42fefa39efp-1)), lnM);
    }

    // powRun's vector for one group: out = curve^y, a mask bit per lane it
    // leaves to the C library.
    template <typename Tick>
    static int powVector (const float* src, VD yv, float* dst, Tick&& tick) noexcept
    {
        const VD x = O::loadFloats (src);
        const VB normal = O::andB (O::lessEqual (O::splat (0x1p-126), x), O::lessEqual (x, O::splat (0x1.fffffep127)));
        const VD safeX = O::select (normal, x, O::splat (1.0));
        const VD t = O::mul (yv, log (safeX, tick));
        const VB inRange = K::withinExponentRange (t);
        const VD safeT = O::select (inRange, t, O::splat (0.0));
        const VD power = exp (safeT, tick, tick);
        O::storeFloats (dst, power);
        tick();
        return (((1 << lanes) - 1) & ~O::maskBits (O::andB (normal, inRange))) | O::maskBits (K::nearHalfway (power));
    }

    // decibelsToGainRun's vector for one group.
    template <typename Tick>
    static int decibelsVector (const float* src, float* dst, Tick&& tick) noexcept
    {
        const VD dB = O::loadFloats (src);
        const VD x = O::roundToFloat (O::mul (dB, O::splat ((double) 0.05f)));
        const VD t = O::mul (x, O::splat (0x1.26bb1bbb55516p1));
        const VB audible = O::greater (dB, O::splat (-100.0));
        const VB inRange = K::withinExponentRange (t);
        const VD g = exp (O::select (inRange, t, O::splat (0.0)), tick, tick);
        tick();
        O::storeFloats (dst, O::select (audible, g, O::splat (0.0)));
        return ((1 << lanes) - 1) & O::maskBits (audible) & (~O::maskBits (inRange) | O::maskBits (K::nearHalfway (g)));
    }

    // A group's gains (every lane, spent or not: a spent depth's gain is
    // never used) put on its samples where their depths are live, with the
    // recursions' eight ticks among the maths. The decibels are worked out
    // from the vector powers first; where the C library takes a power
    // instead, the group's decibels are worked out again from the settled
    // powers (rare), so every gain comes from the powers powRun gives.
    template <typename Tick>
    static void gainGroup (float* ch0, float* ch1, const float* depth, const float* curve, float exponent, VD yv,
                           float depthScaleDb, bool anyLive, Tick&& tick) noexcept
    {
        if (! anyLive)
        {
            for (std::size_t i = 0; i < samples; ++i)
                tick();
            return;
        }

        alignas (64) float power[lanes], decibels[lanes], gain[lanes];
        const int powMissed = powVector (curve, yv, power, tick); // 5 ticks
        for (std::size_t j = 0; j < lanes; ++j)
            decibels[j] = depthScaleDb * power[j];
        int gainMissed = decibelsVector (decibels, gain, tick); // 3 ticks

        if (powMissed != 0)
        {
            for (std::size_t j = 0; j < lanes; ++j)
                if ((powMissed >> j) & 1)
                    power[j] = std::pow (curve[j], exponent);
            for (std::size_t j = 0; j < lanes; ++j)
                decibels[j] = depthScaleDb * power[j];
            const auto none = [] () noexcept {};
            gainMissed = decibelsVector (decibels, gain, none);
        }
        if (gainMissed != 0)
            for (std::size_t j = 0; j < lanes; ++j)
                if ((gainMissed >> j) & 1)
                    gain[j] = std::pow (10.0f, decibels[j] * 0.05f);

        applyUpwardGainStereo (ch0, ch1, gain, depth, samples);
    }

    static bool anyLive (const float* depth) noexcept
    {
        bool live = false;
        for (std::size_t j = 0; j < lanes; ++j)
            live |= depth[j] != 0.0f;
        return live;
    }

    // The first `groups * samples` samples of the pair; the shelf, where
    // there is one, is done with every one of them on return.
    template <bool withShelf>
    static void run (float* ch0, float* ch1, std::size_t groups, StereoUpwardFollower& followerState,
                     StereoBiquadStepper* shelfState, float exponent, float depthScaleDb) noexcept
    {
        // Local copies stay in registers: stores to the samples could alias
        // the objects' vector members.
        StereoUpwardFollower follower = followerState;
        StereoBiquadStepper shelf = withShelf ? *shelfState : StereoBiquadStepper ({}, {}, {});
        const VD yv = O::splat ((double) exponent);

        alignas (64) float depth[2][lanes], curve[2][lanes];
        bool live[2] = { false, false };

        // Group g's envelopes, group g - 1's gains and group g - 2's shelf
        // in one body, the recursions ticking among the maths.
        const auto group = [&] (std::size_t g, bool follow, bool gain, bool shelve) noexcept
        {
            const std::size_t at = g * samples;
            float* const d = depth[g & 1];
            float* const c = curve[g & 1];
            std::size_t i = 0;
            const auto tick = [&] () noexcept
            {
                if (follow)
                    follower.step (ch0[at + i], ch1[at + i], d + 2 * i, c + 2 * i);
                if (withShelf && shelve)
                    shelf.step (ch0[at - 2 * samples + i], ch1[at - 2 * samples + i]);
                ++i;
            };
            if (gain)
            {
                const std::size_t previous = (g - 1) & 1;
                gainGroup (ch0 + at - samples, ch1 + at - samples, depth[previous], curve[previous], exponent, yv,
                           depthScaleDb, live[previous], tick);
            }
            else
            {
                for (std::size_t k = 0; k < samples; ++k)
                    tick();
            }
            if (follow)
                live[g & 1] = anyLive (d);
        };

        group (0, true, false, false);
        if (groups > 1)
            group (1, true, true, false);
        for (std::size_t g = 2; g < groups; ++g)
            group (g, true, true, true);
        // Drain: the last group's gains with the shelf two behind, then the
        // shelf over the last group.
        group (groups, false, true, groups > 1);
        if (withShelf)
        {
            const std::size_t at = (groups - 1) * samples;
            for (std::size_t i = 0; i < samples; ++i)
                shelf.step (ch0[at + i], ch1[at + i]);
        }

        followerState = follower;
        if (withShelf)
            *shelfState = shelf;
    }
};
} // namespace
} // namespace shared::simd::detail
