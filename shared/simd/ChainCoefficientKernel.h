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
        const VF one = O::splat (1.0f);
        const VF f = confine (hz, O::splat (25.0f), top);
        const VF fp = confine (f, O::splat (20.0f), top);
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

    // Rows of stages coefficients for a run of samples, k[j * stages + i] for
    // centres[j] and stageGain[i]. The rows lie end to end, so the vectors run
    // over them as one flat array and only the very end has a partial vector.
    static void runRows (const float* centres, int samples, const float* stageGain, int stages, float maxHz,
                         float radiansPerHz, float* k) noexcept
    {
        if (samples <= 0 || stages <= 0)
            return;

        // The frequencies first, in place (one rounded product each, as in
        // coefficients()), then their coefficients over the whole run.
        for (int j = 0; j < samples; ++j)
        {
            const float c = centres[j];
            float* row = k + j * stages;
            for (int i = 0; i < stages; ++i)
                row[i] = c * stageGain[i];
        }

        constexpr std::size_t width = O::lanes;
        constexpr int lanes = (int) width;
        const int count = samples * stages;
        const VF top = O::splat (maxHz), perHz = O::splat (radiansPerHz);

        int i = 0;
        for (; i + lanes <= count; i += lanes)
            O::store (k + i, coefficientsForHz (O::load (k + i), top, perHz));

        if (i < count)
        {
            float hz[width];
            float out[width];
            for (int j = 0; j < lanes; ++j)
                hz[(std::size_t) j] = i + j < count ? k[i + j] : 1000.0f;
            O::store (out, coefficientsForHz (O::load (hz), top, perHz));
            for (int j = i; j < count; ++j)
                k[j] = out[(std::size_t) (j - i)];
        }
    }
};
} // namespace shared::simd::detail
