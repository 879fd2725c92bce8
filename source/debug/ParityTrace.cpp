#include "debug/ParityTrace.h"

#include "shared/env/EnvVars.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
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
constexpr const char* kPointerFileName = "PARITY_LOG_WHERE.txt";
constexpr const char* kFallbackFileName = "ZRZunkRack_parity_trace.ndjson";
// Where the developer machine keeps its notes; elsewhere this resolves
// relative to the working directory.
constexpr const char* kDeveloperLogPath = "I:/GitHub/zunk_rack_workspace/debug-zr-zunk.log";

constexpr std::size_t kSlotMask = ParityTrace::kQueueCapacity - 1;
static_assert ((ParityTrace::kQueueCapacity & kSlotMask) == 0, "the queue capacity must be a power of two");

// Bounds on how long a real-time caller may retry before it gives up.
constexpr int kMaxPushAttempts = 64;
constexpr int kMaxDetectorSpins = 64;

constexpr std::size_t kLabelCapacity = 256;
constexpr std::size_t kMacroCount = 12;
constexpr float kMacroChangeThreshold = 5.0e-4f;
constexpr auto kWriterPollInterval = std::chrono::milliseconds (5);

std::int64_t nowMs() noexcept
{
    using namespace std::chrono;
    return duration_cast<microseconds> (system_clock::now().time_since_epoch()).count() / 1000;
}

//==============================================================================
// Number formatting without locale, snprintf or allocation.

constexpr int kMaxDecimals = 15; // 10^15 < 2^53, so every scaled fraction is an exact integer

constexpr double kPowersOfTen[kMaxDecimals + 1] = { 1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15 };

// Writes the decimal digits of n in reverse order; returns the count.
std::size_t reversedDigits (std::uint64_t n, char* out) noexcept
{
    std::size_t count = 0;

    do
    {
        out[count++] = (char) ('0' + n % 10);
        n /= 10;
    } while (n != 0);

    return count;
}

// Reversed digits of an integral double of any size, exact like printf: past
// 64 bits the value is expanded into 32-bit limbs and divided down by 10^9.
std::size_t reversedIntegralDigits (double whole, char* out) noexcept
{
    if (whole < 18446744073709551616.0)
        return reversedDigits ((std::uint64_t) whole, out);

    int exponent = 0;
    const auto mantissa = (std::uint64_t) std::ldexp (std::frexp (whole, &exponent), 53);
    int shift = exponent - 53; // whole == mantissa * 2^shift

    std::uint32_t limbs[34] = { (std::uint32_t) mantissa, (std::uint32_t) (mantissa >> 32) };
    int used = 2;

    while (shift > 0)
    {
        const int step = std::min (shift, 31);
        std::uint64_t carry = 0;

        for (int i = 0; i < used; ++i)
        {
            const auto value = ((std::uint64_t) limbs[i] << step) | carry;
            limbs[i] = (std::uint32_t) value;
            carry = value >> 32;
        }

        if (carry != 0)
            limbs[used++] = (std::uint32_t) carry;

        shift -= step;
    }

    std::size_t count = 0;

    while (used > 0)
    {
        std::uint64_t remainder = 0;

        for (int i = used - 1; i >= 0; --i)
        {
            const auto value = (remainder << 32) | limbs[i];
            limbs[i] = (std::uint32_t) (value / 1000000000u);
            remainder = value % 1000000000u;
        }

        while (used > 0 && limbs[used - 1] == 0)
            --used;

        const auto chunk = reversedDigits (remainder, out + count);
        count += chunk;

        if (used > 0)
            for (auto i = chunk; i < 9; ++i)
                out[count++] = '0';
    }

    return count;
}

//==============================================================================
// Lines and files (writer thread only).

void appendLine (std::string& out, const char* tag, const char* location, const char* message,
                 const char* data, std::size_t dataLength, std::int64_t timestampMs)
{
    out += "{\"sessionId\":\"zr-zunk\",\"hypothesisId\":\"";
    out += tag;
    out += "\",\"location\":\"";
    out += location;
    out += "\",\"message\":\"";
    out += message;
    out += "\",\"data\":";
    out.append (data, dataLength);
    out += ",\"timestamp\":";
    out += std::to_string (timestampMs);
    out += "}\r\n";
}

std::string buildLine (const char* tag, const char* location, const char* message,
                       const juce::String& data, std::int64_t timestampMs)
{
    std::string line;
    appendLine (line, tag, location, message, data.toRawUTF8(), data.getNumBytesAsUTF8(), timestampMs);
    return line;
}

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

//==============================================================================
enum class EntryKind : std::uint8_t
{
    line,
    heartbeat, // data is filled in by the writer: only it knows the current log file
    startRun
};

