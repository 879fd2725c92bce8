// The trace's line queue on its own: bounded, in order, never waiting, and
// whole under many producers at once (run it under ThreadSanitizer too).

#include "debug/TraceQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
using zr::debug::TraceEntry;
using zr::debug::TraceLabels;
using zr::debug::TraceQueue;

// Entries carry their number in the timestamp field.
bool pushNumber (TraceQueue& queue, std::int64_t number)
{
    return queue.tryPush ([number] (TraceEntry& entry) { entry.timestampMs = number; });
}

std::vector<std::int64_t> popNumbers (TraceQueue& queue)
{
    std::vector<std::int64_t> numbers;
    queue.popAll ([&] (const TraceEntry& entry) { numbers.push_back (entry.timestampMs); });
    return numbers;
}

TEST (TraceQueue, FullQueueRefusesWithoutFillingAndSlotsComeBackInOrder)
{
    TraceQueue queue (4);
    ASSERT_EQ (queue.capacity(), 4u);

    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (pushNumber (queue, i));

    bool filled = false;
    EXPECT_FALSE (queue.tryPush ([&] (TraceEntry&) { filled = true; }));
    EXPECT_FALSE (filled) << "a refused push must not touch a slot";
    EXPECT_EQ (queue.claimedCount(), 4u);

    EXPECT_EQ (popNumbers (queue), (std::vector<std::int64_t> { 0, 1, 2, 3 }));
    EXPECT_TRUE (queue.isDrained());

    // Many times round the ring, never more than three waiting.
    std::int64_t next = 4, expected = 4;

    for (int round = 0; round < 25; ++round)
    {
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE (pushNumber (queue, next++));

        for (auto number : popNumbers (queue))
            ASSERT_EQ (number, expected++);
    }

    EXPECT_EQ (queue.poppedCount(), (std::size_t) expected);
    EXPECT_TRUE (queue.isDrained());
}

TEST (TraceQueue, AClaimedSlotNotYetPublishedHoldsBackTheOnesBehindIt)
{
    TraceQueue queue (8);
    std::vector<std::int64_t> seenWhileFilling;

    // The first producer is "preempted" inside its fill: a second one pushes
    // and publishes behind it, and the consumer must not skip ahead.
    ASSERT_TRUE (queue.tryPush ([&] (TraceEntry& entry)
    {
        entry.timestampMs = 0;
        ASSERT_TRUE (pushNumber (queue, 1));
        seenWhileFilling = popNumbers (queue);
        EXPECT_FALSE (queue.isDrained());
    }));

    EXPECT_TRUE (seenWhileFilling.empty());
    EXPECT_EQ (popNumbers (queue), (std::vector<std::int64_t> { 0, 1 }));
    EXPECT_TRUE (queue.isDrained());
}

TEST (TraceQueue, ManyProducersOneConsumerGetEveryEntryOnceInEachProducersOrder)
{
    constexpr int kProducers = 4, kPerProducer = 5000;
    TraceQueue queue (64); // small, so that producers often find it full
    std::vector<std::thread> producers;

    for (int p = 0; p < kProducers; ++p)
    {
        producers.emplace_back ([&queue, p]
        {
            for (int i = 0; i < kPerProducer; ++i)
                while (! pushNumber (queue, (std::int64_t) p * kPerProducer + i))
                    std::this_thread::yield();
        });
    }

    std::vector<int> next (kProducers, 0);
    int received = 0;

    while (received < kProducers * kPerProducer)
    {
        const auto numbers = popNumbers (queue);

        for (auto number : numbers)
        {
            // Non-fatal checks: the producers must be joined whatever happens.
            const auto producer = (std::size_t) (number / kPerProducer);
            ++received;

            if (producer >= next.size())
            {
                ADD_FAILURE() << "unknown entry " << number;
                continue;
            }

            EXPECT_EQ (number % kPerProducer, next[producer]++) << "producer " << producer;
        }

        if (numbers.empty())
            std::this_thread::yield();
    }

    for (auto& producer : producers)
        producer.join();

    EXPECT_TRUE (queue.isDrained());
    EXPECT_EQ (popNumbers (queue).size(), 0u);
}

TEST (TraceQueue, LabelsAreCopiedWhenTheyFitAndNullReadsAsEmpty)
{
    const auto room = TraceEntry::kLabelCapacity - 3; // three terminators
    const std::string a (100, 'a'), b (50, 'b'), fits (room - 150, 'c'), tooLong (room - 149, 'c');

    EXPECT_TRUE (TraceLabels (a.c_str(), b.c_str(), fits.c_str()).fit());
    EXPECT_FALSE (TraceLabels (a.c_str(), b.c_str(), tooLong.c_str()).fit());

    TraceEntry entry;
    const TraceLabels labels (a.c_str(), nullptr, fits.c_str());
    ASSERT_TRUE (labels.fit());
    labels.copyTo (entry);
    EXPECT_EQ (std::string (entry.label (0)), a);
    EXPECT_EQ (std::string (entry.label (1)), "");
    EXPECT_EQ (std::string (entry.label (2)), fits);
}
} // namespace
