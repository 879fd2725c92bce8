// The always-on trace must not fill the disk: a log file that reaches the
// run's size limit is moved to its ".1" name and a fresh file continues, with
// every line whole in exactly one of the two files.

#include "PluginProcessor.h"
#include "debug/ParityTrace.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using zr::debug::ParityTrace;
using zr::debug::TraceText;
using zr::test::ScopedEnv;

constexpr std::int64_t kMiB = 1024 * 1024;

ParityTrace& trace() { return ParityTrace::instance(); }

// The lines of a log file. Every line must end in "\r\n" and be one JSON object.
std::vector<std::string> jsonLinesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    const auto bytes = block.toString().toStdString();
    std::vector<std::string> lines;
    std::size_t start = 0;

    for (auto end = bytes.find ("\r\n"); end != std::string::npos; end = bytes.find ("\r\n", start))
    {
        lines.push_back (bytes.substr (start, end - start));
        juce::var parsed;
        EXPECT_TRUE (juce::JSON::parse (juce::String (lines.back()), parsed).wasOk() && parsed.isObject())
            << file.getFileName() << " line " << lines.size() << ": " << lines.back().substr (0, 200);
        EXPECT_EQ (lines.back().find ('\n'), std::string::npos);
        start = end + 2;
    }

    EXPECT_EQ (start, bytes.size()) << "unterminated line in " << file.getFullPathName();
    return lines;
}

std::size_t longestLine (const std::vector<std::string>& lines)
{
    std::size_t longest = 0;

    for (auto& line : lines)
        longest = std::max (longest, line.size() + 2);

    return longest;
}

// Checks the size bound of a rotated pair for a limit of one MiB.
void expectBoundedPair (const juce::File& current, const juce::File& rotated, std::size_t lineBytes)
{
    EXPECT_LT (current.getSize(), kMiB + (std::int64_t) lineBytes);
    EXPECT_GE (rotated.getSize(), kMiB); // moved only once full
    EXPECT_LT (rotated.getSize(), kMiB + (std::int64_t) lineBytes);
}

//==============================================================================
// A private home (desktop fallback) and log folder per test.
class ParityTraceRotationFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        trace().flush();
        root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("zr_rotation_test", "", false);
        ASSERT_TRUE (root.getChildFile ("home").createDirectory().wasOk());
        home = std::make_unique<ScopedEnv> ("HOME", root.getChildFile ("home").getFullPathName().toRawUTF8());
    }

    void TearDown() override
    {
        trace().flush();
        limit.reset();
        log.reset();
        // Leave the next test a trace that has not chosen a file in our folder.
        trace().startRun (48000.0, 512);
        trace().flush();
        home.reset();
        root.deleteRecursively();
    }

    void useLog (const juce::File& file, const char* limitMb)
    {
        limit.reset(); // restore in reverse order before setting again
        log.reset();
        log = std::make_unique<ScopedEnv> ("ZR_ZUNK_PARITY_LOG", file.getFullPathName().toRawUTF8());
        limit = std::make_unique<ScopedEnv> ("ZR_ZUNK_PARITY_LOG_MAX_MB", limitMb);
    }

    juce::File root;
    std::unique_ptr<ScopedEnv> home, log, limit;
};

// Queues `count` numbered lines of about the snapshot line's size (1.1 KB)
// from an "audio" thread and waits until they are written.
void writeNumberedLines (int count)
{
    std::thread audio ([count]
    {
        TraceText data;
        const std::string padding (1000, 'x');

        for (int i = 0; i < count; ++i)
        {
            data.clear();
            data.raw ("{\"i\":").integer (i).raw (",\"pad\":\"").raw (padding.c_str()).raw ("\"}");
            ParityTrace::writeLine ("H2", "Test::rotation", "numbered", data);
        }
    });
    audio.join();
    trace().flush();
}

