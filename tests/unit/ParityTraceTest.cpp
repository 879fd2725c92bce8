// The trace as the plug-in uses it: runs and heartbeats, the desktop fallback,
// the input change detector, concurrent writers and the accounting of drops.

#include "debug/ParityTrace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
using zr::debug::ParityTrace;
using zr::debug::TraceText;

// The instance is shared by the whole process, so its drop count and chosen file carry over from
// test to test. Tests therefore compare drop counts as differences, and TearDown leaves it in a
// known state.
ParityTrace& trace() { return ParityTrace::instance(); }

// Whole milliseconds since the epoch, cut off and not rounded: 1999 microseconds give 1. Rounding
// up could put the "before" reading later than a timestamp taken in the same millisecond.
std::int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<microseconds> (system_clock::now().time_since_epoch()).count() / 1000;
}

// Reads through a MemoryBlock so that "\r\n" reaches the callers unchanged, since they check for
// it. The result of the load is ignored: a file that does not exist gives an empty string, and the
// caller's own comparison fails.
std::string fileBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block.toString().toStdString();
}

// The lines of a trace file; every line must end in "\r\n".
std::vector<std::string> linesOf (const juce::File& file)
{
    const auto bytes = fileBytes (file);
    std::vector<std::string> lines;
    std::size_t start = 0;

    // `start` is the first byte after the last terminator found. For "a\r\nb\r\n" the ends are at
    // 1 and 4, the lines are "a" and "b", and `start` finishes at 6, the size of the text.
    for (auto end = bytes.find ("\r\n"); end != std::string::npos; end = bytes.find ("\r\n", start))
    {
        lines.push_back (bytes.substr (start, end - start));
        // A bare "\n" inside a line means that something ended a record without the "\r", so two
        // records would be counted as one.
        EXPECT_EQ (lines.back().find ('\n'), std::string::npos) << lines.back();
        start = end + 2;
    }

    // Left-over bytes show a write that was cut short: "a\r\nb" stops with `start` at 3 while the
    // size is 4. An empty file passes with 0 on both sides.
    EXPECT_EQ (start, bytes.size()) << "unterminated line in " << file.getFullPathName();
    return lines;
}

// Cuts out the text up to the next quote without parsing JSON, so it suits only messages that hold
// no escaped quote. A line without the key gives an empty string.
std::string messageOf (const std::string& line)
{
    const std::string key = "\"message\":\"";
    const auto start = line.find (key);
    // The key is 11 characters long. In {"message":"fill"} it starts at 1 and the closing quote is
    // at 16, so the length is 16 - 1 - 11 = 4.
    return start == std::string::npos ? std::string() : line.substr (start + key.size(), line.find ('"', start + key.size()) - start - key.size());
}

// Keeps one entry per line, empty where no message was found, so comparing the result with an
// expected list checks the number of lines and their order as well as the texts.
std::vector<std::string> messagesOf (const std::vector<std::string>& lines)
{
    std::vector<std::string> messages;

    for (auto& line : lines)
        messages.push_back (messageOf (line));

    return messages;
}

// Builds a line up to its timestamp, the one part a test cannot know beforehand, so callers
// compare only the first prefix.size() characters. `data` goes in as it is: it must already be
// JSON, and paths in it are not escaped.
std::string linePrefix (const char* tag, const char* location, const char* message, const juce::String& data)
{
    return std::string ("{\"sessionId\":\"zr-zunk\",\"hypothesisId\":\"") + tag + "\",\"location\":\"" + location
         + "\",\"message\":\"" + message + "\",\"data\":" + data.toStdString() + ",\"timestamp\":";
}

juce::String path (const juce::File& file) { return file.getFullPathName(); }

