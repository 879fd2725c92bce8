// Whatever happens to the parity trace's files (a folder that cannot be made,
// a disk that is full, a writer that stalls), the audio is the same bit for
// bit and the audio thread never waits; every line is written or counted.

#include "PluginProcessor.h"
#include "TestHelpers.h"
#include "debug/ParityTrace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

namespace
{
using zr::debug::ParityTrace;

ParityTrace& trace() { return ParityTrace::instance(); }

// Every line offered so far is accounted for once the writer has caught up.
void expectEveryLineAccountedFor()
{
    trace().flush();
    EXPECT_EQ (trace().submittedLineCount(),
               trace().writtenLineCount() + trace().droppedLineCount() + trace().unwrittenLineCount());
}

// 400 blocks with the macros moving, so that the trace has plenty to write.
std::vector<float> renderWithLogAt (const juce::String& logPath)
{
    const zr::test::ScopedEnv log ("ZR_ZUNK_PARITY_LOG", logPath.toRawUTF8());
    std::vector<float> out;

    {
        ZRZunkRackAudioProcessor p;
        p.prepareToPlay (48000.0, 128);
        juce::AudioBuffer<float> b (2, 128);
        juce::MidiBuffer midi;
        auto* zunk = p.getParameters().getParameter ("zunk");
        auto* wide = p.getParameters().getParameter ("wide");

        for (int i = 0; i < 400; ++i)
        {
            if (i % 20 == 0)
            {
                zunk->setValueNotifyingHost ((float) (i % 140) / 140.0f);
                wide->setValueNotifyingHost (1.0f - (float) (i % 60) / 60.0f);
            }

            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < 128; ++s)
                    b.setSample (ch, s, std::sin (0.01f * (float) (i * 128 + s) * (float) (ch + 1)) * 0.6f);

            p.processBlock (b, midi);
            for (int s = 0; s < 128; ++s)
                for (int ch = 0; ch < 2; ++ch)
                    out.push_back (b.getSample (ch, s));
        }
    }

    // Written while the variable still names this path.
    trace().flush();
    return out;
}

// Lowers the file-size limit (as a full disk or a quota would stop writes) for
// one scope. This thread blocks SIGXFSZ so the test's own output cannot end
// the process; the trace's writer thread has to cope by itself.
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        sigemptyset (&signalSet);
        sigaddset (&signalSet, SIGXFSZ);
        pthread_sigmask (SIG_BLOCK, &signalSet, &previousMask);

        getrlimit (RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        active = setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }

    ~ScopedFileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);

        // Collect a signal this thread may have earned, then unblock.
        const timespec zero {};
        while (sigtimedwait (&signalSet, nullptr, &zero) > 0) {}
        pthread_sigmask (SIG_SETMASK, &previousMask, nullptr);
    }

    bool active = false;

private:
    sigset_t signalSet {}, previousMask {};
    rlimit previous {};
};
} // namespace

TEST (TraceFailure, AudioIsTheSameWhateverTheLogFilesDo)
{
    const auto root = juce::File::getCurrentWorkingDirectory().getChildFile ("trace-failure");
    ASSERT_TRUE (root.createDirectory().wasOk());
    ASSERT_TRUE (root.getChildFile ("a_file").create().wasOk());

    const auto reference = renderWithLogAt (root.getChildFile ("writable/trace.ndjson").getFullPathName());
    EXPECT_TRUE (root.getChildFile ("writable/trace.ndjson").existsAsFile());
    expectEveryLineAccountedFor();

    // A folder that does not exist yet is made; one that cannot be made (a
    // file is in the way) sends the lines to the desktop fallback.
    EXPECT_EQ (renderWithLogAt (root.getChildFile ("not/there/yet/trace.ndjson").getFullPathName()), reference);
    EXPECT_EQ (renderWithLogAt (root.getChildFile ("a_file/sub/trace.ndjson").getFullPathName()), reference);
    expectEveryLineAccountedFor();

    {
        // A tiny file-size limit: past the first few lines every write fails
        // (without the writer blocking SIGXFSZ this would end the process).
        const auto unwrittenBefore = trace().unwrittenLineCount();
        const ScopedFileSizeLimit limit (1024);
        ASSERT_TRUE (limit.active);
        EXPECT_EQ (renderWithLogAt (root.getChildFile ("full/trace.ndjson").getFullPathName()), reference);
        expectEveryLineAccountedFor();
        EXPECT_GT (trace().unwrittenLineCount(), unwrittenBefore) << "the limit never bit";
        EXPECT_LE (root.getChildFile ("full/trace.ndjson").getSize(), 1024);
    }

    root.deleteRecursively();
}

// A writer that stalls (a hung network drive, say) fills the queue; the audio
// thread keeps going, drops the lines and counts them.
TEST (TraceFailure, AStalledWriterNeverHoldsUpTheAudio)
{
    ZRZunkRackAudioProcessor p;
    p.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> b (2, 64);
    juce::MidiBuffer midi;
    auto* zunk = p.getParameters().getParameter ("zunk");
    trace().flush();
    const auto droppedBefore = trace().droppedLineCount();

    trace().pauseWriterForTesting (true);

    zr::debug::TraceText filler;
    filler.raw ("{\"fill\":true}");
    for (std::size_t i = 0; i < ParityTrace::kQueueCapacity; ++i)
        ParityTrace::writeLine ("H1", "Test::stall", "fill", filler);

    using Clock = std::chrono::steady_clock;
    double worst = 0.0;

    for (int i = 0; i < 3000; ++i)
    {
        zunk->setValueNotifyingHost ((i / 5) % 2 == 0 ? 0.2f : 0.9f);
        b.clear();
        b.setSample (0, i % 64, 0.5f);
        const auto start = Clock::now();
        p.processBlock (b, midi);
        worst = std::max (worst, std::chrono::duration<double> (Clock::now() - start).count());
    }

    EXPECT_GT (trace().droppedLineCount(), droppedBefore) << "the queue never filled";
    // Generous: a processor that waited for the writer would never return.
    EXPECT_LT (worst, 0.25);

    trace().pauseWriterForTesting (false);
    expectEveryLineAccountedFor();
}
