// The trace's file side on its own, with a writer of its own and a small size
// limit: where lines go, the desktop fallback and rotation.

#include "debug/ParityTrace.h"
#include "debug/TraceWriter.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using zr::debug::ParityTrace;
using zr::debug::TraceWriter;
using zr::test::ScopedEnv;

constexpr std::int64_t kMiB = 1024 * 1024;

TEST (ParityTraceRotation, SizeLimitAndRotatedName)
{
    // The number is taken from the leading digits and clamped to 1 through 4096. Text without
    // digits therefore ends at 1, and not at the 64 used when the variable is unset.
    const struct { const char* value; std::int64_t megabytes; } limits[] = {
        { nullptr, 64 }, { "1", 1 }, { "0", 1 }, { "-3", 1 }, { "junk", 1 },
        { "12abc", 12 }, { "4096", 4096 }, { "100000", 4096 },
    };

    for (auto& c : limits)
    {
        const ScopedEnv limit ("ZR_ZUNK_PARITY_LOG_MAX_MB", c.value);
        EXPECT_EQ (ParityTrace::logSizeLimitFromEnvironment(), c.megabytes * kMiB) << (c.value != nullptr ? c.value : "unset");
    }

    const juce::File folder ("/tmp/logs");
    // The .1 goes in front of the last extension only. A name without an extension gets it at the
    // end, and a leading dot counts as part of the name. Nothing is created on disk here.
    const struct { const char* name; const char* rotated; } names[] = {
        { "parity_trace.ndjson", "parity_trace.1.ndjson" },
        { "ZRZunkRack_parity_trace.ndjson", "ZRZunkRack_parity_trace.1.ndjson" },
        { "run.2024.log", "run.2024.1.log" },
        { "trace", "trace.1" },
        { ".trace", ".trace.1" },
    };

    for (auto& c : names)
        EXPECT_EQ (ParityTrace::rotatedLogFile (folder.getChildFile (c.name)), folder.getChildFile (c.rotated)) << c.name;
}

//==============================================================================
// A private home (documents, desktop, ".cursor"), working directory (the
// developer log) and log path per test.
class TraceWriterFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("zr_writer_test", "", false);
        ASSERT_TRUE (root.getChildFile ("home").createDirectory().wasOk());
        ASSERT_TRUE (root.getChildFile ("cwd").createDirectory().wasOk());
        home = std::make_unique<ScopedEnv> ("HOME", root.getChildFile ("home").getFullPathName().toRawUTF8());
        savedWorkingDirectory = juce::File::getCurrentWorkingDirectory();
        ASSERT_TRUE (root.getChildFile ("cwd").setAsCurrentWorkingDirectory());
        useLog (root.getChildFile ("logs/trace.ndjson"));
    }

    // The working directory is inside root, so it has to be restored before root is deleted.
    void TearDown() override
    {
        log.reset();
        home.reset();
        savedWorkingDirectory.setAsCurrentWorkingDirectory();
        root.deleteRecursively();
    }

    void useLog (const juce::File& file)
    {
        // Assigning the new override directly would build it before the old one is destroyed, and
        // the old one's cleanup would then run last, over the new value.
        log.reset();
        log = std::make_unique<ScopedEnv> ("ZR_ZUNK_PARITY_LOG", file.getFullPathName().toRawUTF8());
    }

    juce::File desktopLog() const { return root.getChildFile ("home/Desktop/ZRZunkRack_parity_trace.ndjson"); }
    juce::File developerLog() const { return root.getChildFile ("cwd/I:/GitHub/zunk_rack_workspace/debug-zr-zunk.log"); }

    // Lines of exactly 100 bytes (with "\r\n") carrying their number.
    static std::string numberedLine (int number)
    {
        auto line = "{\"i\":" + std::to_string (number) + ",\"pad\":\"";
        // The two subtractions make room for the closing quote and brace and for the line ending.
        // For number 7 the prefix is 14 bytes, so 82 x follow: 14 + 82 + 2 + 2 = 100.
        line += std::string (100 - 2 - 2 - line.size(), 'x') + "\"}\r\n";
        return line;
    }

    static std::vector<std::string> linesOf (const juce::File& file)
    {
        juce::StringArray lines;
        // The empty quote set keeps the JSON quotes from affecting the split. Splitting at the
        // line feed leaves the carriage return on each line, so adding the line feed back gives
        // the bytes that numberedLine made.
        lines.addTokens (file.loadFileAsString(), "\n", {});
        std::vector<std::string> result;

        for (auto& line : lines)
            if (line.isNotEmpty())
                result.push_back ((line + "\n").toStdString());

        return result;
    }

    juce::File root, savedWorkingDirectory;
    std::unique_ptr<ScopedEnv> home, log;
};

