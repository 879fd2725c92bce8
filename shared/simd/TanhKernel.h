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
// The lane masks the kernel compares into and selects with: by default the
// instruction set's all-ones-or-zeros vectors. A file may specialise it for its
// instruction set's own mask registers (AVX-512), before instantiating the
// kernel; the selections stay the same per lane.
template <typename O>
struct TanhMasks
{
    using VF = typename O::VF;
    using VI = typename O::VI;
    using VM = VI;

    static VM greater (VI a, VI b) noexcept { return O::greaterI (a, b); }
    static VM less (VI a, VI b) noexcept { return O::greaterI (b, a); }
    static VM equal (VI a, VI b) noexcept { return O::equalI (a, b); }
    static VM lessF (VF a, VF b) noexcept { return O::lessF (a, b); }
    static VM orM (VM a, VM b) noexcept { return O::orI (a, b); }
    static VF select (VM m, VF a, VF b) noexcept { return O::select (m, a, b); }
    static VI selectI (VM m, VI a, VI b) noexcept { return O::selectI (m, a, b); }
    // m ? v : 0.
    static VI zeroUnless (VM m, VI v) noexcept { return O::andI (m, v); }
    // One bit per lane, lane 0 in bit 0.
    static int bits (VM m) noexcept { return O::maskBits (m); }
};

template <typename O>
struct TanhKernel
{
    using VF = typename O::VF;
    using VI = typename O::VI;
    using M = TanhMasks<O>;
    using VM = typename M::VM;

    static VF floatFromBits (std::int32_t bits) noexcept { return O::floatOf (O::splatI (bits)); }

    // Adds k to each lane's binary exponent (y * 2^k without rounding).
    static VF scaleByPowerOfTwo (VF y, VI k) noexcept { return O::floatOf (O::addI (O::bitsOf (y), O::shiftExponent (k))); }

    // expm1 for the arguments tanh gives it: (-2, 0] and [2, 44). Every branch of
    // the scalar algorithm that this range reaches is computed and the lane's own
    // branch is selected, so each lane sees exactly the scalar operation sequence.
    //
    // Which lanes tanh sends where is known up front: small |x| gives
    // arguments in (-2, 0] (reduction counts 0 to -3), large |x| arguments in
    // [2, 44) (counts 3 and up). No argument gets the count 1, so its branch
    // is never computed; when every lane is on one side, the branches no lane
    // can take are left out too. The rest is the same.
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

        const VI hx = O::andI (O::bitsOf (x), O::splatI (0x7fffffff));

        // Argument reduction: x = k·ln2 + r, with r split into hi - lo and the
        // rounding error of that split in c.
        //
        // All-small lanes have x <= 0 and all-large ones x >= 2, so there the
        // sign is known and the one-step count (|x| < 1.5 ln2, never reached
        // by x >= 2) need not be picked per lane; the lanes that the rounding
        // term's pick would change (x = ±0) are not reduced either way.
        VI k;
        if constexpr (lanes == Lanes::allSmall)
        {
            const VM reduced = M::greater (hx, O::splatI (0x3eb17218));    // |x| > ln2 / 2
            const VM oneStep = M::less (hx, O::splatI (0x3f851592));       // |x| < 1.5 ln2
            const VI kNearest = O::truncateToInt (O::add (O::mul (invLn2, x), O::splat (-0.5f)));
            k = M::zeroUnless (reduced, M::selectI (oneStep, O::splatI (-1), kNearest));
        }
        else if constexpr (lanes == Lanes::allLarge)
        {
            k = O::truncateToInt (O::add (O::mul (invLn2, x), half));
        }
        else
        {
            const VM reduced = M::greater (hx, O::splatI (0x3eb17218));
            const VM negative = M::lessF (x, O::splat (0.0f));
            const VM oneStep = M::less (hx, O::splatI (0x3f851592));
            const VI kNearest = O::truncateToInt (O::add (O::mul (invLn2, x), M::select (negative, O::splat (-0.5f), half)));
            const VI kOne = M::selectI (negative, O::splatI (-1), O::splatI (1));
            k = M::zeroUnless (reduced, M::selectI (oneStep, kOne, kNearest));
        }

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

