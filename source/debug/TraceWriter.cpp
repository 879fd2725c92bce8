#include "debug/TraceWriter.h"

#include "debug/TraceFormat.h"
#include "shared/env/EnvVars.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace zr::debug
{
namespace
{
constexpr const char* kPointerFileName = "PARITY_LOG_WHERE.txt";
constexpr const char* kFallbackFileName = "ZRZunkRack_parity_trace.ndjson";
// Where the developer machine keeps its notes; elsewhere this resolves
// relative to the working directory.
constexpr const char* kDeveloperLogPath = "I:/GitHub/zunk_rack_workspace/debug-zr-zunk.log";

std::FILE* openFile (const juce::File& file, bool append)
{
   #if JUCE_WINDOWS
    return _wfopen (file.getFullPathName().toWideCharPointer(), append ? L"ab" : L"wb");
   #else
    return std::fopen (file.getFullPathName().toRawUTF8(), append ? "ab" : "wb");
   #endif
}

// Opens, writes and closes again; true only when every byte reached the file.
bool writeFile (const juce::File& file, const std::string& bytes, bool append)
{
    if (file == juce::File())
        return false;

    file.getParentDirectory().createDirectory();

    auto* handle = openFile (file, append);

    if (handle == nullptr)
        return false;

    const bool written = std::fwrite (bytes.data(), 1, bytes.size(), handle) == bytes.size();
    return std::fclose (handle) == 0 && written;
}

// Moves a file over any older file of the target name; on POSIX the rename
// replaces the target atomically, so the rotated name is never missing.
bool moveReplacing (const juce::File& from, const juce::File& to)
{
   #if JUCE_WINDOWS
    return from.moveFileTo (to);
   #else
    return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
   #endif
}

juce::File resolvePath (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path)
                                             : juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

std::string pointerText (std::initializer_list<juce::String> middleLines)
{
    juce::String text;
    text << "ZR ZUNK Rack parity trace\r\n" << juce::String::repeatedString ("=", 24) << "\r\n";

    for (auto& line : middleLines)
        text << line << "\r\n";

    text << "Override: set env ZR_ZUNK_PARITY_LOG to a full path, then restart Ableton.\r\n"
         << "Session: zr-zunk\r\n";
    return text.toStdString();
}

bool samePathIgnoringCase (const juce::File& a, const juce::File& b)
{
    return a.getFullPathName().equalsIgnoreCase (b.getFullPathName());
}

juce::String escapedPath (const juce::File& file)
{
    return traceline::escapePath (file.getFullPathName());
}
} // namespace

//==============================================================================
juce::File TraceWriter::defaultLogFile()
{
    for (auto* name : { "ZR_ZUNK_PARITY_LOG", "CURSOR_DEBUG_LOG" })
        if (const auto* value = env::fromProcess (name); value != nullptr && *value != 0)
            return resolvePath (juce::String::fromUTF8 (value));

    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
        .getChildFile ("ZRZunkRack")
        .getChildFile ("parity_trace.ndjson");
}

std::int64_t TraceWriter::logSizeLimitFromEnvironment()
{
    const auto megabytes = zr::env::clampedInteger ("ZR_ZUNK_PARITY_LOG_MAX_MB", kDefaultLogSizeLimitMb,
                                                    kMinLogSizeLimitMb, kMaxLogSizeLimitMb);
    return (std::int64_t) megabytes * 1024 * 1024;
}

juce::File TraceWriter::rotatedLogFile (const juce::File& logFile)
{
    const auto name = logFile.getFileName();
    const auto dot = name.lastIndexOfChar ('.');

    // A leading dot marks a hidden name, not an extension.
    return logFile.getSiblingFile (dot > 0 ? name.substring (0, dot) + ".1" + name.substring (dot) : name + ".1");
}

//==============================================================================
bool TraceWriter::beginRun (const char* tag, const char* location, const char* message, std::int64_t timestampMs,
                            double sampleRate, int blockSize, std::int64_t logSizeLimitBytes)
{
    logSizeLimit = logSizeLimitBytes;
    activeLogFile = juce::File();
    hasActiveLogFile = false;
    fallbackNoted = false;

    const auto defaultFile = defaultLogFile();
    defaultFile.getParentDirectory().createDirectory();

    const auto pointerFile = defaultFile.getSiblingFile (kPointerFileName);
    writeFile (pointerFile, pointerText ({ "NDJSON log: " + defaultFile.getFullPathName() }), false);

    const auto cursorFolder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cursor");
    cursorFolder.createDirectory();
    const auto mirror = cursorFolder.getChildFile (kPointerFileName);

    // copyFileTo removes the old mirror first and does nothing when the
    // pointer file could not be written.
    if (pointerFile.getFullPathName().isNotEmpty() && ! samePathIgnoringCase (pointerFile, mirror))
        pointerFile.copyFileTo (mirror);

    const auto logFile = currentLogFile();
    const auto data = "{\"sampleRate\":" + juce::String (sampleRate, 1)
                    + ",\"blockSize\":" + juce::String (blockSize)
                    + ",\"logPath\":\"" + escapedPath (logFile)
                    + "\",\"pointerFile\":\"" + escapedPath (logFile.getSiblingFile (kPointerFileName)) + "\"}";

    return writeLine (traceline::build (tag, location, message, data, timestampMs));
}

bool TraceWriter::writeHeartbeat (const char* tag, const char* location, const char* message, std::int64_t timestampMs)
{
    const auto data = "{\"logPath\":\"" + escapedPath (currentLogFile()) + "\"}";
    return writeLine (traceline::build (tag, location, message, data, timestampMs));
}

void TraceWriter::noteDroppedLines (std::uint64_t count)
{
    const auto data = "{\"dropped\":" + juce::String ((juce::int64) count) + "}";
    writeLine (traceline::build ("H5", "ParityTrace::writer", "trace_lines_dropped", data, traceline::nowMs()));
}

juce::File TraceWriter::currentLogFile() const
{
    return hasActiveLogFile ? activeLogFile : defaultLogFile();
}

bool TraceWriter::writeLine (const std::string& line)
{
    const auto target = currentLogFile();

    if (appendWithinLimit (target, line))
    {
        if (! hasActiveLogFile)
        {
            activeLogFile = target;
            hasActiveLogFile = true;
        }

        return true;
    }

    const auto fallback = juce::File::getSpecialLocation (juce::File::userDesktopDirectory)
                              .getChildFile (kFallbackFileName);

    if (! appendWithinLimit (fallback, line))
        return false;

    if ((hasActiveLogFile && samePathIgnoringCase (activeLogFile, fallback)) || fallbackNoted)
        return true;

    fallbackNoted = true;
    activeLogFile = fallback;
    hasActiveLogFile = true;
    announceFallback (target, fallback);
    return true;
}

void TraceWriter::announceFallback (const juce::File& failedTarget, const juce::File& fallback)
{
    writeFile (failedTarget.getSiblingFile (kPointerFileName),
               pointerText ({ "PRIMARY LOG UNWRITABLE (using desktop fallback):",
                              "  " + failedTarget.getFullPathName(),
                              "NDJSON log (active): " + fallback.getFullPathName() }),
               false);

    const auto data = "{\"primary\":\"" + escapedPath (failedTarget) + "\",\"fallback\":\"" + escapedPath (fallback) + "\"}";
    writeFile (juce::File::getCurrentWorkingDirectory().getChildFile (kDeveloperLogPath),
               traceline::build ("H3", "ParityTrace::notePrimaryWriteFailed", "primary_unwritable_using_fallback", data,
                                 traceline::nowMs()),
               true);
}

// The size is checked before each whole line is appended, so a line never
// straddles two files and a log file stays under the limit plus one line.
bool TraceWriter::appendWithinLimit (const juce::File& file, const std::string& line)
{
    if (file.getSize() >= logSizeLimit && file.existsAsFile())
    {
        // When the file cannot be moved (a folder that forbids renames, say)
        // it is emptied instead: losing old lines is better than filling the
        // disk. Another process sharing the log may have rotated it
        // meanwhile, so only a file still full is emptied.
        if (! moveReplacing (file, rotatedLogFile (file)) && file.getSize() >= logSizeLimit)
            writeFile (file, {}, false);
    }

    return writeFile (file, line, true);
}
} // namespace zr::debug