//==============================================================================
// Every test gets its own home (documents, desktop, ".cursor") and working
// directory (the developer log), so nothing outside the temp folder is touched.
class ParityTraceFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Lines still queued by an earlier test have to be written before the environment and the
        // folders change under the writer.
        trace().flush();

        // This only picks an unused name. The folder itself comes into being when `home` is
        // created below it.
        root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("zr_trace_test", "", false);
        home = root.getChildFile ("home");
        workingDirectory = root.getChildFile ("cwd");
        ASSERT_TRUE (home.createDirectory().wasOk());
        ASSERT_TRUE (workingDirectory.createDirectory().wasOk());

        for (auto* name : kVariables)
        {
            // The value is copied into a string because the pointer from getenv may no longer be
            // valid after the setenv calls below. `wasSet` tells a variable that was missing from
            // one that was set but empty.
            const auto* value = std::getenv (name);
            savedEnvironment.push_back ({ name, value != nullptr, value != nullptr ? value : "" });
        }

        setenv ("HOME", path (home).toRawUTF8(), 1);
        // With both overrides gone the log falls to the default under HOME, where documentsLog()
        // looks for it. A test that wants another path sets the variable itself.
        unsetenv ("ZR_ZUNK_PARITY_LOG");
        unsetenv ("CURSOR_DEBUG_LOG");

        savedWorkingDirectory = juce::File::getCurrentWorkingDirectory();
        ASSERT_TRUE (workingDirectory.setAsCurrentWorkingDirectory());
    }

    // The order matters: write what is queued, detach the trace from our folders, put back the
    // environment and the working directory, and only then delete the folder.
    void TearDown() override
    {
        trace().flush();

        // Start a run in which nothing can be written, so the trace is left
        // with no file chosen and later tests cannot write into our folders.
        const auto blocker = root.getChildFile ("blocker");
        // HOME becomes a plain file, so neither a Documents nor a Desktop folder can be created
        // below it, and the primary log and the fallback both fail.
        blocker.create();
        setenv ("HOME", path (blocker).toRawUTF8(), 1);
        unsetenv ("ZR_ZUNK_PARITY_LOG");
        unsetenv ("CURSOR_DEBUG_LOG");
        trace().startRun (44100.0, 512);
        // The writer has to meet the failure while HOME still names the blocker. Without this
        // flush it could choose a file after the real HOME is back and write there.
        trace().flush();

        for (auto& saved : savedEnvironment)
        {
            // A variable that was missing is removed again, since setting it to an empty string
            // would leave a different environment for later tests.
            if (saved.wasSet)
                setenv (saved.name, saved.value.c_str(), 1);
            else
                unsetenv (saved.name);
        }

        // The current directory lies inside `root`, so it is left before that folder is deleted.
        savedWorkingDirectory.setAsCurrentWorkingDirectory();
        root.deleteRecursively();
    }

    juce::File documentsLog() const { return home.getChildFile ("Documents/ZRZunkRack/parity_trace.ndjson"); }
    juce::File desktopLog() const { return home.getChildFile ("Desktop/ZRZunkRack_parity_trace.ndjson"); }
    // A drive letter does not make a path absolute on a POSIX system, so this one is taken
    // relative to the working directory. That is why SetUp moves the working directory into the
    // temp folder.
    juce::File developerLog() const { return workingDirectory.getChildFile ("I:/GitHub/zunk_rack_workspace/debug-zr-zunk.log"); }

    // SetUp saves and TearDown restores exactly these. A test that changes another variable must
    // add it here, or the change reaches the tests after it.
    static constexpr const char* kVariables[] = { "HOME", "ZR_ZUNK_PARITY_LOG", "CURSOR_DEBUG_LOG" };

    struct SavedVariable
    {
        const char* name;
        bool wasSet;
        std::string value;
    };

    juce::File root, home, workingDirectory, savedWorkingDirectory;
    std::vector<SavedVariable> savedEnvironment;
};

std::string startPointerText (const juce::File& log)
{
    return "ZR ZUNK Rack parity trace\r\n========================\r\nNDJSON log: " + path (log).toStdString()
         + "\r\nOverride: set env ZR_ZUNK_PARITY_LOG to a full path, then restart Ableton.\r\nSession: zr-zunk\r\n";
}

// The cases go down the order of preference: the trace's own variable, then the second one, then
// the documents folder. They also show that an empty value is passed over and that a relative path
// starts at the working directory.
TEST_F (ParityTraceFiles, DefaultLogFileResolution)
{
    const struct { const char* parityLog; const char* cursorLog; juce::File expected; } cases[] = {
        { "/tmp/a/zr.ndjson", "/tmp/b/cursor.ndjson", juce::File ("/tmp/a/zr.ndjson") },
        { "", "/tmp/b/cursor.ndjson", juce::File ("/tmp/b/cursor.ndjson") },
        { nullptr, "logs/cursor.ndjson", workingDirectory.getChildFile ("logs/cursor.ndjson") },
        { "", "", documentsLog() },
    };

    for (auto& c : cases)
    {
        if (c.parityLog != nullptr)
            setenv ("ZR_ZUNK_PARITY_LOG", c.parityLog, 1);
        else
            unsetenv ("ZR_ZUNK_PARITY_LOG");

        setenv ("CURSOR_DEBUG_LOG", c.cursorLog, 1);
        EXPECT_EQ (path (ParityTrace::defaultLogFile()), path (c.expected));
    }
}

