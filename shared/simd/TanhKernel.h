#pragma once

#include <cstddef>
#include <cstdint>

// The vector tanh, written once over a small set of lane operations that each
// instruction set supplies (Ops: VF, VI, lanes and the functions used below).
// Included only by the files that instantiate it for one instruction set.
//
// It is the expm1-based scalar tanhf, operation for operation: every branch of
// the scalar algorithm that a lane could take is computed, and each lane keeps
// its own branch's result, so each lane sees exactly the scalar sequence of
// IEEE operations.
namespace shared::simd::detail
{
template <typename O>
struct TanhKernel
{
    using VF = typename O::VF;
    using VI = typename O::VI;

    static VF floatFromBits (std::int32_t bits) noexcept { return O::floatOf (O::splatI (bits)); }
    static VI lessI (VI a, VI b) noexcept { return O::greaterI (b, a); }

    // Adds k to each lane's binary exponent (y * 2^k without rounding).
    static VF scaleByPowerOfTwo (VF y, VI k) noexcept { return O::floatOf (O::addI (O::bitsOf (y), O::shiftExponent (k))); }

    // expm1 for the arguments tanh gives it: (-2, 0] and [2, 44). Every branch of
    // the scalar algorithm that this range reaches is computed and the lane's own
    // branch is selected, so each lane sees exactly the scalar operation sequence.
    //
    // Which lanes tanh sends where is known up front: small |x| gives
    // arguments in (-2, 0] (reduction counts 0 to -3), large |x| arguments in
    // [2, 44) (counts 3 and up). When every lane is on one side, the branches
    // no lane can take are left out; the rest is the same.
    enum class Lanes { mixed, allSmall, allLarge };

    template <Lanes lanes>
    static VF expm1ForTanh (VF x) noexcept
    {
        const VF ln2Hi = floatFromBits (0x3f317180);
        const VF ln2Lo = floatFromBits (0x3717f7d1);
        const VF invLn2 = floatFromBits (0x3fb8aa3b);
        const VF q1 = floatFromBits ((std::int32_t) 0xbd088889);
        const VF q2 = floatFromBits (0x3ad00d01);
        const VF q3 = floatFromBits ((std::int32_t) 0xb8a670cd);
        const VF q4 = floatFromBits (0x36867e54);
        const VF q5 = floatFromBits ((std::int32_t) 0xb457edbb);
        const VF one = O::splat (1.0f);
        const VF half = O::splat (0.5f);
        const VF two = O::splat (2.0f);

        const VI hx = O::andI (O::bitsOf (x), O::splatI (0x7fffffff));
        const VI negative = O::lessF (x, O::splat (0.0f));

        // Argument reduction: x = k·ln2 + r, with r split into hi - lo and the
        // rounding error of that split in c.
        const VI reduced = O::greaterI (hx, O::splatI (0x3eb17218));     // |x| > ln2 / 2
        const VI oneStep = lessI (hx, O::splatI (0x3f851592));        // |x| < 1.5 ln2
        const VI kNearest = O::truncateToInt (O::add (O::mul (invLn2, x), O::select (negative, O::splat (-0.5f), half)));
        const VI kOne = O::selectI (negative, O::splatI (-1), O::splatI (1));
        const VI k = O::andI (reduced, O::selectI (oneStep, kOne, kNearest));

        const VF t = O::toFloat (k);
        const VF hi = O::sub (x, O::mul (t, ln2Hi));
        const VF lo = O::mul (t, ln2Lo);
        const VF r = O::sub (hi, lo);
        const VF c = O::sub (O::sub (hi, r), lo);

        // The rational approximation on the reduced argument.
        const VF hfx = O::mul (half, r);
        const VF hxs = O::mul (r, hfx);
        const VF r1 = O::add (one, O::mul (hxs, O::add (q1, O::mul (hxs, O::add (q2, O::mul (hxs, O::add (q3, O::mul (hxs, O::add (q4, O::mul (hxs, q5))))))))));
        const VF t3 = O::sub (O::splat (3.0f), O::mul (r1, hfx));
        const VF e0 = O::mul (hxs, O::div (O::sub (r1, t3), O::sub (O::splat (6.0f), O::mul (r, t3))));

        const VF e = O::sub (O::sub (O::mul (r, O::sub (e0, c)), c), hxs);
        const VF whenFar = O::sub (scaleByPowerOfTwo (O::sub (one, O::sub (e, r)), k), one);
        const VI far = O::orI (lessI (k, O::splatI (-1)), O::greaterI (k, O::splatI (56)));

        VF y;
        if constexpr (lanes != Lanes::allSmall)
        {
            // 2 <= k < 23: 1 - 2^-k is exact.
            const VF powMinusK = O::floatOf (O::shiftExponent (O::subI (O::splatI (0x7f), k)));
            const VF whenMid = scaleByPowerOfTwo (O::sub (O::sub (one, powMinusK), O::sub (e, r)), k);
            // 23 <= k <= 56.
            const VF whenHigh = scaleByPowerOfTwo (O::add (O::sub (r, O::add (e, powMinusK)), one), k);
            const VI mid = O::andI (O::greaterI (k, O::splatI (1)), lessI (k, O::splatI (23)));
            y = O::select (far, whenFar, O::select (mid, whenMid, whenHigh));
        }
        else
        {
            y = whenFar;
        }

        if constexpr (lanes != Lanes::allLarge)
        {
            const VF whenZero = O::sub (r, O::sub (O::mul (r, e0), hxs));
            const VF whenMinusOne = O::sub (O::mul (half, O::sub (r, e)), half);

            if constexpr (lanes == Lanes::mixed)
            {
                const VF whenOne = O::select (O::lessF (r, O::splat (-0.25f)),
                                              O::mul (O::splat (-2.0f), O::sub (e, O::add (r, half))),
                                              O::add (one, O::mul (two, O::sub (r, e))));
                y = O::select (O::equalI (k, O::splatI (1)), whenOne, y);
            }

            y = O::select (O::equalI (k, O::splatI (-1)), whenMinusOne, y);
            y = O::select (O::equalI (k, O::splatI (0)), whenZero, y);
        }

        // |x| < 2^-25: expm1(x) rounds to x.
        return O::select (lessI (hx, O::splatI (0x33000000)), x, y);
    }

