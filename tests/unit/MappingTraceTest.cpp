/*
 * Checks what a macro mapping pass writes to the parity trace and what it hands on to the graph.
 * The fixture points the trace at a new log file through an environment variable, runs applyMacros
 * on a graph and reads the logged JSON back as text. The trace is reached through a static
 * instance, so it is flushed before a test starts, before the log is read and at the end. The last
 * test takes a different path: it gives the graph a recording sink and looks at the lines in
 * memory.
 */
#include "debug/ParityTrace.h"
#include "dsp/ZRZunkRackGraph.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using zr::mapping::macroSpecs;

namespace
{
// Runs mapping passes against a fresh log file and returns the lines written.
class MappingTrace : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Lines an earlier test left queued must land in that test's log, not in ours.
        trace().flush();
        // A name not yet in use gives each test a log of its own, so the line counts below are not
        // raised by an earlier run.
        log = juce::File::getCurrentWorkingDirectory().getNonexistentChildFile ("mapping_trace", ".ndjson");
        env = std::make_unique<zr::test::ScopedEnv> ("ZR_ZUNK_PARITY_LOG", log.getFullPathName().toRawUTF8());
        trace().startRun (48000.0, 512);
        graph.prepare ({ 48000.0, 512, 2 });

        for (std::size_t i = 0; i < macroSpecs.size(); ++i)
            defaults[i] = macroSpecs[i].defaultValue;
    }

    // gtest calls TearDown before the fixture's members are destroyed, so the last queued lines
    // are flushed while env still exists.
    void TearDown() override { trace().flush(); }

    static zr::debug::ParityTrace& trace() { return zr::debug::ParityTrace::instance(); }

    // The data member of every line with the given message.
    juce::StringArray dataOf (const juce::String& message)
    {
        // Lines are queued, so the file has to be flushed before it is read.
        trace().flush();
        juce::StringArray result;
        // Searches the text instead of parsing it, so the tests can compare digits and member
        // order. Cutting at the last timestamp member leaves out the part that changes from run to
        // run.
        for (const auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
            if (line.contains ("\"message\":\"" + message + "\""))
                result.add (line.fromFirstOccurrenceOf ("\"data\":", false, false).upToLastOccurrenceOf (",\"timestamp\":", false, false));
        return result;
    }

    juce::File log;
    std::unique_ptr<zr::test::ScopedEnv> env;
    zr::dsp::ZRZunkRackGraph graph;
    zr::mapping::MacroState defaults;
};
} // namespace

TEST_F (MappingTrace, MacrosInReportsTheIncomingValuesOnlyOnChange)
{
    graph.applyMacros (defaults);
    graph.applyMacros (defaults);

    auto macrosIn = dataOf ("macros_in");
    ASSERT_EQ (macrosIn.size(), 1);
    // The _midi members are the value times 127 plus 0.5, truncated: dry is 0.25 x 127 = 31.75,
    // plus 0.5 gives 32.25, logged as 32.
    EXPECT_TRUE (macrosIn[0].startsWith ("{\"event\":\"applyMacros\",\"zunk\":0.787402,\"zunk_midi\":100,"
                                         "\"dry\":0.250000,\"dry_midi\":32,\"wide\":0.503937,\"wide_midi\":64,"))
        << macrosIn[0];
    EXPECT_TRUE (macrosIn[0].endsWith ("\"xtra_wide\":0.259843,\"xtra_wide_midi\":33}")) << macrosIn[0];
    EXPECT_TRUE (juce::JSON::parse (macrosIn[0]).isObject());

    auto moved = defaults;
    moved[zr::mapping::kZunk] = 0.0f;
    moved[zr::mapping::kShift] = 0.5f;
    graph.applyMacros (moved);

    macrosIn = dataOf ("macros_in");
    ASSERT_EQ (macrosIn.size(), 2);
    EXPECT_TRUE (macrosIn[1].contains ("\"zunk\":0.000000,\"zunk_midi\":0,"));
    EXPECT_TRUE (macrosIn[1].contains ("\"shift\":0.500000,\"shift_midi\":64,")); // 63.5 + 0.5, truncated
}

