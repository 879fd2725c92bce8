#include "debug/ParityTrace.h"

#include "debug/TraceQueue.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#if ! JUCE_WINDOWS
 #include <csignal>
 #include <pthread.h>
#endif

namespace zr::debug
{
namespace
{
// Bound on how long a real-time caller may spin for the input detector.
constexpr int kMaxDetectorSpins = 64;

constexpr std::size_t kMacroCount = 12;
constexpr float kMacroChangeThreshold = 5.0e-4f;
constexpr auto kWriterPollInterval = std::chrono::milliseconds (5);

// Guards the input change detector. Audio threads only try for a bounded
// number of spins; startRun, which is never on the audio thread, insists.
struct InputDetector
{
    std::array<float, kMacroCount> last {};
    bool hasReported = false;
    bool forceReport = true;
    std::atomic<bool> busy { false };

    bool tryLock() noexcept
    {
        for (int i = 0; i < kMaxDetectorSpins; ++i)
            if (! busy.load (std::memory_order_relaxed) && ! busy.exchange (true, std::memory_order_acquire))
                return true;

        return false;
    }

    void lock() noexcept
    {
        while (! tryLock())
            std::this_thread::yield();
    }

    void unlock() noexcept { busy.store (false, std::memory_order_release); }
};
} // namespace

//==============================================================================
// The producers' side (queueing and counting lines) and the writer thread,
// which takes the lines off the queue in order and hands them to the
// TraceWriter.
struct ParityTrace::Impl
{
    Impl() : queue (kQueueCapacity), fileWriter (TraceWriter::logSizeLimitFromEnvironment())
    {
        writer = std::thread ([this]
        {
           #if ! JUCE_WINDOWS
            // A file-size limit (ulimit -f) turns a write past it into
            // SIGXFSZ, whose default action ends the whole host process.
            // Blocked on this thread, the write fails with EFBIG instead and
            // the line takes the fallback route like any other failure.
            sigset_t fileSizeSignal;
            sigemptyset (&fileSizeSignal);
            sigaddset (&fileSizeSignal, SIGXFSZ);
            pthread_sigmask (SIG_BLOCK, &fileSizeSignal, nullptr);
           #endif
            run();
        });
    }

    ~Impl()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            stopRequested = true;
        }

        wakeCondition.notify_one();

