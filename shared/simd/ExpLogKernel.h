#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Vector replacements for the float C-library calls powf (x, y), expf and
// 10^x = powf (10, x), written once over double lane operations (Ops: VD, VB,
// lanes and the functions used below). Included only by the files that
// instantiate it for one instruction set.
//
// Each float result is computed in double precision, with a relative error
// of a few 2^-47 before the one rounding to float, so it is the correctly
// rounded float except where the exact result lies within that distance of a
// halfway point. The C library's powf and expf are accurate to under one ulp,
// so both land on one of the two floats around the exact result and never
// differ by more than one ulp. They differ at all only where the exact result
// lies nearer a halfway point than the C library's own error before its
// rounding; such lanes (nearHalfway) go back to the C library, which leaves
// the vector results on the C library's bits.
//
// Lanes outside the range the polynomials cover (zero, negative, subnormal,
// infinite or NaN arguments, results that would leave the normal float range)
// are handed to the C library too, one lane at a time. Every operation is one
// IEEE double operation with one rounding, and the kernels use no fused
// multiply-add, so every instruction set gives the same bits.
//
// The kernels are long enough that compilers call exp and log out of line,
// passing bundled registers through memory; the entry points built from them
// are marked to take everything inline.
#if defined(__GNUC__) || defined(__clang__)
 #define ZUNK_FLATTEN __attribute__ ((flatten))
#else
 #define ZUNK_FLATTEN
#endif

namespace shared::simd::detail
{
// N registers of O side by side as one wider vector. The kernels' long
// dependency chains (a division and two polynomials) leave a single register
// waiting on latency; N independent ones keep the processor busy. Every lane
// still does exactly the same operations.
template <typename O, std::size_t N>
struct Bundled
{
    struct VD { typename O::VD r[N]; };
    struct VB { typename O::VB r[N]; };
    static constexpr std::size_t lanes = O::lanes * N;

    static VD loadFloats (const float* p) noexcept
    {
        VD v;
        for (std::size_t j = 0; j < N; ++j)
            v.r[j] = O::loadFloats (p + j * O::lanes);
        return v;
    }
    static void storeFloats (float* p, VD v) noexcept
    {
        for (std::size_t j = 0; j < N; ++j)
            O::storeFloats (p + j * O::lanes, v.r[j]);
    }
    static VD splat (double x) noexcept
    {
        VD v;
        for (auto& r : v.r)
            r = O::splat (x);
        return v;
    }
    static VB splatB (std::int64_t x) noexcept
    {
        VB v;
        for (auto& r : v.r)
            r = O::splatB (x);
        return v;
    }

#define ZUNK_BUNDLED_OP(name, Out, In)                                   \
    static Out name (In a) noexcept                                      \
    {                                                                    \
        Out o;                                                           \
        for (std::size_t j = 0; j < N; ++j)                              \
            o.r[j] = O::name (a.r[j]);                                   \
        return o;                                                        \
    }
#define ZUNK_BUNDLED_OP2(name, Out, In)                                  \
    static Out name (In a, In b) noexcept                                \
    {                                                                    \
        Out o;                                                           \
        for (std::size_t j = 0; j < N; ++j)                              \
            o.r[j] = O::name (a.r[j], b.r[j]);                           \
        return o;                                                        \
    }
    ZUNK_BUNDLED_OP (roundToFloat, VD, VD)
    ZUNK_BUNDLED_OP2 (add, VD, VD)
    ZUNK_BUNDLED_OP2 (sub, VD, VD)
    ZUNK_BUNDLED_OP2 (mul, VD, VD)
    ZUNK_BUNDLED_OP2 (div, VD, VD)
    ZUNK_BUNDLED_OP (bitsOf, VB, VD)
    ZUNK_BUNDLED_OP (doubleOf, VD, VB)
    ZUNK_BUNDLED_OP2 (andB, VB, VB)
    ZUNK_BUNDLED_OP2 (orB, VB, VB)
    ZUNK_BUNDLED_OP2 (addB, VB, VB)
    ZUNK_BUNDLED_OP (shiftRight52, VB, VB)
    ZUNK_BUNDLED_OP (shiftLeft52, VB, VB)
    ZUNK_BUNDLED_OP2 (lessEqual, VB, VD)
    ZUNK_BUNDLED_OP2 (greater, VB, VD)
    ZUNK_BUNDLED_OP2 (notEqual, VB, VD)
#undef ZUNK_BUNDLED_OP
#undef ZUNK_BUNDLED_OP2

