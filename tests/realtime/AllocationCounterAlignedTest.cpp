// The counter must also see the aligned allocation routes: an over-aligned
// type's operator new reaches the heap through aligned_alloc, not malloc.

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdlib.h>

namespace
{
struct alignas (64) CacheLine
{
    float values[16];
};

void* volatile observedAlignedPointer = nullptr;
} // namespace

TEST (RealTime, CounterSeesAlignedAllocations)
{
    zr::test::ScopedAllocationCount scope;

    auto* line = new CacheLine();
    observedAlignedPointer = line;
    delete line;

    void* a = std::aligned_alloc (64, 128);
    observedAlignedPointer = a;
    std::free (a);

    void* b = nullptr;
    ASSERT_EQ (posix_memalign (&b, 64, 128), 0);
    observedAlignedPointer = b;
    std::free (b);

    EXPECT_EQ (scope.count(), 3);
}
