#pragma once

// The parity trace's line queue: a bounded multi-producer, single-consumer
// queue of preallocated entries. Producers (the audio thread among them) never
// wait, never lock and never allocate; the trace's writer thread is the one
// consumer.

#include "debug/TraceFormat.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace zr::debug
{
enum class TraceEntryKind : std::uint8_t
{
    line,
    heartbeat, // data is filled in by the writer: only it knows the current log file
    startRun
};

// One queued line: its labels and data are copied in, so a producer may pass
// any text, not only literals.
struct TraceEntry
{
    static constexpr std::size_t kLabelCapacity = 256;

    TraceEntryKind kind = TraceEntryKind::line;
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

// Tag, location and message of a line, measured once; null counts as "".
struct TraceLabels
{
    TraceLabels (const char* tag, const char* location, const char* message) noexcept;

    // False when the three (with their terminators) exceed an entry's room.
    bool fit() const noexcept;
    void copyTo (TraceEntry& entry) const noexcept;

    const char* text[3];
    std::size_t length[3];
};

class TraceQueue
{
public:
    // `capacity` must be a power of two. All slots are allocated here.
    explicit TraceQueue (std::size_t capacity);

    std::size_t capacity() const noexcept { return mask + 1; }

    // Any thread. Claims a slot (a CAS with a bounded number of retries), lets
    // `fill (TraceEntry&)` write it and publishes it. False, without waiting,
    // when the queue is full or the retries ran out; `fill` is then not called.
    template <typename Fill>
    bool tryPush (Fill&& fill) noexcept
    {
        auto position = writePosition.load (std::memory_order_relaxed);

        for (int attempt = 0; attempt < kMaxPushAttempts; ++attempt)
        {
            auto& slot = slots[position & mask];
            const auto sequence = slot.sequence.load (std::memory_order_acquire);
            const auto difference = (std::ptrdiff_t) (sequence - position);

            if (difference == 0)
            {
                if (writePosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                {
                    fill (slot.entry);
                    slot.sequence.store (position + 1, std::memory_order_release);
                    warm (slots[(position + 1) & mask]);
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

    // Consumer thread only. Hands every published entry, in queue order, to
    // `process (const TraceEntry&)` and frees its slot afterwards. Stops at
    // the first slot that is claimed but not yet published.
    template <typename Process>
    void popAll (Process&& process)
    {
        for (;;)
        {
            auto& slot = slots[readPosition & mask];

            if (slot.sequence.load (std::memory_order_acquire) != readPosition + 1)
                break;

            process (slot.entry);
            slot.sequence.store (readPosition + capacity(), std::memory_order_release);
            ++readPosition;
        }
    }

    // Slots claimed so far, published or not (a running count).
    std::size_t claimedCount() const noexcept { return writePosition.load (std::memory_order_acquire); }
    // Entries processed so far (consumer thread only).
    std::size_t poppedCount() const noexcept { return readPosition; }
    // Consumer thread only: true when nothing claimed is left behind.
    bool isDrained() const noexcept { return readPosition == claimedCount(); }

private:
    // Bound on how long a real-time producer may retry before it gives up.
    static constexpr int kMaxPushAttempts = 64;

    struct Slot
    {
        std::atomic<std::size_t> sequence { 0 };
        TraceEntry entry;
    };

    // The ring is far larger than the caches, so the next slot's lines are
    // usually in memory (or in the writer's cache) when the next line comes;
    // asking for them now, without waiting, saves the producer that miss.
    static void warm (const Slot& slot) noexcept
    {
       #if defined(__GNUC__) || defined(__clang__)
        constexpr std::size_t line = 64, span = 1024; // the header, the labels and a typical line's data
        const auto* bytes = reinterpret_cast<const char*> (&slot);
        for (std::size_t offset = 0; offset < span && offset < sizeof (Slot); offset += line)
            __builtin_prefetch (bytes + offset, 1);
       #else
        (void) slot;
       #endif
    }

    std::unique_ptr<Slot[]> slots;
    std::size_t mask;
    alignas (64) std::atomic<std::size_t> writePosition { 0 };
    alignas (64) std::size_t readPosition = 0;
};
} // namespace zr::debug
