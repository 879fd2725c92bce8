// The graph's mapping pass: the mapping derives every setting from the
// macros, the graph hands each stage its own, then records what was derived
// in the snapshot and prints it to the trace.

#include "dsp/ZRZunkRackGraph.h"

#include <cstring>

namespace zr::dsp
{
namespace
{
constexpr const char* kMappingLocation = "ZRZunkRackGraph::applyMacros";
}

void ZRZunkRackGraph::applyMacros (const mapping::MacroState& m)
{
    mapPass (m, std::nullopt);
}

void ZRZunkRackGraph::applyMacros (const mapping::MacroState& m, const settings::Tuning& given, std::optional<std::uint64_t> environment)
{
    // A tuning read in the environment the one in place was read in is the
    // same tuning; any other (or one whose environment cannot be told) is
    // taken over.
    if (! environment.has_value() || tuningEnvironment != environment)
    {
        tuning = given;
        tuningEnvironment = environment;
    }

    mapPass (m, environment);
}

void ZRZunkRackGraph::mapPass (const mapping::MacroState& m, std::optional<std::uint64_t> environment)
{
    traceMacrosIn (m);

    // The mapping, and every design the stages make from it, depend only on
    // the macros, the tuning and the preparation. With all three as they were
    // at the last pass (the tuning read in the same environment), that pass's
    // settings are still in place. Two stages still start again from theirs
    // every block: the overdrive's post shelf and the disperser's chain
    // centres follow the audio between passes.
    const bool repeat = mappingInPlace && environment.has_value() && *environment == mappedEnvironment
                        && std::memcmp (m.values.data(), mappedMacros.values.data(), sizeof (m.values)) == 0;

    if (repeat)
    {
        disperser.reapply();
        overdrive.reapply();
        mappedSnapshot.dirty = true; // the record is reported every pass
    }
    else
    {
        const auto settings = mapping::mapMacros (m, tuning);
        applySettings (settings);
        mappedSnapshot.take (settings.snapshot.values);

        mappingInPlace = environment.has_value();
        mappedEnvironment = environment.value_or (0);
        mappedMacros = m;
    }

    traceMappedSnapshot();
}

void ZRZunkRackGraph::traceMacrosIn (const mapping::MacroState& m)
{
    if (! traceSink->macrosChanged (m.values.data(), m.values.size()))
        return;

    mappedSnapshot.dirty = true;

    traceText.clear();
    traceText.raw ("{\"event\":\"applyMacros\"");

    for (std::size_t i = 0; i < mapping::kNumMacros; ++i)
    {
        const char* id = mapping::macroSpecs[i].id;
        traceText.raw (",\"").raw (id).raw ("\":").fixed (m[i], 6);
        traceText.raw (",\"").raw (id).raw ("_midi\":").integer ((int) (m[i] * 127 + 0.5));
    }

    traceText.raw ("}");
    traceSink->writeLine ("H1", kMappingLocation, "macros_in", traceText);
}

void ZRZunkRackGraph::traceMappedSnapshot()
{
    using F = debug::MappedSnapshot;

    if (! mappedSnapshot.dirty)
        return;

    mappedSnapshot.dirty = false;

    if (! snapshotTextValid || std::memcmp (snapshotTextValues.data(), mappedSnapshot.values.data(), sizeof (snapshotTextValues)) != 0)
    {
        snapshotText.clear();
        snapshotText.raw ("{");

        for (std::size_t i = 0; i < F::numFields; ++i)
        {
            if (i > 0)
                snapshotText.raw (",");

            snapshotText.raw ("\"").raw (F::fields[i].key).raw ("\":").fixed (mappedSnapshot.values[i], 6);

            // Reference points of the host rack's curves, for comparing runs.
            if (i == F::limiterReleaseMs)
                snapshotText.raw (",\"csv_maximize_threshold_at_0\":0.0,\"csv_maximize_threshold_at_127\":-24.0");
            else if (i == F::buzzParallelWet)
                snapshotText.raw (",\"csv_soft_eq_band6_at_0\":3.0,\"csv_soft_eq_band6_at_127\":-9.0");
        }

        snapshotText.raw ("}");
        snapshotTextValues = mappedSnapshot.values;
        snapshotTextValid = true;
    }

    traceSink->writeLine ("H2", kMappingLocation, "mapped_snapshot", snapshotText);
}
} // namespace zr::dsp
