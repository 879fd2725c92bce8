// The macro mapping: one pass turns the twelve macro positions into the
// settings of every stage of the graph. Every pass recomputes everything from
// the incoming values.

#include "mapping/MacroMapping.h"

#include "mapping/MacroCurves.h"

namespace zr::mapping
{
// Clamps first, then derives the rest from the clamped amounts. At zunk 1 the chain is 0.787, the
// excess 0.2126 and the top 1; at 100/127 both excess and top are 0.
DerivedMacros DerivedMacros::from (const MacroState& m) noexcept
{
    DerivedMacros d;
    d.zunkAmount = clamp01 (m[kZunk]);
    d.zunkChain = clamp01 (d.zunkAmount * kGrid100);
    d.zunkExcess = d.zunkAmount - kGrid100;
    d.zunkTop = clamp01 (d.zunkExcess / kGridTopSpan);
    d.zunkSmooth = smoothstep (d.zunkAmount);
    d.wideAmount = clamp01 (m[kWide]);
    // The qualifier is needed because the member of the same name hides the free function here.
    d.wideEngaged = mapping::wideEngaged (d.wideAmount);
    return d;
}

// The shared quantities come first because most steps read them. The exactMaths flags are set only
// after the stage settings are assigned, since each assignment replaces the whole struct and would
// overwrite them.
RackSettings mapMacros (const MacroState& m, const settings::Tuning& tuning) noexcept
{
    RackSettings s;
    s.rawDry = m[kDry];
    s.rawWide = m[kWide];
    s.rawDispers = m[kDispers];
    s.rawZunk = m[kZunk];

    const auto d = DerivedMacros::from (m);
    // Refers into the returned settings, so what the steps write through it travels back with
    // them.
    auto& snap = s.snapshot;

    s.zunkChain = mapZunkChain (d);
    s.ott = dynamicsVoicing (settings::DynamicsKind::Ott, d.zunkAmount, tuning.dynamics);
    s.ottPass2 = dynamicsVoicing (settings::DynamicsKind::OttPass2, d.zunkAmount, tuning.dynamics);
    s.mbc = dynamicsVoicing (settings::DynamicsKind::Mbc, d.zunkAmount, tuning.dynamics);
    s.width = mapWidth (d);
    s.reverb = mapReverb (m, d, snap);
    s.disperser = mapDisperser (m, tuning.disperser, snap);
    s.shifter = mapShifter (m, tuning.shiftOutputDb, snap);
    s.eqA = mapEqA (m, d);
    // mapEqA takes no snapshot, so its shelf gain is recorded here.
    snap[Snap::eqAirShelfDb] = s.eqA.airShelfDb;
    s.eqB = mapEqB (m, d, tuning.eqB, snap);
    s.overdrive = mapOverdrive (m, d, tuning, snap);
    s.saturator = mapSaturator (d, snap);
    s.utility = mapUtility (m, d, tuning, snap);
    s.parallelClipper.wet = mapBuzzPath (m, snap);
    s.limiter = mapLimiter (d, tuning.limiter, snap);

    // The maths the shaping stages take at their next preparation.
    for (bool* exact : { &s.zunkChain.exactMaths, &s.ott.exactMaths, &s.ottPass2.exactMaths, &s.mbc.exactMaths,
                         &s.overdrive.exactMaths, &s.saturator.exactMaths, &s.parallelClipper.exactMaths })
        *exact = tuning.exactMaths;

    // Clamped after scaling, unlike d.zunkChain: an incoming 1.2 records 0.945 here, against 0.787
    // there.
    snap[Snap::zunkChainScale] = clamp01 (m[kZunk] * kGrid100);
    snap[Snap::dryMix] = clamp01 (m[kDry]);
    return s;
}
} // namespace zr::mapping