        if (writer.joinable())
            writer.join();
    }

    //==============================================================================
    // Producers. A push never waits on anyone: a full queue drops the line.
    void countDrop() noexcept { dropped.fetch_add (1, std::memory_order_acq_rel); }

    void pushLine (const char* tag, const char* location, const char* message,
                   const char* data, std::size_t dataLength, bool dataOverflowed) noexcept
    {
        submitted.fetch_add (1, std::memory_order_relaxed);
        const TraceLabels labels (tag, location, message);

        if (dataOverflowed || dataLength > TraceText::kCapacity || ! labels.fit())
        {
            countDrop();
            return;
        }

        const auto timestamp = traceline::nowMs();

        const bool queued = queue.tryPush ([&] (TraceEntry& entry)
        {
            entry.kind = TraceEntryKind::line;
            entry.timestampMs = timestamp;
            labels.copyTo (entry);
            entry.dataLength = dataLength;
            std::memcpy (entry.data, data, dataLength);
        });

        if (! queued)
            countDrop();
    }

    void pushHeartbeat() noexcept
    {
        submitted.fetch_add (1, std::memory_order_relaxed);
        const TraceLabels labels ("H5", "PluginProcessor::processBlock", "audio_heartbeat");
        const auto timestamp = traceline::nowMs();

        const bool queued = queue.tryPush ([&] (TraceEntry& entry)
        {
            entry.kind = TraceEntryKind::heartbeat;
            entry.timestampMs = timestamp;
            labels.copyTo (entry);
            entry.dataLength = 0;
        });

        if (! queued)
            countDrop();
    }

    // Not real-time: the start of a run must not be lost, so this waits for room.
    void pushStartRun (double sampleRate, int blockSize)
    {
        submitted.fetch_add (1, std::memory_order_relaxed);
        const TraceLabels labels ("H5", "PluginProcessor::prepareToPlay", "trace_ready");
        const auto timestamp = traceline::nowMs();
        // Read here rather than on the writer, so the run gets the value the
        // environment held when it started.
        const auto sizeLimit = TraceWriter::logSizeLimitFromEnvironment();

        while (! queue.tryPush ([&] (TraceEntry& entry)
                                {
                                    entry.kind = TraceEntryKind::startRun;
                                    entry.timestampMs = timestamp;
                                    entry.sampleRate = sampleRate;
                                    entry.blockSize = blockSize;
                                    entry.logSizeLimit = sizeLimit;
                                    labels.copyTo (entry);
                                    entry.dataLength = 0;
                                }))
        {
            wakeWriter();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    // Never called from the audio thread, which relies on the writer's polling.
    void wakeWriter()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            wakeRequested = true;
        }

        wakeCondition.notify_one();
    }

    //==============================================================================
    // Writer thread.
    void run()
    {
        std::unique_lock<std::mutex> lock (mutex);

        for (;;)
        {
            wakeCondition.wait_for (lock, kWriterPollInterval, [this] { return wakeRequested || stopRequested; });
            wakeRequested = false;
            const bool stopping = stopRequested;
            lock.unlock();

            bool empty = false;

            {
                const std::lock_guard<std::mutex> pass (passMutex);

                if (stopping || ! paused.load())
                    empty = drain();
            }

            lock.lock();
            processedCount = queue.poppedCount();
            reportedDrops = dropsReported;
            doneCondition.notify_all();

            if (stopping && empty)
                break;
        }

        writerFinished = true;
        doneCondition.notify_all();
    }

    // Processes every published entry in order, then reports any loss.
    // Returns true when nothing claimed is left behind.
    bool drain()
    {
        queue.popAll ([this] (const TraceEntry& entry) { process (entry); });
        reportDrops();
        return queue.isDrained();
    }

    void process (const TraceEntry& entry)
    {
        switch (entry.kind)
        {
            case TraceEntryKind::line:
            {
                std::string line;
                traceline::append (line, entry.label (0), entry.label (1), entry.label (2),
                                   entry.data, entry.dataLength, entry.timestampMs);
                countOutcome (fileWriter.writeLine (line));
                break;
            }

            case TraceEntryKind::heartbeat:
                countOutcome (fileWriter.writeHeartbeat (entry.label (0), entry.label (1), entry.label (2), entry.timestampMs));
                break;

            case TraceEntryKind::startRun:
                countOutcome (fileWriter.beginRun (entry.label (0), entry.label (1), entry.label (2), entry.timestampMs,
                                                   entry.sampleRate, entry.blockSize, entry.logSizeLimit));
                break;
        }
    }

    // The report is the writer's own line: it is not counted as submitted.
    void reportDrops()
    {
        const auto total = dropped.load (std::memory_order_acquire);

        if (total == dropsReported)
            return;

        const auto count = total - dropsReported;
        dropsReported = total;
        fileWriter.noteDroppedLines (count);
    }

    void countOutcome (bool written) noexcept
    {
        (written ? writtenLines : unwrittenLines).fetch_add (1, std::memory_order_relaxed);
    }

    //==============================================================================
    // The audio thread touches `submitted`, the heartbeat flag and the
    // detector on every block, and the writer bumps its outcome counters on
    // every line: on separate cache lines neither side takes the other's
    // line away once per block.
    TraceQueue queue;
    alignas (64) std::atomic<std::uint64_t> dropped { 0 };
    alignas (64) std::atomic<std::uint64_t> submitted { 0 };
    std::atomic<bool> heartbeatPending { true };
    InputDetector detector;
    alignas (64) std::atomic<std::uint64_t> writtenLines { 0 };
    std::atomic<std::uint64_t> unwrittenLines { 0 };

    // Writer-thread state.
    alignas (64) TraceWriter fileWriter;
    std::uint64_t dropsReported = 0;

    // Wake-ups, flush and shutdown; never touched by the audio thread.
    std::mutex mutex;
    std::condition_variable wakeCondition, doneCondition;
    bool wakeRequested = false, stopRequested = false, writerFinished = false;
    std::size_t processedCount = 0;
    std::uint64_t reportedDrops = 0;

    std::mutex passMutex;
    std::atomic<bool> paused { false };

    std::thread writer; // last, so that everything above exists before it runs
};

//==============================================================================
ParityTrace::ParityTrace() : impl (std::make_unique<Impl>()) {}

ParityTrace::~ParityTrace() = default;

ParityTrace& ParityTrace::instance()
{
    static ParityTrace trace;
    return trace;
}

TraceSink& ParityTrace::sink()
{
    struct ProcessTrace final : TraceSink
    {
        bool macrosChanged (const float* macros, std::size_t count) noexcept override
        {
            return ParityTrace::instance().macrosChanged (macros, count);
        }

        void writeLine (const char* hypothesisId, const char* location, const char* message,
                        const TraceText& data) noexcept override
        {
            ParityTrace::writeLine (hypothesisId, location, message, data);
        }
    };

    static ProcessTrace processTrace;
    return processTrace;
}

