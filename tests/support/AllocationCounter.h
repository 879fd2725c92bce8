#pragma once

namespace zr::test
{
// Counts heap allocations (malloc, calloc, realloc, operator new) made by the
// constructing thread until destruction. Other threads (the trace's writer)
// are not counted. One scope at a time.
class ScopedAllocationCount
{
public:
    ScopedAllocationCount();
    ~ScopedAllocationCount();

    ScopedAllocationCount (const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator= (const ScopedAllocationCount&) = delete;

    long count() const noexcept;
};
} // namespace zr::test