    static VD select (VB mask, VD a, VD b) noexcept
    {
        VD o;
        for (std::size_t j = 0; j < N; ++j)
            o.r[j] = O::select (mask.r[j], a.r[j], b.r[j]);
        return o;
    }
    static int maskBits (VB mask) noexcept
    {
        int bits = 0;
        for (std::size_t j = 0; j < N; ++j)
            bits |= O::maskBits (mask.r[j]) << (j * O::lanes);
        return bits;
    }
};

template <typename O>
struct ExpLogKernel
{
    using VD = typename O::VD;
    using VB = typename O::VB;
    static constexpr std::size_t lanes = O::lanes;

    // |t| at most this keeps e^t a normal float with room to spare.
    static constexpr double maxExponent = 80.0;
    static constexpr double guardFraction = 0x1p-31;

    // e^t for |t| <= maxExponent: t = n ln2 + r with |r| <= ln2 / 2, e^r by its
    // Taylor series to r^11 (truncation below 2^-47 relative), then 2^n put
    // straight into the exponent bits.
    static VD exp (VD t) noexcept
    {
        const VD shifter = O::splat (0x1.8p52); // adding it rounds to an integer
        const VD ln2Hi = O::splat (0x1.62e42fefa3800p-1); // low bits clear: n * ln2Hi is exact
        const VD ln2Lo = O::splat (0x1.ef35793c76730p-45);

        const VD shifted = O::add (O::mul (t, O::splat (0x1.71547652b82fep0)), shifter);
        const VD n = O::sub (shifted, shifter);
        const VD r = O::sub (O::sub (t, O::mul (n, ln2Hi)), O::mul (n, ln2Lo));

        // Estrin's scheme: pairs, then pairs of pairs, so the dependency chain
        // is a few multiplications deep instead of eleven.
        const VD r2 = O::mul (r, r);
        const VD r4 = O::mul (r2, r2);
        const VD r8 = O::mul (r4, r4);
        const auto pair = [&r] (double c0, double c1) noexcept { return O::add (O::splat (c0), O::mul (O::splat (c1), r)); };
        const VD p01 = pair (1.0, 1.0), p23 = pair (1.0 / 2.0, 1.0 / 6.0);
        const VD p45 = pair (1.0 / 24.0, 1.0 / 120.0), p67 = pair (1.0 / 720.0, 1.0 / 5040.0);
        const VD p89 = pair (1.0 / 40320.0, 1.0 / 362880.0), p1011 = pair (1.0 / 3628800.0, 1.0 / 39916800.0);
        const VD p03 = O::add (p01, O::mul (r2, p23));
        const VD p47 = O::add (p45, O::mul (r2, p67));
        const VD p811 = O::add (p89, O::mul (r2, p1011));
        const VD p = O::add (p03, O::add (O::mul (r4, p47), O::mul (r8, p811)));

        // The shifter's low bits hold n; n + 1023 moved into the exponent
        // field is 2^n.
        const VB twoToN = O::shiftLeft52 (O::addB (O::bitsOf (shifted), O::splatB (1023)));
        return O::mul (p, O::doubleOf (twoToN));
    }