void ParityTrace::writeLine (const char* hypothesisId, const char* location, const char* message,
                             const TraceText& data) noexcept
{
    instance().impl->pushLine (hypothesisId, location, message, data.data(), data.size(), data.overflowed());
}

void ParityTrace::writeLine (const char* hypothesisId, const char* location, const char* message,
                             const juce::String& data)
{
    instance().impl->pushLine (hypothesisId, location, message, data.toRawUTF8(), data.getNumBytesAsUTF8(), false);
}

juce::File ParityTrace::defaultLogFile() { return TraceWriter::defaultLogFile(); }

std::int64_t ParityTrace::logSizeLimitFromEnvironment() { return TraceWriter::logSizeLimitFromEnvironment(); }

juce::File ParityTrace::rotatedLogFile (const juce::File& logFile) { return TraceWriter::rotatedLogFile (logFile); }

juce::String ParityTrace::escapeJsonPath (const juce::String& path) { return traceline::escapePath (path); }

juce::String ParityTrace::formatLine (const char* hypothesisId, const char* location, const char* message,
                                      const juce::String& data, std::int64_t timestampMs)
{
    const auto line = traceline::build (hypothesisId, location, message, data, timestampMs);
    return juce::String::fromUTF8 (line.data(), (int) line.size());
}

void ParityTrace::startRun (double sampleRate, int maximumBlockSize)
{
    auto& detector = impl->detector;
    detector.lock();
    detector.hasReported = false;
    detector.forceReport = true;
    detector.unlock();

    // Queued before the heartbeat is re-armed, so that no heartbeat of this
    // run can reach the writer ahead of its "trace_ready".
    impl->pushStartRun (sampleRate, maximumBlockSize);
    impl->heartbeatPending.store (true, std::memory_order_release);
    impl->wakeWriter();
}

void ParityTrace::audioHeartbeat() noexcept
{
    if (impl->heartbeatPending.load (std::memory_order_relaxed)
        && impl->heartbeatPending.exchange (false, std::memory_order_acq_rel))
        impl->pushHeartbeat();
}

bool ParityTrace::macrosChanged (const float* macros, std::size_t count) noexcept
{
    auto& detector = impl->detector;

    if (macros == nullptr || ! detector.tryLock())
        return false;

    count = std::min (count, kMacroCount);
    bool report = detector.forceReport;

    if (detector.hasReported)
    {
        // Unchanged macros keep their old reference, so a slow drift is
        // reported once it adds up past the threshold.
        for (std::size_t i = 0; i < count; ++i)
        {
            if (std::abs (macros[i] - detector.last[i]) > kMacroChangeThreshold)
            {
                detector.last[i] = macros[i];
                report = true;
            }
        }
    }
    else
    {
        std::copy (macros, macros + count, detector.last.begin());
        report = true;
    }

    if (report)
    {
        detector.hasReported = true;
        detector.forceReport = false;
    }

    detector.unlock();
    return report;
}

void ParityTrace::flush()
{
    auto& state = *impl;

    if (state.paused.load())
    {
        jassertfalse; // nothing is written while the writer is paused
        return;
    }

    const auto target = state.queue.claimedCount();
    const auto drops = state.dropped.load (std::memory_order_acquire);

    std::unique_lock<std::mutex> lock (state.mutex);
    state.wakeRequested = true;
    state.wakeCondition.notify_one();
    state.doneCondition.wait (lock, [&]
    {
        return state.writerFinished || (state.processedCount >= target && state.reportedDrops >= drops);
    });
}

std::uint64_t ParityTrace::submittedLineCount() const noexcept
{
    return impl->submitted.load (std::memory_order_acquire);
}

std::uint64_t ParityTrace::droppedLineCount() const noexcept
{
    return impl->dropped.load (std::memory_order_acquire);
}

std::uint64_t ParityTrace::writtenLineCount() const noexcept
{
    return impl->writtenLines.load (std::memory_order_acquire);
}

std::uint64_t ParityTrace::unwrittenLineCount() const noexcept
{
    return impl->unwrittenLines.load (std::memory_order_acquire);
}

void ParityTrace::pauseWriterForTesting (bool shouldPause)
{
    impl->paused.store (shouldPause);
    // Waits for a pass that is under way, so the writer is really idle now.
    const std::lock_guard<std::mutex> pass (impl->passMutex);
}
} // namespace zr::debug
