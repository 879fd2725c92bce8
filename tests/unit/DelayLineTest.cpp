#include "shared/dsp/DelayLine.h"

#include <gtest/gtest.h>

#include <vector>

using shared::dsp::DelayLine;

namespace
{
std::vector<float> ramp (int length, float base)
{
    std::vector<float> v ((std::size_t) length);
    for (int i = 0; i < length; ++i)
        v[(std::size_t) i] = base + (float) i;
    return v;
}

// Runs `in` through the line in blocks of the given sizes (cycling through
// them) and returns what came out: through process, or through processInto.
std::vector<float> run (DelayLine& line, const std::vector<float>& in, int delay, const std::vector<int>& blocks,
                        bool into = false)
{
    std::vector<float> out (in.size(), -1.0f);
    int start = 0;
    for (std::size_t b = 0; start < (int) in.size(); ++b)
    {
        const int n = std::min (blocks[b % blocks.size()], (int) in.size() - start);
        float* o = out.data() + start;
        if (into)
            line.processInto (in.data() + start, o, n, delay);
        else
            line.process (in.data() + start, n, delay, [o] (int i, float delayed) { o[i] = delayed; });
        start += n;
    }
    return out;
}
} // namespace

TEST (DelayLine, EverySampleComesOutExactlyDelayStepsLater)
{
    struct Case
    {
        int length, delay;
        std::vector<int> blocks;
    };

    const Case cases[] = {
        { 5, 5, { 5 } },          // delay of the full length: read and write share a slot
        { 3, 3, { 10, 1, 4 } },   // blocks longer than the line
        { 2, 1, { 1 } },          // the shortest line, sample by sample
        { 13, 5, { 7, 3, 1 } },   // room for a block beyond the delay, as the dry lines have
        { 20, 12, { 7, 8 } },     // blocks that straddle the wrap at different places
        { 20, 12, { 8, 9, 3 } },  // exactly the room beyond the delay, and more than it
        { 70, 6, { 64, 1, 63 } }, // the dry path's runs, whose copies wrap around the ring
    };

    for (const bool into : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << (into ? "processInto" : "process") << ", length " << c.length
                                             << ", delay " << c.delay);
            DelayLine line;
            line.setLength (c.length);
            ASSERT_EQ (line.size(), (std::size_t) c.length);

            const auto in = ramp (7 * c.length + 3, 1.0f);
            const auto out = run (line, in, c.delay, c.blocks, into);

            for (int t = 0; t < (int) in.size(); ++t)
                ASSERT_EQ (out[(std::size_t) t], t >= c.delay ? in[(std::size_t) (t - c.delay)] : 0.0f) << "at " << t;
        }
}

TEST (DelayLine, WriteSkipAndClearKeepTheLineInStep)
{
    // Writing without reading keeps the timeline: the samples written come
    // out `delay` steps later, as if they had been processed.
    DelayLine fed, reference;
    fed.setLength (9);
    reference.setLength (9);
    const auto in = ramp (30, 100.0f);

    run (fed, { in.begin(), in.begin() + 10 }, 4, { 10 });
    fed.write (in.data() + 10, 6);
    fed.write (in.data() + 16, 4); // across the end of the ring
    const auto tail = run (fed, { in.begin() + 20, in.end() }, 4, { 5 });
    const auto whole = run (reference, in, 4, { 30 });
    EXPECT_EQ (tail, std::vector<float> (whole.begin() + 20, whole.end()));

    // A write longer than the line leaves its last samples in it.
    DelayLine longWrite;
    longWrite.setLength (9);
    longWrite.write (in.data(), 20);
    EXPECT_EQ (run (longWrite, { in.begin() + 20, in.end() }, 4, { 10 }), std::vector<float> (whole.begin() + 20, whole.end()));

    // Skipping moves on without writing: the slots keep what they held.
    DelayLine line;
    line.setLength (4);
    run (line, { 1, 2, 3, 4 }, 4, { 4 });
    line.skip (2);
    EXPECT_EQ (run (line, { 5, 6, 7, 8 }, 4, { 4 }), (std::vector<float> { 3, 4, 1, 2 }));

    // Clearing silences the line and starts over; the length stays.
    line.clear();
    EXPECT_EQ (line.size(), 4u);
    EXPECT_EQ (run (line, { 9, 10, 11, 12, 13 }, 4, { 5 }), (std::vector<float> { 0, 0, 0, 0, 9 }));

    // A new length starts silent at the first slot; none at all for 0 or less.
    line.setLength (2);
    EXPECT_EQ (run (line, { 1, 2, 3 }, 2, { 3 }), (std::vector<float> { 0, 0, 1 }));
    line.setLength (-3);
    EXPECT_EQ (line.size(), 0u);
}
