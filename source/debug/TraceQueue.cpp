/*
 * Packs the three labels of a trace line back to back into a queue entry and numbers the ring's
 * slots for first use; fit() must hold before copyTo() runs, as the copy checks no bounds.
 */
#include "debug/TraceQueue.h"

#include <cstring>

namespace zr::debug
{
TraceLabels::TraceLabels (const char* tag, const char* location, const char* message) noexcept
    : text { tag != nullptr ? tag : "", location != nullptr ? location : "", message != nullptr ? message : "" }
{
    for (int i = 0; i < 3; ++i)
        length[i] = std::strlen (text[i]);
}

bool TraceLabels::fit() const noexcept
{
    return length[0] + length[1] + length[2] + 3 <= TraceEntry::kLabelCapacity;
}

void TraceLabels::copyTo (TraceEntry& entry) const noexcept
{
    std::size_t offset = 0;

    for (int i = 0; i < 3; ++i)
    {
        entry.labelOffsets[i] = (std::uint16_t) offset;
        std::memcpy (entry.labels + offset, text[i], length[i] + 1);
        // Labels "H5" and "a" put the three offsets at 0, 3 and 5.
        offset += length[i] + 1;
    }
}

TraceQueue::TraceQueue (std::size_t capacityIn) : slots (new Slot[capacityIn]), mask (capacityIn - 1)
{
    jassert (capacityIn > 0 && (capacityIn & mask) == 0); // a power of two

    // Sequence i at slot i is what tryPush reads as free for position i.
    for (std::size_t i = 0; i < capacityIn; ++i)
        slots[i].sequence.store (i, std::memory_order_relaxed);
}
} // namespace zr::debug