TEST_F (MappingTrace, SnapshotOnEveryPassWithItsFixedInsertions)
{
    // 1.5 lies above the range, and the third snapshot has to show it as 1.000000.
    auto dry = defaults;
    dry[zr::mapping::kDry] = 1.5f;
    graph.applyMacros (defaults);
    graph.applyMacros (defaults);
    graph.applyMacros (dry);

    const auto snapshots = dataOf ("mapped_snapshot");
    // Unlike macros_in, the repeated pass counts here: three passes give three lines.
    ASSERT_EQ (snapshots.size(), 3);

    const auto parsed = juce::JSON::parse (snapshots[2]);
    ASSERT_TRUE (parsed.isObject());

    juce::StringArray keys;
    // JUCE keeps an object's properties in insertion order, so the comparison below checks the
    // order of the members as well as their names.
    for (const auto& property : parsed.getDynamicObject()->getProperties())
        keys.add (property.name.toString());

    const juce::StringArray expected {
        "maximize", "limiter_threshold_db", "limiter_release_ms", "csv_maximize_threshold_at_0",
        "csv_maximize_threshold_at_127", "beef", "utility_gain_linear", "utility_width", "soft", "clip_amt",
        "overdrive_drive", "overdrive_wet", "saturator_drive", "saturator_post_db_rel", "saturator_softness",
        "saturator_dry_wet", "hybrid_room", "hybrid_damping", "hybrid_wet", "eq_air_shelf_db",
        "soft_eq_band6_db", "beef_eq_band2_db", "zunk_chain_scale", "dry_mix", "dispers_amount",
        "dispers_frequency", "voraz_shift_hz", "voraz_delay_ms", "voraz_feedback_pct", "buzz_parallel_wet",
        "csv_soft_eq_band6_at_0", "csv_soft_eq_band6_at_127"
    };
    EXPECT_EQ (keys, expected);

    // As text, 0.0 and 0.000000 differ, so the one-decimal format of the fixed csv_ members is
    // checked too.
    EXPECT_TRUE (snapshots[2].contains (",\"limiter_release_ms\":131.496078,\"csv_maximize_threshold_at_0\":0.0,"
                                        "\"csv_maximize_threshold_at_127\":-24.0,\"beef\":"));
    EXPECT_TRUE (snapshots[2].endsWith (",\"csv_soft_eq_band6_at_0\":3.0,\"csv_soft_eq_band6_at_127\":-9.0}"));
    EXPECT_TRUE (snapshots[0].contains ("\"zunk_chain_scale\":0.620001,\"dry_mix\":0.250000,"));
    EXPECT_TRUE (snapshots[2].contains ("\"dry_mix\":1.000000,"));
    EXPECT_TRUE (snapshots[2].contains ("\"utility_gain_linear\":1.452271,"));
}

TEST_F (MappingTrace, RawMacrosReachTheGraphUnclamped)
{
    auto m = defaults;
    m[zr::mapping::kDry] = -0.5f;
    m[zr::mapping::kWide] = 1.25f;
    m[zr::mapping::kDispers] = 0.3f;
    m[zr::mapping::kZunk] = 2.0f;
    graph.applyMacros (m);

    EXPECT_EQ (graph.rawDry(), -0.5f);
    // The graph is asked only for its raw dry value; the other three are read from a separate
    // mapping of the same macros with default tuning.
    const auto mapped = zr::mapping::mapMacros (m, zr::settings::Tuning {});
    EXPECT_EQ (mapped.rawWide, 1.25f);
    EXPECT_EQ (mapped.rawDispers, 0.3f);
    EXPECT_EQ (mapped.rawZunk, 2.0f);
    EXPECT_EQ (graph.snapshot().values, mapped.snapshot.values); // the graph took this pass
}

namespace
{
// A sink of the test's own: the lines a mapping pass sends, without the file
// writer (and with its own answer to "have the macros changed?").
struct RecordingSink final : zr::debug::TraceSink
{
    // Set by hand, so a pass can be told that nothing changed whatever its macros are.
    bool changed = true;
    std::vector<std::pair<std::string, std::string>> lines; // message, data

    bool macrosChanged (const float*, std::size_t) noexcept override { return changed; }

    void writeLine (const char*, const char*, const char* message, const zr::debug::TraceText& data) noexcept override
    {
        // Copied into strings so that the lines can be compared after the pass has returned.
        lines.emplace_back (message, std::string (data.data(), data.size()));
    }
};
} // namespace

TEST (MappingTraceSink, APassSendsItsMacrosAndItsSnapshotToTheSinkItIsGiven)
{
    // Declared before the graph and so destroyed after it, since the graph keeps sending to it on
    // later passes.
    RecordingSink sink;
    zr::dsp::ZRZunkRackGraph graph;
    graph.setTraceSink (sink);
    graph.prepare ({ 48000.0, 512, 2 });

    zr::mapping::MacroState m;
    for (std::size_t i = 0; i < macroSpecs.size(); ++i)
        m[i] = macroSpecs[i].defaultValue;

    graph.applyMacros (m);
    // The macros come first and the snapshot second; the checks below rely on that order.
    ASSERT_EQ (sink.lines.size(), 2u);
    EXPECT_EQ (sink.lines[0].first, "macros_in");
    EXPECT_NE (sink.lines[0].second.find ("\"zunk\":0.787402,\"zunk_midi\":100"), std::string::npos) << sink.lines[0].second;
    EXPECT_EQ (sink.lines[1].first, "mapped_snapshot");
    EXPECT_NE (sink.lines[1].second.find ("\"limiter_threshold_db\":-6.540320"), std::string::npos) << sink.lines[1].second;

    // The same macros, and the sink's detector sees no change: only the
    // snapshot again, with the same text.
    sink.changed = false;
    graph.applyMacros (m);
    ASSERT_EQ (sink.lines.size(), 3u);
    EXPECT_EQ (sink.lines[2], sink.lines[1]);
}
