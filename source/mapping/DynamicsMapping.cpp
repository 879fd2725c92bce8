// Mapping steps: the multiband stages and the zunk chain colour.

#include "mapping/MacroMapping.h"


#include <algorithm>
#include <cmath>

namespace zr::mapping
{
settings::ZunkChainSettings mapZunkChain (const DerivedMacros& d) noexcept
{
    settings::ZunkChainSettings s;
    s.amount = d.zunkChain;
    // The second colour curve gets half the first one's share: a chain of 0.62 gives 0.31. Below
    // 1e-5 the colour stage skips a curve.
    s.halfAmount = std::max (0.0f, 0.5f * d.zunkChain);
    return s;
}

// Both Ott kinds share one set of curves and return early; what falls through is Mbc, which leaves
// upwardDb, midPeakDb and the post gains at their struct defaults.
settings::DynamicsSettings dynamicsVoicing (settings::DynamicsKind kind, float zunkAmount,
                                            const settings::DynamicsTuning& tuning) noexcept
{
    using Kind = settings::DynamicsKind;
    constexpr float kPi = 3.1415927f;

    settings::DynamicsSettings s;
    s.kind = kind;
    s.tuning = tuning;

    const float z = zunkAmount;
    const float zunkChain = clamp01 (z * kGrid100);
    const float m = zunkChain / 0.6200012f; // 1 at the default position 100/127
    // Stays 0 up to kGrid100, so the mid peak's cut by this term starts only above the default
    // position.
    const float top = clamp01 ((z - kGrid100) / kGridTopSpan);

    if (kind == Kind::Ott || kind == Kind::OttPass2)
    {
        const bool pass2 = kind == Kind::OttPass2;
        // Half scale at the default: m = 1 gives t = 0.5. A zunk amount of 1 reaches only about
        // 0.635.
        const float t = clamp01 (0.5f * m);
        s.active = t > 0.00001f;
        s.upwardDb = 9.0f * t;

        // The float pi is slightly above the true one, so the sine dips below 0 at t = 1; without
        // the floor, the fractional powers of u below would give NaN.
        const float u = std::max (std::sin (kPi * t), 0.0f); // 1 at the default position
        const float f1 = pass2 ? 0.65f : 1.5f;
        const float f2 = pass2 ? 0.72f : 1.18f;
        const float g0 = pass2 ? -0.55f : -2.0f;
        const float pLow = pass2 ? tuning.ottPass2LowDb : 0.0f;
        const float pMid = pass2 ? tuning.ottPass2MidDb : 0.0f;
        const float pHigh = pass2 ? tuning.ottPass2HighDb : 0.0f;

        s.lowShelfDb = 0.4f * std::pow (t, 1.8f) + 0.28f * u * (1.0f - t) + pLow;
        s.midPeakDb = t * (1.0f - 0.75f * top) - f1 * u + pMid;
        s.highShelfDb = 0.5f * (0.18f * t - 1.55f * std::pow (t, 4.0f) - f2 * u) + pHigh;
        s.presencePeakDb = 3.0f + 0.75f * t;
        const float body = pass2 ? -1.85f * std::pow (t, 1.3f) - 0.4f * std::pow (u, 4.0f)
                                 : 4.7f * std::pow (u, 1.2f) + 0.55f * t * u + 0.32f * u * ((1.0f - t) * (1.0f - t));
        // At the default (t = 0.5, u = 1) the first pass gets about 3.2 dB and the second about
        // -1.56 dB.
        s.modelGainDb = body + 0.5f * (1.3f * t - 0.65f * std::pow (t, 0.85f)) + g0;
        s.postShelfDb = pass2 ? 0.38f * (t * t) : 0.0f;
        s.postGainDb = pass2 ? -0.17f * (t * t) : 0.0f;
        return s;
    }

    // Mbc: a gentle tilt and a narrow presence peak, a third of the device's
    // macro range each.
    const float t = clamp01 (0.007874f * m);
    // At the default t is only about 0.0079, still far above this threshold, so the stage is
    // active with gains close to their t = 0 values: the presence peak is about 1.48 dB.
    s.active = t > 0.00001f;
    s.lowShelfDb = (0.28f * (1.0f - t) + 0.6f * t) / 3.0f;
    s.highShelfDb = -1.1f * t / 3.0f;
    s.presencePeakDb = (4.4f + 4.0f * t) / 3.0f;
    s.modelGainDb = -2.7f * t / 3.0f;
    return s;
}
} // namespace zr::mapping