// The numbers of the numbered lines must run without a gap to the last one
// written, except for lines the trace counted as dropped. Returns the first.
int expectUnbrokenTail (const std::vector<const std::vector<std::string>*>& files, int last, std::uint64_t dropped)
{
    std::vector<int> numbers;

    for (const auto* lines : files)
        for (auto& line : *lines)
            if (line.find ("\"message\":\"numbered\"") != std::string::npos)
                numbers.push_back ((int) juce::JSON::parse (juce::String (line))["data"]["i"]);

    if (numbers.empty())
    {
        ADD_FAILURE() << "no numbered lines";
        return -1;
    }

    EXPECT_EQ (numbers.back(), last);
    std::uint64_t missing = 0;

    for (std::size_t k = 1; k < numbers.size(); ++k)
    {
        EXPECT_GT (numbers[k], numbers[k - 1]);
        missing += (std::uint64_t) std::max (0, numbers[k] - numbers[k - 1] - 1);
    }

    EXPECT_LE (missing, dropped);
    return numbers.front();
}

// The desktop fallback obeys the same limit as the primary log.
class ParityTraceRotationTarget : public ParityTraceRotationFiles,
                                  public ::testing::WithParamInterface<bool>
{
};

TEST_P (ParityTraceRotationTarget, RotatesBetweenWholeLinesAndKeepsAnUnbrokenTail)
{
    const bool primaryUnwritable = GetParam();
    juce::File written;

    if (primaryUnwritable)
    {
        const auto folderAsLog = root.getChildFile ("folder_as_log");
        ASSERT_TRUE (folderAsLog.createDirectory().wasOk());
        useLog (folderAsLog, "1");
        written = root.getChildFile ("home/Desktop/ZRZunkRack_parity_trace.ndjson");
    }
    else
    {
        written = root.getChildFile ("logs/trace.ndjson");
        useLog (written, "1");
    }

    trace().startRun (48000.0, 512);
    // The limit belongs to the run: changing the variable now has no effect.
    const ScopedEnv laterLimit ("ZR_ZUNK_PARITY_LOG_MAX_MB", "4096");
    const auto droppedBefore = trace().droppedLineCount();

    // Forty seconds of 512-sample blocks at 48 kHz, one line per block.
    constexpr int kLines = 48000 * 40 / 512;
    writeNumberedLines (kLines);

    const auto rotated = ParityTrace::rotatedLogFile (written);
    const auto current = jsonLinesOf (written);
    const auto old = jsonLinesOf (rotated);
    ASSERT_FALSE (old.empty());
    expectBoundedPair (written, rotated, longestLine (old));
    EXPECT_FALSE (ParityTrace::rotatedLogFile (rotated).exists());

    EXPECT_GT (expectUnbrokenTail ({ &old, &current }, kLines - 1, trace().droppedLineCount() - droppedBefore), 0)
        << "older rotated files are replaced, so the start is gone";
}

INSTANTIATE_TEST_SUITE_P (LogTarget, ParityTraceRotationTarget, ::testing::Bool(),
                          [] (const auto& paramInfo) { return paramInfo.param ? std::string ("DesktopFallback") : std::string ("PrimaryLog"); });

TEST_F (ParityTraceRotationFiles, AFileThatCannotBeMovedIsEmptiedRatherThanLeftToGrow)
{
    const auto log = root.getChildFile ("logs/trace.ndjson");
    // A folder that is not empty in the way of the rotated name: no rename
    // can replace it, whoever runs the test.
    ASSERT_TRUE (ParityTrace::rotatedLogFile (log).getChildFile ("keep").create().wasOk());
    useLog (log, "1");
    trace().startRun (48000.0, 512);
    const auto droppedBefore = trace().droppedLineCount();

    constexpr int kLines = 2000; // about two limits' worth
    writeNumberedLines (kLines);

    const auto lines = jsonLinesOf (log);
    EXPECT_LT (log.getSize(), kMiB + (std::int64_t) longestLine (lines));
    EXPECT_GT (expectUnbrokenTail ({ &lines }, kLines - 1, trace().droppedLineCount() - droppedBefore), 0);
    EXPECT_TRUE (ParityTrace::rotatedLogFile (log).getChildFile ("keep").existsAsFile());
}

//==============================================================================
struct Rendered
{
    std::vector<float> audio;
    std::vector<std::string> lines; // from the rotated file on, timestamps and folder removed
};

