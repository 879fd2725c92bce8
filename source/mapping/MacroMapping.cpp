// The macro mapping: one pass turns the twelve macro positions into the
// settings of every stage of the graph. Every pass recomputes everything from
// the incoming values; the only change test belongs to the input trace.

#include "mapping/MacroMapping.h"

#include "debug/ParityTrace.h"
#include "dsp/ZRZunkRackGraph.h"

namespace zr::mapping
{
DerivedMacros DerivedMacros::from (const MacroState& m) noexcept
{
    DerivedMacros d;
    d.zunkAmount = clamp01 (m[kZunk]);
    d.zunkChain = clamp01 (d.zunkAmount * kGrid100);
    d.zunkExcess = d.zunkAmount - kGrid100;
    d.zunkTop = clamp01 (d.zunkExcess / kGridTopSpan);
    d.zunkSmooth = smoothstep (d.zunkAmount);
    d.wideAmount = clamp01 (m[kWide]);
    d.wideEngaged = dsp::ZRZunkRackGraph::wideEngaged (d.wideAmount);
    return d;
}
} // namespace zr::mapping

namespace zr::dsp
{
namespace
{
constexpr const char* kMappingLocation = "ZRZunkRackGraph::applyMacros";
}

void ZRZunkRackGraph::applyMacros (const mapping::MacroState& m)
{
    traceMacrosIn (m);

    // The block flow reads these unclamped: the dry mix and the EQ gates.
    rawDry = m[mapping::kDry];
    rawWide = m[mapping::kWide];
    rawDispers = m[mapping::kDispers];
    rawZunk = m[mapping::kZunk];

    const auto d = mapping::DerivedMacros::from (m);

    mapDynamicsAndZunkChain (m, d);
    mapWidth (m, d);
    mapMultibandModels (m, d);
    mapReverb (m, d);
    mapDisperser (m, d);
    mapShifter (m, d);
    mapEqualisers (m, d);
    mapOverdrive (m, d);
    mapSaturator (m, d);
    mapUtility (m, d);
    mapBuzzPath (m, d);
    mapLimiter (m, d);
    mapClosingSnapshot (m, d);

    traceMappedSnapshot();
}

void ZRZunkRackGraph::traceMacrosIn (const Macros& m)
{
    if (! debug::ParityTrace::instance().macrosChanged (m.values.data(), m.values.size()))
        return;

    snapshot.dirty = true;

    traceText.clear();
    traceText.raw ("{\"event\":\"applyMacros\"");

    for (std::size_t i = 0; i < mapping::kNumMacros; ++i)
    {
        const char* id = mapping::macroSpecs[i].id;
        traceText.raw (",\"").raw (id).raw ("\":").fixed (m[i], 6);
        traceText.raw (",\"").raw (id).raw ("_midi\":").integer ((int) (m[i] * 127 + 0.5));
    }

    traceText.raw ("}");
    debug::ParityTrace::writeLine ("H1", kMappingLocation, "macros_in", traceText);
}

void ZRZunkRackGraph::mapClosingSnapshot (const Macros& m, const Derived&)
{
    using F = debug::MappedSnapshot;
    snapshot.set (F::zunkChainScale, mapping::clamp01 (m[mapping::kZunk] * mapping::kGrid100));
    snapshot.set (F::dryMix, mapping::clamp01 (m[mapping::kDry]));
}

void ZRZunkRackGraph::traceMappedSnapshot()
{
    using F = debug::MappedSnapshot;

    if (! snapshot.dirty)
        return;

    snapshot.dirty = false;
    traceText.clear();
    traceText.raw ("{");

    for (std::size_t i = 0; i < F::numFields; ++i)
    {
        if (i > 0)
            traceText.raw (",");

        traceText.raw ("\"").raw (F::keys[i]).raw ("\":").fixed (snapshot.values[i], 6);

        // Reference points of the host rack's curves, for comparing runs.
        if (i == F::limiterReleaseMs)
            traceText.raw (",\"csv_maximize_threshold_at_0\":0.0,\"csv_maximize_threshold_at_127\":-24.0");
        else if (i == F::buzzParallelWet)
            traceText.raw (",\"csv_soft_eq_band6_at_0\":3.0,\"csv_soft_eq_band6_at_127\":-9.0");
    }

    traceText.raw ("}");
    debug::ParityTrace::writeLine ("H2", kMappingLocation, "mapped_snapshot", traceText);
}
} // namespace zr::dsp