    // ln x for positive normal x: x = m 2^k with m in [sqrt(1/2), sqrt(2)),
    // ln m = 2 atanh (s) with s = (m - 1) / (m + 1), |s| < 0.172, by its series
    // to s^17 (truncation below 2^-50 relative).
    static VD log (VD x) noexcept
    {
        const VB bits = O::bitsOf (x);
        const VB exponentBits = O::shiftRight52 (bits);
        const VB mantissaBits = O::andB (bits, O::splatB (0x000fffffffffffffll));

        // 2^52 + the biased exponent, read as a double, less 2^52 + 1023.
        const VD k0 = O::sub (O::doubleOf (O::orB (exponentBits, O::splatB (0x4330000000000000ll))),
                              O::splat (0x1p52 + 1023.0));
        const VD m0 = O::doubleOf (O::orB (mantissaBits, O::splatB (0x3ff0000000000000ll))); // [1, 2)

        const VB high = O::greater (m0, O::splat (0x1.6a09e667f3bcdp0));
        const VD m = O::select (high, O::mul (m0, O::splat (0.5)), m0);
        const VD k = O::select (high, O::add (k0, O::splat (1.0)), k0);

        const VD f = O::sub (m, O::splat (1.0)); // exact
        const VD s = O::div (f, O::add (f, O::splat (2.0)));
        const VD w = O::mul (s, s);

        const VD w2 = O::mul (w, w);
        const VD w4 = O::mul (w2, w2);
        const auto pair = [&w] (double c0, double c1) noexcept { return O::add (O::splat (c0), O::mul (O::splat (c1), w)); };
        const VD q01 = pair (2.0 / 3.0, 2.0 / 5.0), q23 = pair (2.0 / 7.0, 2.0 / 9.0);
        const VD q45 = pair (2.0 / 11.0, 2.0 / 13.0), q67 = pair (2.0 / 15.0, 2.0 / 17.0);
        const VD q = O::add (O::add (q01, O::mul (w2, q23)), O::mul (w4, O::add (q45, O::mul (w2, q67))));

        const VD lnM = O::add (O::add (s, s), O::mul (O::mul (s, w), q));
        return O::add (O::mul (k, O::splat (0x1.62e42fefa39efp-1)), lnM);
    }

    // Lanes whose result lies so near the middle between two floats that the
    // C library, whose own result carries a small error before its rounding,
    // might round it the other way: a relative nudge of guard either way
    // changes the float. They are left to the C library, so the vector result
    // is the C library's float wherever the C library's error stays under
    // the guard (about one lane in a hundred goes back).
    static VB nearHalfway (VD y) noexcept
    {
        const VD guard = O::splat (guardFraction);
        const VD below = O::roundToFloat (O::sub (y, O::mul (y, guard)));
        const VD above = O::roundToFloat (O::add (y, O::mul (y, guard)));
        return O::notEqual (below, above);
    }

    static VB withinExponentRange (VD t) noexcept
    {
        return O::andB (O::lessEqual (t, O::splat (maxExponent)), O::lessEqual (O::splat (-maxExponent), t));
    }

    // Runs f over the input in vectors; a short tail goes through a padded
    // vector. f (in, out) stores `lanes` results and returns a mask bit for
    // every lane it could not do; fix (x) gives that lane's result from its
    // input with the C library.
    //
    // The vectors go in batches: a batch's inputs are copied aside first (the
    // input may be the output), then every vector of it runs with no branch
    // on its results, so their long dependency chains overlap instead of
    // each waiting for the test of the one before; only then are the lanes
    // left to the C library settled.
    template <typename Vector, typename Fix>
    static void runInVectors (const float* in, float* out, std::size_t count, float padding, Vector&& f, Fix&& fix) noexcept
    {
        constexpr std::size_t batch = 4;
        std::size_t i = 0;
        while (i + lanes <= count)
        {
            const std::size_t vectors = std::min (batch, (count - i) / lanes);
            float inputs[batch * lanes];
            int missed[batch];
            std::memcpy (inputs, in + i, sizeof (float) * vectors * lanes);
            for (std::size_t v = 0; v < vectors; ++v)
                missed[v] = f (inputs + v * lanes, out + i + v * lanes);

            for (std::size_t v = 0; v < vectors; ++v)
                if (missed[v] != 0)
                    for (std::size_t j = 0; j < lanes; ++j)
                        if ((missed[v] >> j) & 1)
                            out[i + v * lanes + j] = fix (inputs[v * lanes + j]);
            i += vectors * lanes;
        }

        if (i < count)
        {
            float paddedIn[lanes], paddedOut[lanes];
            for (std::size_t j = 0; j < lanes; ++j)
                paddedIn[j] = i + j < count ? in[i + j] : padding;
            const int missed = f (paddedIn, paddedOut);
            for (std::size_t j = i; j < count; ++j)
                out[j] = ((missed >> (j - i)) & 1) ? fix (paddedIn[j - i]) : paddedOut[j - i];
        }
    }