    template <Lanes lanes>
    static VF tanhOf (VF x, VI ix, VI large) noexcept
    {
        const VF one = O::splat (1.0f);
        const VF two = O::splat (2.0f);

        const VI sign = O::andI (O::bitsOf (x), O::splatI ((std::int32_t) 0x80000000));
        const VF ax = O::floatOf (ix);

        // |x| >= 1 takes expm1(2|x|), smaller |x| takes expm1(-2|x|).
        VF z;
        if constexpr (lanes == Lanes::allLarge)
        {
            const VF t = expm1ForTanh<lanes> (O::mul (two, ax));
            z = O::sub (one, O::div (two, O::add (t, two)));
        }
        else if constexpr (lanes == Lanes::allSmall)
        {
            const VF t = expm1ForTanh<lanes> (O::mul (O::splat (-2.0f), ax));
            z = O::div (O::floatOf (O::xorI (O::bitsOf (t), O::splatI ((std::int32_t) 0x80000000))), O::add (t, two));
        }
        else
        {
            const VF arg = O::select (large, O::mul (two, ax), O::mul (O::splat (-2.0f), ax));
            const VF t = expm1ForTanh<lanes> (arg);
            const VF zLarge = O::sub (one, O::div (two, O::add (t, two)));
            const VF zSmall = O::div (O::floatOf (O::xorI (O::bitsOf (t), O::splatI ((std::int32_t) 0x80000000))), O::add (t, two));
            z = O::select (large, zLarge, zSmall);
        }

        z = O::select (lessI (ix, O::splatI (0x41b00000)), z, one);     // |x| >= 22 (and inf) gives 1
        z = O::floatOf (O::xorI (O::bitsOf (z), sign));

        z = O::select (lessI (ix, O::splatI (0x24000000)), O::mul (x, O::add (one, x)), z); // tiny |x|
        return O::select (O::greaterI (ix, O::splatI (0x7f800000)), O::add (x, x), z);      // NaN stays NaN
    }

    static VF tanh (VF x) noexcept
    {
        const VI ix = O::andI (O::bitsOf (x), O::splatI (0x7fffffff));
        const VI large = O::greaterI (ix, O::splatI (0x3f7fffff));
        const int largeLanes = O::maskBits (large);

        if (largeLanes == 0)
            return tanhOf<Lanes::allSmall> (x, ix, large);
        if (largeLanes == (1 << O::lanes) - 1)
            return tanhOf<Lanes::allLarge> (x, ix, large);
        return tanhOf<Lanes::mixed> (x, ix, large);
    }

    static void run (const float* in, float* out, std::size_t count) noexcept
    {
        constexpr std::size_t lanes = O::lanes;
        std::size_t i = 0;

        for (; i + lanes <= count; i += lanes)
            O::store (out + i, tanh (O::load (in + i)));

        if (i < count)
        {
            float padded[lanes] = {};
            for (std::size_t j = i; j < count; ++j)
                padded[j - i] = in[j];

            float results[lanes];
            O::store (results, tanh (O::load (padded)));

            for (std::size_t j = i; j < count; ++j)
                out[j] = results[j - i];
        }
    }
};
} // namespace shared::simd::detail