struct Entry
{
    EntryKind kind = EntryKind::line;
    std::int64_t timestampMs = 0;
    double sampleRate = 0.0;
    int blockSize = 0;
    std::int64_t logSizeLimit = 0;
    std::uint16_t labelOffsets[3] = {};
    char labels[kLabelCapacity]; // tag, location and message, each NUL-terminated
    std::size_t dataLength = 0;
    char data[TraceText::kCapacity];

    const char* label (int index) const noexcept { return labels + labelOffsets[index]; }
};

// Tag, location and message are copied into the slot, so callers may pass
// any NUL-terminated text, not only literals.
struct Labels
{
    Labels (const char* tag, const char* location, const char* message) noexcept
        : text { tag != nullptr ? tag : "", location != nullptr ? location : "", message != nullptr ? message : "" }
    {
        for (int i = 0; i < 3; ++i)
            length[i] = std::strlen (text[i]);
    }

    bool fit() const noexcept { return length[0] + length[1] + length[2] + 3 <= kLabelCapacity; }

    void copyTo (Entry& entry) const noexcept
    {
        std::size_t offset = 0;

        for (int i = 0; i < 3; ++i)
        {
            entry.labelOffsets[i] = (std::uint16_t) offset;
            std::memcpy (entry.labels + offset, text[i], length[i] + 1);
            offset += length[i] + 1;
        }
    }

    const char* text[3];
    std::size_t length[3];
};

struct Slot
{
    std::atomic<std::size_t> sequence { 0 };
    Entry entry;
};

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
TraceText& TraceText::raw (const char* text) noexcept
{
    return text != nullptr ? raw (text, std::strlen (text)) : *this;
}

TraceText& TraceText::raw (const char* text, std::size_t count) noexcept
{
    if (overflow || count > kCapacity - length)
    {
        overflow = true;
        return *this;
    }

    std::memcpy (buffer.data() + length, text, count);
    length += count;
    buffer[length] = 0;
    return *this;
}

void TraceText::clear() noexcept
{
    length = 0;
    overflow = false;
    buffer[0] = 0;
}

TraceText& TraceText::integer (long long value) noexcept
{
    char reversed[24];
    auto count = reversedDigits (value < 0 ? 0 - (unsigned long long) value : (unsigned long long) value, reversed);

    if (value < 0)
        reversed[count++] = '-';

    std::reverse (reversed, reversed + count);
    return raw (reversed, count);
}

// printf "%.*f" digits for any finite double with 0..15 decimals, rounded half
// to even on the exact binary value. The fraction is split off exactly and
// scaled; fma recovers the rounding error of the scaling, which settles the
// values whose scaled product lands exactly on a half. Decimals outside 0..15
// mark the text as overflowed rather than print something inexact. With no
// decimals this is "%.0f", whereas juce::String (v, 0) switches to "%g".
TraceText& TraceText::fixed (double value, int decimals) noexcept
{
    if (std::isnan (value))
        return raw ("nan");

    if (std::isinf (value))
        return raw (value < 0 ? "-inf" : "inf");

    if (decimals < 0 || decimals > kMaxDecimals)
    {
        jassertfalse;
        overflow = true;
        return *this;
    }

    const auto magnitude = std::abs (value);
    auto whole = std::floor (magnitude);
    const auto fraction = magnitude - whole; // exact
    const auto scale = kPowersOfTen[decimals];
    const auto product = fraction * scale;
    const auto error = std::fma (fraction, scale, -product); // product + error == fraction * scale exactly
    auto digits = std::floor (product);
    const auto rest = product - digits; // exact

    // On an exact tie the last printed digit decides: the integer's with no decimals.
    const bool lastDigitOdd = std::fmod (decimals == 0 ? whole : digits, 2.0) != 0.0;

    if (rest > 0.5 || (rest == 0.5 && (error > 0.0 || (error == 0.0 && lastDigitOdd))))
        digits += 1.0;

    if (digits >= scale)
    {
        digits = 0.0;
        whole += 1.0; // exact: a non-zero fraction means whole < 2^52
    }

    char text[kMaxDecimals + 330];
    std::size_t count = 0;

    if (std::signbit (value))
        text[count++] = '-';

    const auto integerDigits = reversedIntegralDigits (whole, text + count);
    std::reverse (text + count, text + count + integerDigits);
    count += integerDigits;

    if (decimals > 0)
    {
        text[count++] = '.';
        char reversed[24];
        const auto fractionDigits = reversedDigits ((std::uint64_t) digits, reversed);

        for (auto i = fractionDigits; i < (std::size_t) decimals; ++i)
            text[count++] = '0';

        for (auto i = fractionDigits; i > 0; --i)
            text[count++] = reversed[i - 1];
    }

    return raw (text, count);
}