TEST_F (ParityTraceFiles, StartWritesPointerFileMirrorReadyLineAndOneHeartbeat)
{
    setenv ("ZR_ZUNK_PARITY_LOG", "", 1); // empty counts as unset

    // Both clock readings enclose the start, the heartbeats and the flush, so each line's
    // timestamp must lie between them.
    const auto before = nowMs();
    trace().startRun (44100.0, 512);
    trace().audioHeartbeat();
    trace().audioHeartbeat();
    trace().flush();
    const auto after = nowMs();

    const auto log = documentsLog();
    const auto pointer = log.getSiblingFile ("PARITY_LOG_WHERE.txt");
    const auto lines = linesOf (log);
    // Two heartbeats were asked for, but only the first of a run is written: one ready line and
    // one heartbeat. The check is fatal because both lines are indexed below.
    ASSERT_EQ (lines.size(), 2u);

    const auto readyPrefix = linePrefix ("H5", "PluginProcessor::prepareToPlay", "trace_ready",
                                         "{\"sampleRate\":44100.0,\"blockSize\":512,\"logPath\":\"" + path (log)
                                             + "\",\"pointerFile\":\"" + path (pointer) + "\"}");
    const auto heartbeatPrefix = linePrefix ("H5", "PluginProcessor::processBlock", "audio_heartbeat",
                                             "{\"logPath\":\"" + path (log) + "\"}");

    for (auto [line, prefix] : { std::pair { lines[0], readyPrefix }, std::pair { lines[1], heartbeatPrefix } })
    {
        ASSERT_EQ (line.substr (0, prefix.size()), prefix);
        ASSERT_EQ (line.back(), '}');
        // std::stoll stops at the first character that is no digit, so the closing brace after the
        // number does no harm.
        const auto timestamp = std::stoll (line.substr (prefix.size()));
        EXPECT_GE (timestamp, before);
        EXPECT_LE (timestamp, after);
    }

    EXPECT_EQ (fileBytes (pointer), startPointerText (log));
    EXPECT_EQ (fileBytes (home.getChildFile (".cursor/PARITY_LOG_WHERE.txt")), startPointerText (log));
    // This log is for the note about an unwritable primary log, and here the primary could be
    // written.
    EXPECT_FALSE (developerLog().exists());
}

TEST_F (ParityTraceFiles, EveryStartGetsExactlyOneHeartbeat)
{
    trace().startRun (48000.0, 256);

    for (int i = 0; i < 3; ++i)
        trace().audioHeartbeat();

    // The second start arms the heartbeat again. There is no flush between the runs, so the
    // expected order also shows that each heartbeat stays behind its own ready line in the queue.
    trace().startRun (48000.0, 256);

    // Several instances' audio threads race for the heartbeat; one wins.
    std::vector<std::thread> audioThreads;

    for (int t = 0; t < 4; ++t)
        audioThreads.emplace_back ([] { for (int i = 0; i < 100; ++i) trace().audioHeartbeat(); });

    for (auto& thread : audioThreads)
        thread.join();

    trace().flush();

    const std::vector<std::string> expected { "trace_ready", "audio_heartbeat", "trace_ready", "audio_heartbeat" };
    EXPECT_EQ (messagesOf (linesOf (documentsLog())), expected);
}

// Two ways to make the primary log unwritable that hold even for root: a
// folder that cannot be created because a file is in its way, and a log path
// that is a folder.
class ParityTraceFallback : public ParityTraceFiles,
                            public ::testing::WithParamInterface<bool>
{
};

