// Sixteen instances in one process, processing on several threads at once
// while another thread loads states and selects the program, all of them
// sharing the parity trace. Under ThreadSanitizer this finds any data race;
// in every build each trace line must be written or counted as dropped.

#include "PluginProcessor.h"
#include "TestHelpers.h"
#include "debug/ParityTrace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using zr::debug::ParityTrace;

// Lines that report dropped records are left out, because the closing check holds the growth of
// this count against writtenLineCount(). A log that cannot be opened counts as 0, which the
// ASSERT_GT on linesBefore turns into a failure.
long linesWrittenBySources (const juce::File& log)
{
    std::ifstream in (log.getFullPathName().toStdString());
    long count = 0;
    for (std::string line; std::getline (in, line);)
        if (line.find ("\"message\":\"trace_lines_dropped\"") == std::string::npos)
            ++count;
    return count;
}
} // namespace

TEST (Concurrency, SixteenInstancesOnFourThreadsShareTheTrace)
{
    constexpr int kInstances = 16, kThreads = 4, kBlocks = 250;
    auto& trace = ParityTrace::instance();

    const auto log = juce::File::getCurrentWorkingDirectory().getChildFile ("many-instances/trace.ndjson");
    const zr::test::ScopedEnv logPath ("ZR_ZUNK_PARITY_LOG", log.getFullPathName().toRawUTF8());

    // Settle the file choice on this log before counting.
    trace.flush();
    {
        ZRZunkRackAudioProcessor first;
        first.prepareToPlay (44100.0, 64);
    }
    trace.flush();
    // Nothing deletes the log here, so it may hold lines from earlier runs. Both baselines are
    // taken after a flush and before the sixteen instances exist, so they describe the same
    // moment.
    const auto linesBefore = linesWrittenBySources (log);
    const auto writtenBefore = trace.writtenLineCount();
    ASSERT_GT (linesBefore, 0);

    std::vector<std::unique_ptr<ZRZunkRackAudioProcessor>> instances;
    for (int i = 0; i < kInstances; ++i)
        instances.push_back (std::make_unique<ZRZunkRackAudioProcessor>());

    juce::MemoryBlock state;
    instances.front()->getStateInformation (state);

    std::atomic<bool> done { false };
    std::atomic<int> finished { 0 };
    std::vector<std::thread> audio;

    for (int t = 0; t < kThreads; ++t)
    {
        audio.emplace_back ([&, t]
        {
            static constexpr double rates[] = { 44100.0, 48000.0, 96000.0, 32000.0 };
            // Stepping by kThreads gives each thread its own instances: thread 1 takes 1, 5, 9 and
            // 13. Two audio threads therefore never process the same processor; the message thread
            // reaches into all of them. The rates table needs one entry per thread.
            for (int i = t; i < kInstances; i += kThreads)
                instances[(size_t) i]->prepareToPlay (rates[t], 64);

            juce::AudioBuffer<float> b (2, 64);
            juce::MidiBuffer midi;

            for (int block = 0; block < kBlocks; ++block)
            {
                for (int i = t; i < kInstances; i += kThreads)
                {
                    auto& p = *instances[(size_t) i];
                    // Staggers the changes: instance 3 moves at blocks 3, 28, 53 and so on, to
                    // 0.03, 0.28, 0.53.
                    if (block % 25 == i % 25)
                        p.getParameters().getParameter ("zunk")->setValueNotifyingHost ((float) (block % 100) / 100.0f);

                    for (int ch = 0; ch < 2; ++ch)
                        for (int s = 0; s < 64; ++s)
                            b.setSample (ch, s, std::sin ((float) (block * 64 + s) * 0.02f * (float) (i + 1)) * 0.5f);

                    p.processBlock (b, midi);
                    // Must stay an EXPECT: a failing ASSERT would return from the lambda before
                    // ++finished, and the message thread would loop forever.
                    EXPECT_TRUE (std::isfinite (b.getSample (0, 63)));
                }
            }

            ++finished;
        });
    }

    std::thread message ([&]
    {
        int round = 0;
        while (finished.load() < kThreads)
        {
            // The index uses round before the increment and the test below uses it after: the
            // first pass loads a state into instance 0, the third selects the program on instance
            // 2. As 3 does not divide 16, each instance gets both kinds of call within 48 passes.
            auto& p = *instances[(size_t) (round++ % kInstances)];
            if (round % 3 == 0)
                p.setCurrentProgram (0);
            else
                p.setStateInformation (state.getData(), (int) state.getSize());
            std::this_thread::yield();
        }
    });

    for (auto& thread : audio)
        thread.join();
    message.join();

    // All threads are joined by now, so no block is being processed while the totals are compared.
    trace.flush();
    EXPECT_EQ (trace.submittedLineCount(), trace.writtenLineCount() + trace.droppedLineCount() + trace.unwrittenLineCount());
    EXPECT_EQ (linesWrittenBySources (log) - linesBefore, (long) (trace.writtenLineCount() - writtenBefore));
}