    // out[i] = powf (in[i], y).
    static void powRun (const float* in, float y, float* out, std::size_t count) noexcept
    {
        if (! std::isfinite (y))
        {
            for (std::size_t i = 0; i < count; ++i)
                out[i] = std::pow (in[i], y);
            return;
        }

        const VD yv = O::splat ((double) y);
        runInVectors (
            in, out, count, 1.0f,
            [&] (const float* src, float* dst) noexcept {
                const VD x = O::loadFloats (src);
                const VB normal = O::andB (O::lessEqual (O::splat (0x1p-126), x), O::lessEqual (x, O::splat (0x1.fffffep127)));
                // Other lanes take log of 1 here; their results are replaced.
                const VD safeX = O::select (normal, x, O::splat (1.0));
                const VD t = O::mul (yv, log (safeX));
                const VB inRange = withinExponentRange (t);
                const VD safeT = O::select (inRange, t, O::splat (0.0));
                const VD power = exp (safeT);
                O::storeFloats (dst, power);
                return (((1 << lanes) - 1) & ~O::maskBits (O::andB (normal, inRange))) | O::maskBits (nearHalfway (power));
            },
            [y] (float x) noexcept { return std::pow (x, y); });
    }

    // out[i] = expf (in[i]).
    static void expRun (const float* in, float* out, std::size_t count) noexcept
    {
        runInVectors (
            in, out, count, 0.0f,
            [&] (const float* src, float* dst) noexcept {
                const VD t = O::loadFloats (src);
                const VB inRange = withinExponentRange (t);
                const VD y = exp (O::select (inRange, t, O::splat (0.0)));
                O::storeFloats (dst, y);
                return (((1 << lanes) - 1) & ~O::maskBits (inRange)) | O::maskBits (nearHalfway (y));
            },
            [] (float x) noexcept { return std::exp (x); });
    }

    // out[i] = dB > -100 ? powf (10, dB * 0.05f) : 0, the decibel-to-gain rule.
    static void decibelsToGainRun (const float* in, float* out, std::size_t count) noexcept
    {
        runInVectors (
            in, out, count, 0.0f,
            [&] (const float* src, float* dst) noexcept {
                const VD dB = O::loadFloats (src);
                // Both factors have 24 significant bits, so the double product
                // is exact and rounding it once gives the float product.
                const VD x = O::roundToFloat (O::mul (dB, O::splat ((double) 0.05f)));
                const VD t = O::mul (x, O::splat (0x1.26bb1bbb55516p1)); // ln 10
                const VB audible = O::greater (dB, O::splat (-100.0));
                const VB inRange = withinExponentRange (t);
                const VD g = exp (O::select (inRange, t, O::splat (0.0)));
                O::storeFloats (dst, O::select (audible, g, O::splat (0.0)));
                // Inaudible lanes are done: their gain is 0.
                return ((1 << lanes) - 1) & O::maskBits (audible) & (~O::maskBits (inRange) | O::maskBits (nearHalfway (g)));
            },
            [] (float dB) noexcept { return std::pow (10.0f, dB * 0.05f); });
    }
};
} // namespace shared::simd::detail