TEST_P (ParityTraceFallback, UnwritableLogMovesToTheDesktopAndSaysSoOnce)
{
    const bool logPathIsFolder = GetParam();
    juce::File primary;

    if (logPathIsFolder)
    {
        primary = root.getChildFile ("folder_as_log");
        ASSERT_TRUE (primary.createDirectory().wasOk());
    }
    else
    {
        ASSERT_TRUE (root.getChildFile ("in_the_way").create().wasOk());
        primary = root.getChildFile ("in_the_way/sub/trace.ndjson");
    }

    setenv ("ZR_ZUNK_PARITY_LOG", path (primary).toRawUTF8(), 1);

    trace().startRun (44100.0, 512);
    trace().audioHeartbeat();
    ParityTrace::writeLine ("H1", "Test::fallback", "first", juce::String ("{\"n\":1}"));
    trace().flush();
    // "first" is queued together with the lines that cause the switch, while "second" comes after
    // it. Both must reach the desktop file, and the second write must not add another note.
    ParityTrace::writeLine ("H1", "Test::fallback", "second", juce::String ("{\"n\":2}"));
    trace().flush();

    const auto fallback = desktopLog();
    const auto lines = linesOf (fallback);
    const std::vector<std::string> expected { "trace_ready", "audio_heartbeat", "first", "second" };
    ASSERT_EQ (messagesOf (lines), expected);
    // "trace_ready" was formatted before its write failed; the heartbeat after the switch.
    EXPECT_NE (lines[0].find ("\"logPath\":\"" + path (primary).toStdString() + "\""), std::string::npos);
    const auto heartbeatPrefix = linePrefix ("H5", "PluginProcessor::processBlock", "audio_heartbeat",
                                             "{\"logPath\":\"" + path (fallback) + "\"}");
    EXPECT_EQ (lines[1].substr (0, heartbeatPrefix.size()), heartbeatPrefix);
    // existsAsFile() and not exists(), because in one of the two cases the primary path does
    // exist, as a folder.
    EXPECT_FALSE (primary.existsAsFile());

    const auto notePrefix = linePrefix ("H3", "ParityTrace::notePrimaryWriteFailed", "primary_unwritable_using_fallback",
                                        "{\"primary\":\"" + path (primary) + "\",\"fallback\":\"" + path (fallback) + "\"}");
    auto notes = linesOf (developerLog());
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].substr (0, notePrefix.size()), notePrefix);

    // Only this case can have the pointer file beside the primary log. In the other one the parent
    // folder cannot be created, so there is no place for it.
    if (logPathIsFolder)
    {
        EXPECT_EQ (fileBytes (primary.getSiblingFile ("PARITY_LOG_WHERE.txt")),
                   "ZR ZUNK Rack parity trace\r\n========================\r\n"
                   "PRIMARY LOG UNWRITABLE (using desktop fallback):\r\n  " + path (primary).toStdString()
                       + "\r\nNDJSON log (active): " + path (fallback).toStdString()
                       + "\r\nOverride: set env ZR_ZUNK_PARITY_LOG to a full path, then restart Ableton.\r\nSession: zr-zunk\r\n");
    }

    // A new run chooses again, and notes the fallback again.
    trace().startRun (44100.0, 512);
    trace().flush();
    EXPECT_EQ (linesOf (developerLog()).size(), 2u);
    EXPECT_EQ (messagesOf (linesOf (fallback)).back(), "trace_ready");
}

INSTANTIATE_TEST_SUITE_P (UnwritablePrimary, ParityTraceFallback, ::testing::Bool(),
                          [] (const auto& paramInfo) { return paramInfo.param ? std::string ("LogPathIsFolder") : std::string ("FolderBlockedByFile"); });

// The detector compares with the values it last reported, not with those of the last call. Steps
// of 0.0004 stay silent at a distance of 0.0004 and are reported at 0.0008, after which the
// distance starts again from zero. Compared call by call, a slow drift would never show.
TEST_F (ParityTraceFiles, MacroChangeDetectorReportsDriftOnceItAddsUp)
{
    std::array<float, 12> macros;
    macros.fill (0.5f);

    trace().startRun (44100.0, 512);
    EXPECT_TRUE (trace().macrosChanged (macros.data(), macros.size()));  // first after a start
    EXPECT_FALSE (trace().macrosChanged (macros.data(), macros.size())); // identical

    const bool expectedAfterEachStep[] = { false, true, false, true };   // +0.0004 per call

    for (auto expected : expectedAfterEachStep)
    {
        macros[3] += 0.0004f;
        EXPECT_EQ (trace().macrosChanged (macros.data(), macros.size()), expected) << macros[3];
    }

    macros[0] = 0.25f; // a jump on another macro is reported straight away
    EXPECT_TRUE (trace().macrosChanged (macros.data(), macros.size()));

    trace().startRun (44100.0, 512); // forces one report even without a change
    EXPECT_TRUE (trace().macrosChanged (macros.data(), macros.size()));
    EXPECT_FALSE (trace().macrosChanged (macros.data(), macros.size()));
}

