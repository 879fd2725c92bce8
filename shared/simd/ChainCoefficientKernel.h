#pragma once

#include <cstddef>

// The all-pass chain coefficients (allpassChainCoefficients) written once over
// the lane operations of LaneOps.h / LaneOpsAvx2.h; included only by the files
// that instantiate it for one instruction set. Each lane does the scalar
// series' operations in the scalar order.
namespace shared::simd::detail
{
template <typename O>
struct ChainCoefficientKernel
{
    using VF = typename O::VF;

    static VF confine (VF f, VF floor, VF top) noexcept
    {
        // f < floor ? floor : (top < f ? top : f), NaN passing through.
        return O::select (O::lessF (f, floor), floor, O::select (O::lessF (top, f), top, f));
    }

    static VF coefficients (VF gain, VF centre, VF top, VF perHz) noexcept
    {
        return coefficientsForHz (O::mul (centre, gain), top, perHz);
    }

    // The same from the stage's frequency, centre times gain.
    static VF coefficientsForHz (VF hz, VF top, VF perHz) noexcept
    {
        const VF f = confine (hz, O::splat (25.0f), top);
        return fromConfined (confine (f, O::splat (20.0f), top), perHz);
    }

    // The coefficient for a frequency already confined.
    static VF fromConfined (VF fp, VF perHz) noexcept
    {
        const VF one = O::splat (1.0f);
        const VF theta = O::mul (fp, perHz);
        const VF t2 = O::mul (theta, theta);

        // The same nesting as the scalar series, evaluated from the inside.
        VF ps = O::mul (t2, O::splat (1.6059044e-10f));
        for (const float a : { -2.5052108e-8f, 2.7557319e-6f, -1.9841270e-4f, 8.3333333e-3f, -1.6666667e-1f })
            ps = O::mul (t2, O::add (O::splat (a), ps));
        const VF s = O::mul (theta, O::add (one, ps));

        VF pc = O::mul (t2, O::splat (-1.1470746e-11f));
        for (const float a : { 2.0876757e-9f, -2.7557319e-7f, 2.4801587e-5f, -1.3888889e-3f, 4.1666667e-2f, -0.5f })
            pc = O::mul (t2, O::add (O::splat (a), pc));
        const VF c = O::add (one, pc);

        const VF q = O::div (O::mul (O::splat (2.0f), s), O::add (s, c));
        return O::sub (q, one);
    }

    static void run (float centre, const float* stageGain, int count, float maxHz, float radiansPerHz, float* k) noexcept
    {
        constexpr std::size_t width = O::lanes;
        constexpr int lanes = (int) width;
        const VF centreV = O::splat (centre), top = O::splat (maxHz), perHz = O::splat (radiansPerHz);

        int i = 0;
        for (; i + lanes <= count; i += lanes)
            O::store (k + i, coefficients (O::load (stageGain + i), centreV, top, perHz));

        if (i < count)
        {
            float gains[width];
            float out[width];
            for (int j = 0; j < lanes; ++j)
                gains[(std::size_t) j] = i + j < count ? stageGain[i + j] : 1.0f;
            O::store (out, coefficients (O::load (gains), centreV, top, perHz));
            for (int j = i; j < count; ++j)
                k[j] = out[(std::size_t) (j - i)];
        }
    }

    // The coefficients for stage frequencies hz[0..count) (centre times
    // gain, already rounded), into k (which may be hz).
    static void runForHz (const float* hz, int count, float maxHz, float radiansPerHz, float* k) noexcept
    {
        // With the top at or above 25 Hz the first confinement leaves the
        // frequency in 25 Hz..top (or NaN), where the second changes nothing.
        if (maxHz >= 25.0f)
            forHz<false> (hz, count, maxHz, radiansPerHz, k);
        else
            forHz<true> (hz, count, maxHz, radiansPerHz, k);
    }

    template <bool confineTwice>
    static VF fromHz (VF hz, VF top, VF perHz) noexcept
    {
        return confineTwice ? coefficientsForHz (hz, top, perHz) : fromConfined (confine (hz, O::splat (25.0f), top), perHz);
    }

    template <bool confineTwice>
    static void forHz (const float* hz, int count, float maxHz, float radiansPerHz, float* k) noexcept
    {
        constexpr std::size_t width = O::lanes;
        constexpr int lanes = (int) width;
        const VF top = O::splat (maxHz), perHz = O::splat (radiansPerHz);

        int i = 0;
        for (; i + lanes <= count; i += lanes)
            O::store (k + i, fromHz<confineTwice> (O::load (hz + i), top, perHz));

        if (i < count)
        {
            float in[width];
            float out[width];
            for (int j = 0; j < lanes; ++j)
                in[(std::size_t) j] = i + j < count ? hz[i + j] : 1000.0f;
            O::store (out, fromHz<confineTwice> (O::load (in), top, perHz));
            for (int j = i; j < count; ++j)
                k[j] = out[(std::size_t) (j - i)];
        }
    }
};
} // namespace shared::simd::detail