// Drops the timestamp and the run's folder so that lines of two runs compare.
std::string comparable (std::string line, const std::string& folder)
{
    for (auto at = line.find (folder); at != std::string::npos; at = line.find (folder))
        line.replace (at, folder.size(), "<folder>");

    return line.substr (0, line.rfind (",\"timestamp\":"));
}

// Forty seconds of noise at 48 kHz in 512-sample blocks through a fresh
// processor logging to folder/trace.ndjson. With holdWriter the trace's writer
// is paused for the whole render: the audio thread must not need it.
Rendered renderFortySeconds (const juce::File& folder, bool holdWriter)
{
    constexpr int kBlock = 512, kBlocks = 48000 * 40 / kBlock;
    Rendered result;
    ZRZunkRackAudioProcessor processor;
    processor.prepareToPlay (48000.0, kBlock);
    const auto droppedBefore = trace().droppedLineCount();

    auto render = [&]
    {
        juce::Random rng (1234);
        juce::AudioBuffer<float> block (2, kBlock);
        juce::MidiBuffer midi;
        result.audio.reserve ((std::size_t) (2 * kBlock * kBlocks));

        for (int b = 0; b < kBlocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < kBlock; ++i)
                    block.setSample (ch, i, rng.nextFloat() * 2.0f - 1.0f);

            processor.processBlock (block, midi);

            for (int ch = 0; ch < 2; ++ch)
                result.audio.insert (result.audio.end(), block.getReadPointer (ch), block.getReadPointer (ch) + kBlock);
        }
    };

    if (holdWriter)
    {
        trace().pauseWriterForTesting (true);
        auto audioThread = std::async (std::launch::async, render);
        const bool finished = audioThread.wait_for (std::chrono::seconds (300)) == std::future_status::ready;
        trace().pauseWriterForTesting (false);
        audioThread.get();
        EXPECT_TRUE (finished) << "the audio thread waited for the trace's writer";
    }
    else
    {
        render();
    }

    trace().flush();
    // The queue holds more lines than the whole render writes.
    EXPECT_EQ (trace().droppedLineCount(), droppedBefore);

    const auto log = folder.getChildFile ("trace.ndjson");
    const auto folderText = folder.getFullPathName().toStdString();

    for (const auto& file : { ParityTrace::rotatedLogFile (log), log })
        for (auto& line : jsonLinesOf (file))
            result.lines.push_back (comparable (line, folderText));

    return result;
}

TEST_F (ParityTraceRotationFiles, FortySecondsThroughTheProcessorStayBoundedWholeAndBitIdentical)
{
    const auto unbounded = root.getChildFile ("unbounded");
    useLog (unbounded.getChildFile ("trace.ndjson"), nullptr); // 64 MB: no rotation in 40 s
    const auto reference = renderFortySeconds (unbounded, false);
    ASSERT_FALSE (ParityTrace::rotatedLogFile (unbounded.getChildFile ("trace.ndjson")).exists());

    const auto bounded = root.getChildFile ("bounded");
    const auto log = bounded.getChildFile ("trace.ndjson");
    useLog (log, "1");
    const auto rotating = renderFortySeconds (bounded, true);

    ASSERT_EQ (rotating.audio.size(), reference.audio.size());
    EXPECT_EQ (std::memcmp (rotating.audio.data(), reference.audio.data(), reference.audio.size() * sizeof (float)), 0);

    EXPECT_GT (unbounded.getChildFile ("trace.ndjson").getSize(), 3 * kMiB) << "the render must outgrow the limit";
    expectBoundedPair (log, ParityTrace::rotatedLogFile (log), longestLine (jsonLinesOf (log)));

    // The two files hold exactly the unbounded log's last lines, none lost,
    // split or repeated at the seam.
    ASSERT_LT (rotating.lines.size(), reference.lines.size());
    const auto offset = reference.lines.size() - rotating.lines.size();

    for (std::size_t k = 0; k < rotating.lines.size(); ++k)
        ASSERT_EQ (rotating.lines[k], reference.lines[offset + k]) << "line " << k << " of the bounded run";
}
} // namespace
