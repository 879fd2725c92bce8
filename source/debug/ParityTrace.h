#pragma once

// The parity trace, in four parts: this front (what the plug-in calls, the
// writer thread and the line accounting), TraceFormat (numbers and line
// text), TraceQueue (the wait-free queue of lines) and TraceWriter (file
// placement, fallback and rotation). debug/ depends on shared/ only.

#include "debug/TraceFormat.h"
#include "debug/TraceSink.h"
#include "debug/TraceWriter.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zr::debug
{
// The process-wide parity trace: newline-delimited JSON lines appended to a
// log file so that runs can be compared with the host rack.
//
// Callers on any thread (the audio thread included) only format a line into
// preallocated storage and push it onto a wait-free queue; one writer thread
// per process does all file work, in queue order. A full queue drops the line
// and counts it; the writer then reports the loss with a line of its own.
//
// The trace is always on, so the writer bounds the disk it uses: a log file
// that has reached the run's size limit is moved aside to its ".1" name
// (replacing the previous one) before the next line starts a fresh file.
class ParityTrace
{
public:
    // Lines that can wait for the writer at once; one more is dropped.
    static constexpr std::size_t kQueueCapacity = 8192;

    static constexpr int kDefaultLogSizeLimitMb = TraceWriter::kDefaultLogSizeLimitMb;
    static constexpr int kMinLogSizeLimitMb = TraceWriter::kMinLogSizeLimitMb;
    static constexpr int kMaxLogSizeLimitMb = TraceWriter::kMaxLogSizeLimitMb;

    static ParityTrace& instance();

    // The trace as a sink for the graph: the change detector and writeLine
    // of the process-wide instance.
    static TraceSink& sink();

    // Queues one line. Safe on the audio thread: no allocation, no lock.
    static void writeLine (const char* hypothesisId, const char* location, const char* message,
                           const TraceText& data) noexcept;
    // Convenience overload for non-real-time callers.
    static void writeLine (const char* hypothesisId, const char* location, const char* message,
                           const juce::String& data);

    // ZR_ZUNK_PARITY_LOG, then CURSOR_DEBUG_LOG (empty counts as unset), then
    // <documents>/ZRZunkRack/parity_trace.ndjson.
    static juce::File defaultLogFile();
    // ZR_ZUNK_PARITY_LOG_MAX_MB (integer, clamped to 1..4096, 64 when unset)
    // in bytes. The writer reads it at the start of each run.
    static std::int64_t logSizeLimitFromEnvironment();
    // Where a full log file is moved: ".1" inserted before the extension
    // ("parity_trace.ndjson" -> "parity_trace.1.ndjson"), or appended when
    // the name has none.
    static juce::File rotatedLogFile (const juce::File& logFile);
    // Backslash -> '/', double quote -> '\''; nothing else changes.
    static juce::String escapeJsonPath (const juce::String& path);
    // One complete log line including the trailing "\r\n".
    static juce::String formatLine (const char* hypothesisId, const char* location, const char* message,
                                    const juce::String& data, std::int64_t timestampMs);

    // Start of a run (prepareToPlay): resets the file choice and the flags,
    // re-arms the heartbeat, then (in order, on the writer) writes the pointer
    // file, its mirror and "trace_ready".
    void startRun (double sampleRate, int maximumBlockSize);

    // First block after a start: queues the single "audio_heartbeat".
    void audioHeartbeat() noexcept;

    // Input change detector of the mapping, shared by every instance.
    // Returns true when "macros_in" is to be written for these values.
    bool macrosChanged (const float* macros, std::size_t count) noexcept;

    // Blocks until every line queued before the call is written (or dropped).
    // Not for the audio thread.
    void flush();

    // Accounting of every line offered to the trace (by writeLine, the
    // heartbeat and startRun's "trace_ready"): once flushed, each one was
    // either written to a file, dropped on a full queue (or because it did
    // not fit a slot), or reached no file at all (target and fallback both
    // failed). The writer's own notes about losses are not counted.
    std::uint64_t submittedLineCount() const noexcept;
    std::uint64_t droppedLineCount() const noexcept;
    std::uint64_t writtenLineCount() const noexcept;
    std::uint64_t unwrittenLineCount() const noexcept;

    // Testing aid only, never called by the plug-in: while paused the writer
    // leaves the queue alone (so a test can fill it). Returns once a write in
    // progress has finished. Do not flush or start a run while paused.
    void pauseWriterForTesting (bool shouldPause);

    ~ParityTrace();

private:
    ParityTrace();
    struct Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace zr::debug