TEST_F (ParityTraceFiles, ConcurrentWritersKeepLinesWholeAndInOrder)
{
    trace().startRun (44100.0, 512);
    const auto droppedBefore = trace().droppedLineCount();
    constexpr int threads = 4, linesPerThread = 1000;
    std::vector<std::thread> writers;

    for (int t = 0; t < threads; ++t)
    {
        writers.emplace_back ([t]
        {
            TraceText data;

            for (int i = 0; i < linesPerThread; ++i)
            {
                data.clear();
                data.raw ("{\"t\":").integer (t).raw (",\"i\":").integer (i).raw ("}");
                ParityTrace::writeLine ("H1", "Test::concurrent", "line", data);
            }
        });
    }

    for (auto& writer : writers)
        writer.join();

    trace().flush();
    // A push gives up, and counts the line as dropped, when its bounded
    // retries run out: four threads writing flat out on one queue can starve
    // one of them now and then (the audio thread alone never meets that).
    // Every line is written or counted, never lost unseen, and such losses
    // stay rare.
    const auto dropped = (int) (trace().droppedLineCount() - droppedBefore);
    // At most one line in a hundred may be lost, which is 40 of the 4000.
    EXPECT_LE (dropped, threads * linesPerThread / 100);

    // Starts at -1 so that a thread's line number 0 already counts as an increase.
    std::vector<int> last (threads, -1);
    int count = 0;

    for (auto& line : linesOf (documentsLog()))
    {
        // The run's ready line, and a report of drops if there is one, share the file with the
        // numbered lines.
        if (messageOf (line) != "line")
            continue;

        int t = -1, i = -1;
        // A result of 2 means that the fixed text matched up to the second number and both numbers
        // were read, so a line mixed from two writers fails here.
        ASSERT_EQ (std::sscanf (line.c_str(), "{\"sessionId\":\"zr-zunk\",\"hypothesisId\":\"H1\",\"location\":\"Test::concurrent\","
                                              "\"message\":\"line\",\"data\":{\"t\":%d,\"i\":%d},\"timestamp\":", &t, &i), 2) << line;
        ASSERT_TRUE (t >= 0 && t < threads);
        // Greater, not exactly one more: a dropped line leaves a gap, but a repeated or swapped
        // line is an error.
        EXPECT_GT (i, last[(std::size_t) t]) << "thread " << t;
        last[(std::size_t) t] = i;
        ++count;
    }

    // Closes the account: with 3 lines dropped, exactly 3997 must be in the file.
    EXPECT_EQ (count + dropped, threads * linesPerThread);
}

TEST_F (ParityTraceFiles, DroppedLinesAreCountedAndReported)
{
    trace().startRun (44100.0, 512);
    // Takes the ready line out of the queue first, so the whole capacity is free for the lines
    // below and the number of drops is exact.
    trace().flush();
    const auto droppedBefore = trace().droppedLineCount();

    trace().pauseWriterForTesting (true);

    TraceText data;
    data.raw ("{\"fill\":true}");

    // With the writer paused nothing leaves the queue, so it takes kQueueCapacity lines and the
    // last five are dropped.
    for (std::size_t i = 0; i < ParityTrace::kQueueCapacity + 5; ++i)
        ParityTrace::writeLine ("H1", "Test::drops", "fill", data);

    TraceText tooLong;

    // Appends until the text no longer fits. Such a text is dropped whole and never written cut
    // short.
    while (! tooLong.overflowed())
        tooLong.raw ("0123456789");

    ParityTrace::writeLine ("H1", "Test::drops", "too_long", tooLong);
    ParityTrace::writeLine ("H1", "Test::drops", "too_long", juce::String::repeatedString ("x", (int) TraceText::kCapacity + 1));

    // Five lines found the queue full and two were too long, one through each overload of
    // writeLine.
    EXPECT_EQ (trace().droppedLineCount() - droppedBefore, 7u);
    trace().pauseWriterForTesting (false);
    trace().flush();

    const auto lines = linesOf (documentsLog());
    // The ready line, a full queue of "fill" lines and one report. The fills take the indices 1 to
    // kQueueCapacity, so the next check looks at the last of them.
    ASSERT_EQ (lines.size(), 1 + ParityTrace::kQueueCapacity + 1);
    EXPECT_EQ (messageOf (lines[ParityTrace::kQueueCapacity]), "fill");
    const auto reportPrefix = linePrefix ("H5", "ParityTrace::writer", "trace_lines_dropped", "{\"dropped\":7}");
    EXPECT_EQ (lines.back().substr (0, reportPrefix.size()), reportPrefix);

    // Reported once: nothing new is added by the next pass.
    ParityTrace::writeLine ("H1", "Test::drops", "after", data);
    trace().flush();
    EXPECT_EQ (messagesOf (linesOf (documentsLog())).back(), "after");
}
} // namespace