TEST_F (TraceWriterFiles, RotatesBetweenWholeLinesAtTheByteLimit)
{
    const auto file = root.getChildFile ("logs/trace.ndjson");
    const auto rotated = TraceWriter::rotatedLogFile (file);
    TraceWriter writer (1000);

    for (int i = 0; i < 25; ++i)
        ASSERT_TRUE (writer.writeLine (numberedLine (i)));

    // Moved once it held ten lines, at the eleventh and again at the
    // twenty-first; the older rotated file is replaced.
    EXPECT_EQ (rotated.getSize(), 1000);
    EXPECT_EQ (file.getSize(), 500);
    EXPECT_FALSE (TraceWriter::rotatedLogFile (rotated).exists());

    auto lines = linesOf (rotated);
    const auto current = linesOf (file);
    lines.insert (lines.end(), current.begin(), current.end());
    ASSERT_EQ (lines.size(), 15u);

    for (std::size_t k = 0; k < lines.size(); ++k)
        EXPECT_EQ (lines[k], numberedLine (10 + (int) k));
}

TEST_F (TraceWriterFiles, AFileThatCannotBeMovedAsideIsEmptied)
{
    const auto file = root.getChildFile ("logs/trace.ndjson");
    // A folder with a file in it takes the rotated name, so a rename can't replace it.
    ASSERT_TRUE (TraceWriter::rotatedLogFile (file).getChildFile ("keep").create().wasOk());
    TraceWriter writer (1000);

    for (int i = 0; i < 25; ++i)
        ASSERT_TRUE (writer.writeLine (numberedLine (i)));

    EXPECT_EQ (linesOf (file), (std::vector<std::string> { numberedLine (20), numberedLine (21), numberedLine (22),
                                                             numberedLine (23), numberedLine (24) }));
}

TEST_F (TraceWriterFiles, UnwritableTargetFallsBackToTheDesktopAndSaysSoOncePerRun)
{
    // A folder can't be opened for writing as a file even by a superuser, whom permission bits
    // wouldn't stop.
    const auto primary = root.getChildFile ("folder_as_log");
    ASSERT_TRUE (primary.createDirectory().wasOk());
    useLog (primary);
    TraceWriter writer (kMiB);

    EXPECT_TRUE (writer.writeLine (numberedLine (0)));
    EXPECT_TRUE (writer.writeLine (numberedLine (1)));
    EXPECT_EQ (writer.currentLogFile(), desktopLog());
    EXPECT_EQ (linesOf (desktopLog()), (std::vector<std::string> { numberedLine (0), numberedLine (1) }));
    EXPECT_TRUE (primary.getSiblingFile ("PARITY_LOG_WHERE.txt").loadFileAsString().contains ("PRIMARY LOG UNWRITABLE"));
    // Two lines fell back, but only one notice is written.
    EXPECT_EQ (linesOf (developerLog()).size(), 1u);

    // A new run tries the primary again; it still fails, and says so again.
    EXPECT_TRUE (writer.beginRun ("H5", "Test::run", "trace_ready", 0, 48000.0, 64, kMiB));
    EXPECT_EQ (linesOf (developerLog()).size(), 2u);

    // Once the primary works again, the next run's lines go there.
    ASSERT_TRUE (primary.deleteRecursively());
    EXPECT_TRUE (writer.beginRun ("H5", "Test::run", "trace_ready", 0, 48000.0, 64, kMiB));
    EXPECT_EQ (writer.currentLogFile(), primary);
    EXPECT_EQ (linesOf (primary).size(), 1u);
}

TEST_F (TraceWriterFiles, ALineThatReachesNoFileIsReportedAsSuch)
{
    const auto blocker = root.getChildFile ("blocker");
    ASSERT_TRUE (blocker.create().wasOk());
    // A plain file stands where both the log and the home need a folder, so neither the primary
    // nor the desktop file can be made.
    useLog (blocker.getChildFile ("trace.ndjson"));
    const ScopedEnv noHome ("HOME", blocker.getFullPathName().toRawUTF8());
    TraceWriter writer (kMiB);

    EXPECT_FALSE (writer.writeLine (numberedLine (0)));
    EXPECT_FALSE (writer.writeHeartbeat ("H5", "Test::heartbeat", "audio_heartbeat", 0));
    // The working directory is still writable, so this file stays away because no notice is
    // written when the fallback fails too.
    EXPECT_FALSE (developerLog().exists());
}
} // namespace
