/*
 * Mixes already evaluated tanh curves with the dry signal, overwriting the dry buffer d in place.
 * Each of the two blends has a vector entry point that takes whole groups of lanes and hands what
 * is left to its plain loop, which also does the entire run where ZUNK_LANE_OPS4 is off. Both
 * paths must keep the same operations in the same order, so a change to one formula belongs in its
 * twin too.
 */
#include "shared/simd/ShaperBlend.h"

#include "shared/simd/LaneOps.h"

#include <algorithm>
#include <cmath>

namespace shared::simd
{
namespace
{
inline float blendOne (float d, float u, float coreTanh, float asymTanh, float highTanh, const SaturatorBlend& b) noexcept
{
    float core = std::clamp (u, -1.0f, 1.0f) * b.clipBlend + b.tanhBlend * coreTanh;
    if (b.asymOn)
        core = core * b.asymKeep + b.asymMix * (b.square * u * std::abs (u) + asymTanh);

    // Only core is clamped; the high part is added afterwards, so wet can pass outGain: core 1.4
    // becomes 1, and highMix 0.2 with highTanh 1 gives 1.2 * outGain.
    const float wet = b.outGain * (std::clamp (core, -1.0f, 1.0f) + b.highMix * highTanh);
    return b.trim * (b.dryShare * d + b.wetShare * wet);
}
} // namespace

void saturatorBlendPlain (float* d, const float* u, const float* coreTanh, const float* asymTanh, const float* highTanh,
                          std::size_t count, const SaturatorBlend& b) noexcept
{
    // With asymOn false the contents of asymTanh are never read, here or in the vector loop, so
    // the caller need not fill them.
    for (std::size_t i = 0; i < count; ++i)
        d[i] = blendOne (d[i], u[i], coreTanh[i], b.asymOn ? asymTanh[i] : 0.0f, highTanh[i], b);
}

void saturatorBlend (float* d, const float* u, const float* coreTanh, const float* asymTanh, const float* highTanh,
                     std::size_t count, const SaturatorBlend& b) noexcept
{
    std::size_t i = 0;

#if ZUNK_LANE_OPS4
    using O = detail::Ops4;
    using VF = O::VF;

    const VF one = O::splat (1.0f), minusOne = O::splat (-1.0f);
    // std::clamp (v, -1, 1): v < -1 ? -1 : (1 < v ? 1 : v), NaN passing through.
    const auto clamp = [&] (VF v) noexcept { return O::select (O::lessF (v, minusOne), minusOne, O::select (O::lessF (one, v), one, v)); };
    // Clearing the sign bit gives |v| per lane, as std::abs does.
    const auto absolute = [] (VF v) noexcept { return O::floatOf (O::andI (O::bitsOf (v), O::splatI (0x7fffffff))); };

    const VF clipBlend = O::splat (b.clipBlend), tanhBlend = O::splat (b.tanhBlend);
    const VF asymKeep = O::splat (b.asymKeep), asymMix = O::splat (b.asymMix), square = O::splat (b.square);
    const VF highMix = O::splat (b.highMix), outGain = O::splat (b.outGain), trim = O::splat (b.trim);
    const VF dryShare = O::splat (b.dryShare), wetShare = O::splat (b.wetShare);

    // With four lanes, a count of 10 runs twice here and leaves i at 8, so the plain loop does the
    // last two samples.
    for (; i + O::lanes <= count; i += O::lanes)
    {
        const VF uv = O::load (u + i);
        VF core = O::add (O::mul (clamp (uv), clipBlend), O::mul (tanhBlend, O::load (coreTanh + i)));
        if (b.asymOn)
            core = O::add (O::mul (core, asymKeep),
                           O::mul (asymMix, O::add (O::mul (O::mul (square, uv), absolute (uv)), O::load (asymTanh + i))));

        const VF wet = O::mul (outGain, O::add (clamp (core), O::mul (highMix, O::load (highTanh + i))));
        O::store (d + i, O::mul (trim, O::add (O::mul (dryShare, O::load (d + i)), O::mul (wetShare, wet))));
    }
#endif

    saturatorBlendPlain (d + i, u + i, coreTanh + i, asymTanh + i, highTanh + i, count - i, b);
}

void parallelClipperBlendPlain (float* d, const float* decay, const float* clipTanh, float wet, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
    {
        const float x = d[i];
        const float r = 2.65f * x;
        const float m = r < -1.0f ? -1.0f : r;
        const float k = 1.0f < m ? 1.0f : m;
        // Both sides meet at k = 0, where a decay of 1 gives 0. For d = 0.2, k is 0.53, decay
        // about 0.589 and e about 0.411; d = -0.2 gives -0.411.
        const float e = k >= 0.0f ? 1.0f - decay[i] : decay[i] - 1.0f;
        d[i] = x * (1.0f - wet) + wet * 0.88f * (e + 0.42f * clipTanh[i]);
    }
}

void parallelClipperBlend (float* d, const float* decay, const float* clipTanh, float wet, std::size_t count) noexcept
{
    std::size_t i = 0;

#if ZUNK_LANE_OPS4
    using O = detail::Ops4;
    using VF = O::VF;

    const VF one = O::splat (1.0f), minusOne = O::splat (-1.0f), zero = O::splat (0.0f);
    const VF drive = O::splat (2.65f), tanhShare = O::splat (0.42f);
    // The plain loop's product groups as (wet * 0.88f) * (...), so this factor can be worked out
    // once without changing the rounding.
    const VF dryShare = O::splat (1.0f - wet), wetShare = O::splat (wet * 0.88f);

    for (; i + O::lanes <= count; i += O::lanes)
    {
        const VF x = O::load (d + i);
        const VF r = O::mul (drive, x);
        const VF m = O::select (O::lessF (r, minusOne), minusOne, r);
        const VF k = O::select (O::lessF (one, m), one, m);
        const VF dv = O::load (decay + i);
        // Testing k < 0 with the sides swapped matches the plain k >= 0 for every number, -0
        // included.
        const VF e = O::select (O::lessF (k, zero), O::sub (dv, one), O::sub (one, dv));
        O::store (d + i, O::add (O::mul (x, dryShare), O::mul (wetShare, O::add (e, O::mul (tanhShare, O::load (clipTanh + i))))));
    }
#endif

    parallelClipperBlendPlain (d + i, decay + i, clipTanh + i, wet, count - i);
}
} // namespace shared::simd
