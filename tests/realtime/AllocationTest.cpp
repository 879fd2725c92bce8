// Proves the audio thread's steady state allocates nothing: heap allocations
// made by the test's own thread are counted while processBlock runs (the
// trace's writer thread does its file work elsewhere and is not counted).

#include "PluginProcessor.h"
#include "debug/ParityTrace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void __libc_free (void*);

namespace
{
thread_local bool counting = false;
std::atomic<long> allocations { 0 };

inline void noteAllocation()
{
    if (counting)
        allocations.fetch_add (1, std::memory_order_relaxed);
}

struct ScopedCount
{
    ScopedCount()
    {
        allocations = 0;
        counting = true;
    }
    ~ScopedCount() { counting = false; }
};
} // namespace

extern "C" void* malloc (size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

extern "C" void* calloc (size_t n, size_t size)
{
    noteAllocation();
    return __libc_calloc (n, size);
}

extern "C" void* realloc (void* p, size_t size)
{
    noteAllocation();
    return __libc_realloc (p, size);
}

extern "C" void free (void* p)
{
    __libc_free (p);
}

void* operator new (std::size_t size)
{
    noteAllocation();
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    return ::operator new (size);
}

void operator delete (void* p) noexcept { __libc_free (p); }
void operator delete[] (void* p) noexcept { __libc_free (p); }
void operator delete (void* p, std::size_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::size_t) noexcept { __libc_free (p); }

TEST (RealTime, CounterSeesAllocations)
{
    ScopedCount scope;
    auto* p = new int (3);
    delete p;
    void* m = std::malloc (16);
    std::free (m);
    EXPECT_EQ (allocations.load(), 2);
}

TEST (RealTime, ProcessBlockAllocatesNothingAfterWarmUp)
{
    ZRZunkRackAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    auto& params = processor.getParameters();
    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    juce::Random rng (42);

    auto fill = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample (ch, i, rng.nextFloat() * 2.0f - 1.0f);
    };

    for (int i = 0; i < 50; ++i)
    {
        fill();
        processor.processBlock (block, midi);
    }

    {
        ScopedCount scope;

        for (int i = 0; i < 1000; ++i)
        {
            // Moving macros keeps the ramps, the change trace and every gate busy.
            if (i % 10 == 0)
            {
                params.getParameter ("zunk")->setValueNotifyingHost ((float) ((i / 10) % 7) / 6.0f);
                params.getParameter ("dry")->setValueNotifyingHost ((float) ((i / 10) % 5) / 4.0f);
            }

            fill();
            processor.processBlock (block, midi);
        }

        EXPECT_EQ (allocations.load(), 0);
    }

    zr::debug::ParityTrace::instance().flush();
}