//==============================================================================
struct ParityTrace::Impl
{
    Impl() : slots (new Slot[kQueueCapacity]), logSizeLimit (ParityTrace::logSizeLimitFromEnvironment())
    {
        for (std::size_t i = 0; i < kQueueCapacity; ++i)
            slots[i].sequence.store (i, std::memory_order_relaxed);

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
    // Producers: a bounded multi-producer queue (per-slot sequence numbers).
    // Claiming a slot is a CAS with a bounded number of retries; filling and
    // publishing it afterwards cannot fail, so a push never waits on anyone.
    template <typename Fill>
    bool tryPush (Fill&& fill) noexcept
    {
        auto position = writePosition.load (std::memory_order_relaxed);

        for (int attempt = 0; attempt < kMaxPushAttempts; ++attempt)
        {
            auto& slot = slots[position & kSlotMask];
            const auto sequence = slot.sequence.load (std::memory_order_acquire);
            const auto difference = (std::ptrdiff_t) (sequence - position);

            if (difference == 0)
            {
                if (writePosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                {
                    fill (slot.entry);
                    slot.sequence.store (position + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (difference < 0)
            {
                return false; // full
            }
            else
            {
                position = writePosition.load (std::memory_order_relaxed);
            }
        }

        return false;
    }

    void countDrop() noexcept { dropped.fetch_add (1, std::memory_order_acq_rel); }

    void pushLine (const char* tag, const char* location, const char* message,
                   const char* data, std::size_t dataLength, bool dataOverflowed) noexcept
    {
        submitted.fetch_add (1, std::memory_order_relaxed);
        const Labels labels (tag, location, message);

        if (dataOverflowed || dataLength > TraceText::kCapacity || ! labels.fit())
        {
            countDrop();
            return;
        }

        const auto timestamp = nowMs();

        const bool queued = tryPush ([&] (Entry& entry)
        {
            entry.kind = EntryKind::line;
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
        const Labels labels ("H5", "PluginProcessor::processBlock", "audio_heartbeat");
        const auto timestamp = nowMs();

        const bool queued = tryPush ([&] (Entry& entry)
        {
            entry.kind = EntryKind::heartbeat;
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
        const Labels labels ("H5", "PluginProcessor::prepareToPlay", "trace_ready");
        const auto timestamp = nowMs();
        // Read here rather than on the writer, so the run gets the value the
        // environment held when it started.
        const auto sizeLimit = ParityTrace::logSizeLimitFromEnvironment();

        while (! tryPush ([&] (Entry& entry)
                          {
                              entry.kind = EntryKind::startRun;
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
            processedCount = readPosition;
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
        for (;;)
        {
            auto& slot = slots[readPosition & kSlotMask];

            if (slot.sequence.load (std::memory_order_acquire) != readPosition + 1)
                break;

            process (slot.entry);
            slot.sequence.store (readPosition + kQueueCapacity, std::memory_order_release);
            ++readPosition;
        }

        reportDrops();
        return readPosition == writePosition.load (std::memory_order_acquire);
    }

    void process (const Entry& entry)
    {
        switch (entry.kind)
        {
            case EntryKind::line:
            {
                std::string line;
                appendLine (line, entry.label (0), entry.label (1), entry.label (2),
                            entry.data, entry.dataLength, entry.timestampMs);
                countOutcome (writeLogLine (line));
                break;
            }

            case EntryKind::heartbeat:
            {
                const auto data = "{\"logPath\":\"" + escapedPath (currentLogFile()) + "\"}";
                countOutcome (writeLogLine (buildLine (entry.label (0), entry.label (1), entry.label (2), data, entry.timestampMs)));
                break;
            }

            case EntryKind::startRun:
                beginRun (entry);
                break;
        }
    }

    void beginRun (const Entry& entry)
    {
        logSizeLimit = entry.logSizeLimit;
        activeLogFile = juce::File();
        hasActiveLogFile = false;
        fallbackNoted = false;

        const auto defaultFile = ParityTrace::defaultLogFile();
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
        const auto data = "{\"sampleRate\":" + juce::String (entry.sampleRate, 1)
                        + ",\"blockSize\":" + juce::String (entry.blockSize)
                        + ",\"logPath\":\"" + escapedPath (logFile)
                        + "\",\"pointerFile\":\"" + escapedPath (logFile.getSiblingFile (kPointerFileName)) + "\"}";

        countOutcome (writeLogLine (buildLine (entry.label (0), entry.label (1), entry.label (2), data, entry.timestampMs)));
    }

    void reportDrops()
    {
        const auto total = dropped.load (std::memory_order_acquire);

        if (total == dropsReported)
            return;

        const auto data = "{\"dropped\":" + juce::String ((juce::int64) (total - dropsReported)) + "}";
        dropsReported = total;
        writeLogLine (buildLine ("H5", "ParityTrace::writer", "trace_lines_dropped", data, nowMs()));
    }

    void countOutcome (bool written) noexcept
    {
        (written ? writtenLines : unwrittenLines).fetch_add (1, std::memory_order_relaxed);
    }

    juce::File currentLogFile() const
    {
        return hasActiveLogFile ? activeLogFile : ParityTrace::defaultLogFile();
    }

    static juce::String escapedPath (const juce::File& file)
    {
        return ParityTrace::escapeJsonPath (file.getFullPathName());
    }

    // The active file, or the default one; when that fails, the desktop
    // fallback, announced once per run in a pointer file next to the failed
    // target and in the developer log. False when the line reached no file.
    bool writeLogLine (const std::string& line)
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

        writeFile (target.getSiblingFile (kPointerFileName),
                   pointerText ({ "PRIMARY LOG UNWRITABLE (using desktop fallback):",
                                  "  " + target.getFullPathName(),
                                  "NDJSON log (active): " + fallback.getFullPathName() }),
                   false);

        const auto data = "{\"primary\":\"" + escapedPath (target) + "\",\"fallback\":\"" + escapedPath (fallback) + "\"}";
        writeFile (juce::File::getCurrentWorkingDirectory().getChildFile (kDeveloperLogPath),
                   buildLine ("H3", "ParityTrace::notePrimaryWriteFailed", "primary_unwritable_using_fallback", data, nowMs()),
                   true);
        return true;
    }

    // The size is checked before each whole line is appended, so a line never
    // straddles two files and a log file stays under the limit plus one line.
    bool appendWithinLimit (const juce::File& file, const std::string& line)
    {
        if (file.getSize() >= logSizeLimit && file.existsAsFile())
        {
            // When the file cannot be moved (a folder that forbids renames,
            // say) it is emptied instead: losing old lines is better than
            // filling the disk. Another process sharing the log may have
            // rotated it meanwhile, so only a file still full is emptied.
            if (! moveReplacing (file, ParityTrace::rotatedLogFile (file)) && file.getSize() >= logSizeLimit)
                writeFile (file, {}, false);
        }

        return writeFile (file, line, true);
    }

    //==============================================================================
    std::unique_ptr<Slot[]> slots;
    alignas (64) std::atomic<std::size_t> writePosition { 0 };
    alignas (64) std::atomic<std::uint64_t> dropped { 0 };
    alignas (64) std::atomic<std::uint64_t> submitted { 0 };
    std::atomic<std::uint64_t> writtenLines { 0 }, unwrittenLines { 0 };
    std::atomic<bool> heartbeatPending { true };
    InputDetector detector;

    // Writer-thread state.
    std::int64_t logSizeLimit; // bytes
    std::size_t readPosition = 0;
    std::uint64_t dropsReported = 0;
    juce::File activeLogFile;
    bool hasActiveLogFile = false;
    bool fallbackNoted = false;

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

juce::File ParityTrace::defaultLogFile()
{
    for (auto* name : { "ZR_ZUNK_PARITY_LOG", "CURSOR_DEBUG_LOG" })
        if (const auto* value = std::getenv (name); value != nullptr && *value != 0)
            return resolvePath (juce::String::fromUTF8 (value));

    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
        .getChildFile ("ZRZunkRack")
        .getChildFile ("parity_trace.ndjson");
}

std::int64_t ParityTrace::logSizeLimitFromEnvironment()
{
    const auto megabytes = zr::env::clampedInteger ("ZR_ZUNK_PARITY_LOG_MAX_MB", kDefaultLogSizeLimitMb,
                                                    kMinLogSizeLimitMb, kMaxLogSizeLimitMb);
    return (std::int64_t) megabytes * 1024 * 1024;
}

juce::File ParityTrace::rotatedLogFile (const juce::File& logFile)
{
    const auto name = logFile.getFileName();
    const auto dot = name.lastIndexOfChar ('.');

    // A leading dot marks a hidden name, not an extension.
    return logFile.getSiblingFile (dot > 0 ? name.substring (0, dot) + ".1" + name.substring (dot) : name + ".1");
}

juce::String ParityTrace::escapeJsonPath (const juce::String& path)
{
    return path.replaceCharacter ('\\', '/').replaceCharacter ('"', '\'');
}

juce::String ParityTrace::formatLine (const char* hypothesisId, const char* location, const char* message,
                                      const juce::String& data, std::int64_t timestampMs)
{
    const auto line = buildLine (hypothesisId, location, message, data, timestampMs);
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

    const auto target = state.writePosition.load (std::memory_order_acquire);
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
