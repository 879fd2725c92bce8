#pragma once

// The parity trace's file side: where the log goes (the environment's choice,
// else the documents folder), the desktop fallback when that cannot be
// written, the pointer files that say where the log is, and rotation at the
// run's size limit. A TraceWriter is used by one thread at a time (the trace's
// writer thread); nothing here runs on the audio thread.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

namespace zr::debug
{
class TraceWriter
{
public:
    static constexpr int kDefaultLogSizeLimitMb = 64;
    static constexpr int kMinLogSizeLimitMb = 1;
    static constexpr int kMaxLogSizeLimitMb = 4096;

    // ZR_ZUNK_PARITY_LOG, then CURSOR_DEBUG_LOG (empty counts as unset), then
    // <documents>/ZRZunkRack/parity_trace.ndjson. Relative paths resolve
    // against the working directory.
    static juce::File defaultLogFile();
    // ZR_ZUNK_PARITY_LOG_MAX_MB (integer, clamped to 1..4096, 64 when unset)
    // in bytes.
    static std::int64_t logSizeLimitFromEnvironment();
    // Where a full log file is moved: ".1" inserted before the extension
    // ("parity_trace.ndjson" -> "parity_trace.1.ndjson"), or appended when
    // the name has none.
    static juce::File rotatedLogFile (const juce::File& logFile);

    explicit TraceWriter (std::int64_t logSizeLimitBytes) : logSizeLimit (logSizeLimitBytes) {}

    // Start of a run: takes the run's size limit, forgets the file chosen so
    // far, writes the pointer file next to the default log and its mirror in
    // ~/.cursor, then the "trace_ready" line with these labels. True when
    // that line reached a file.
    bool beginRun (const char* tag, const char* location, const char* message, std::int64_t timestampMs,
                   double sampleRate, int blockSize, std::int64_t logSizeLimitBytes);

    // The heartbeat line, whose data names the log file in use. True when it
    // reached a file.
    bool writeHeartbeat (const char* tag, const char* location, const char* message, std::int64_t timestampMs);

    // The writer's own note that `count` lines were lost on the way.
    void noteDroppedLines (std::uint64_t count);

    // Appends one complete line to the active file, or the default one; when
    // that fails, to the desktop fallback, announced once per run in a
    // pointer file next to the failed target and in the developer log. False
    // when the line reached no file.
    bool writeLine (const std::string& line);

    // The file lines go to now: the one chosen by the last successful write
    // of this run, else the default.
    juce::File currentLogFile() const;

private:
    bool appendWithinLimit (const juce::File& file, const std::string& line);
    void announceFallback (const juce::File& failedTarget, const juce::File& fallback);

    std::int64_t logSizeLimit; // bytes
    juce::File activeLogFile;
    bool hasActiveLogFile = false;
    bool fallbackNoted = false;
};
} // namespace zr::debug