        // Lanes whose result tanh throws away (its own NaN and |x| >= 22
        // cases) may take any branch here.
        if constexpr (lanes == Lanes::allSmall)
        {
            // k is 0, -1, or -2 and -3 (the far branch).
            const VF whenFar = O::sub (scaleByPowerOfTwo (O::sub (one, O::sub (e, r)), k), one);
            const VF whenZero = O::sub (r, O::sub (O::mul (r, e0), hxs));
            const VF whenMinusOne = O::sub (O::mul (half, O::sub (r, e)), half);

            VF y = M::select (M::equal (k, O::splatI (-1)), whenMinusOne, whenFar);
            y = M::select (M::equal (k, O::splatI (0)), whenZero, y);

            // |x| < 2^-25: expm1(x) rounds to x.
            return M::select (M::less (hx, O::splatI (0x33000000)), x, y);
        }
        else
        {
            // 2 <= k < 23: 1 - 2^-k is exact.
            const VF powMinusK = O::floatOf (O::shiftExponent (O::subI (O::splatI (0x7f), k)));
            const VF whenMid = scaleByPowerOfTwo (O::sub (O::sub (one, powMinusK), O::sub (e, r)), k);

            // Counts above 22 come from tanh inputs of about 7.8 and more: most
            // vectors have none.
            const VM aboveMid = M::greater (k, O::splatI (22));
            const bool anyAboveMid = M::bits (aboveMid) != 0;

            if constexpr (lanes == Lanes::allLarge)
            {
                if (! anyAboveMid)
                    return whenMid;
            }

            const VF whenFar = O::sub (scaleByPowerOfTwo (O::sub (one, O::sub (e, r)), k), one);
            VF y;
            if (anyAboveMid)
            {
                // 23 <= k <= 56, and the far branch above that.
                const VF whenHigh = scaleByPowerOfTwo (O::add (O::sub (r, O::add (e, powMinusK)), one), k);
                const VM far = M::orM (M::less (k, O::splatI (-1)), M::greater (k, O::splatI (56)));
                y = M::select (far, whenFar, M::select (aboveMid, whenHigh, whenMid));
            }
            else
            {
                y = M::select (M::less (k, O::splatI (-1)), whenFar, whenMid);
            }

            if constexpr (lanes == Lanes::allLarge)
            {
                return y;
            }
            else
            {
                const VF whenZero = O::sub (r, O::sub (O::mul (r, e0), hxs));
                const VF whenMinusOne = O::sub (O::mul (half, O::sub (r, e)), half);

                y = M::select (M::equal (k, O::splatI (-1)), whenMinusOne, y);
                y = M::select (M::equal (k, O::splatI (0)), whenZero, y);

                return M::select (M::less (hx, O::splatI (0x33000000)), x, y);
            }
        }
    }

    template <Lanes lanes>
    static VF tanhOf (VF x, VI ix, VM large) noexcept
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
            // One division for both sides: each lane divides its own side's
            // numerator (2, or -t) by t + 2.
            const VF arg = M::select (large, O::mul (two, ax), O::mul (O::splat (-2.0f), ax));
            const VF t = expm1ForTanh<lanes> (arg);
            const VF minusT = O::floatOf (O::xorI (O::bitsOf (t), O::splatI ((std::int32_t) 0x80000000)));
            const VF q = O::div (M::select (large, two, minusT), O::add (t, two));
            z = M::select (large, O::sub (one, q), q);
        }

        // Small lanes are below 1, large ones at least 1: each side's
        // checks are left out where no lane can meet them.
        if constexpr (lanes != Lanes::allSmall)
            z = M::select (M::less (ix, O::splatI (0x41b00000)), z, one);     // |x| >= 22 (and inf) gives 1
        z = O::floatOf (O::xorI (O::bitsOf (z), sign));

        if constexpr (lanes != Lanes::allLarge)
            z = M::select (M::less (ix, O::splatI (0x24000000)), O::mul (x, O::add (one, x)), z); // tiny |x|
        if constexpr (lanes != Lanes::allSmall)
            z = M::select (M::greater (ix, O::splatI (0x7f800000)), O::add (x, x), z);      // NaN stays NaN
        return z;
    }

    // Every lane's bit (all 32 bits, -1, for a 32-lane vector).
    static constexpr int allLanes = (int) ((1ull << O::lanes) - 1);

    static VF tanh (VF x) noexcept
    {
        const VI ix = O::andI (O::bitsOf (x), O::splatI (0x7fffffff));
        const VM large = M::greater (ix, O::splatI (0x3f7fffff));
        const int largeLanes = M::bits (large);

        if (largeLanes == 0)
            return tanhOf<Lanes::allSmall> (x, ix, large);
        if (largeLanes == allLanes)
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
