#include "shared/env/EnvVars.h"

#include <atomic>
#include <cstring>
#include <thread>

#if defined(__APPLE__)
 #include <crt_externs.h>
#elif defined(__unix__)
 #include <unistd.h>
#endif

namespace zr::env
{
namespace
{
constexpr char kPrefix[] = "ZR_ZUNK_";
constexpr std::size_t kPrefixLength = sizeof (kPrefix) - 1;

// Stops at the first difference, so it never reads past a shorter string.
bool hasPrefix (const char* text) noexcept
{
    for (std::size_t i = 0; i < kPrefixLength; ++i)
        if (text[i] != kPrefix[i])
            return false;
    return true;
}

char** environment() noexcept
{
#if defined(__APPLE__)
    return *_NSGetEnviron();
#elif defined(__unix__)
    return environ;
#else
    return nullptr;
#endif
}

// The thread whose snapshot is installed (a default id: none), and the
// snapshot. Only the owning thread reads or changes the pointer while it owns.
std::atomic<std::thread::id> owner {};
std::atomic<const BlockSnapshot*> installedSnapshot { nullptr };
} // namespace

bool BlockSnapshot::capture() noexcept
{
    count = 0;
    hash = 0xcbf29ce484222325ull;
    char** env = environment();
    if (env == nullptr)
        return false;

    for (; *env != nullptr; ++env)
    {
        if (! hasPrefix (*env))
            continue;
        if (count == kCapacity)
            return false;
        entries[count++] = *env;

        // FNV-1a over the entry and its terminator, in environment order.
        for (const char* c = *env;; ++c)
        {
            hash = (hash ^ (unsigned char) *c) * 0x100000001b3ull;
            if (*c == 0)
                break;
        }
    }
    return true;
}

const char* BlockSnapshot::find (const char* name) const noexcept
{
    if (! hasPrefix (name))
        return std::getenv (name);

    if (count == 0)
        return nullptr;

    const std::size_t length = std::strlen (name);

    // In environment order, as getenv searches.
    for (std::size_t i = 0; i < count; ++i)
        if (std::strncmp (entries[i], name, length) == 0 && entries[i][length] == '=')
            return entries[i] + length + 1;

    return nullptr;
}

ScopedBlockSnapshot::ScopedBlockSnapshot (BlockSnapshot& storage) noexcept
{
    std::thread::id none;
    const auto self = std::this_thread::get_id();
    if (! owner.compare_exchange_strong (none, self, std::memory_order_acquire))
        return;

    if (! storage.capture())
    {
        owner.store (std::thread::id(), std::memory_order_release);
        return;
    }

    installedSnapshot.store (&storage, std::memory_order_relaxed);
    installed = true;
}

ScopedBlockSnapshot::~ScopedBlockSnapshot()
{
    if (! installed)
        return;

    installedSnapshot.store (nullptr, std::memory_order_relaxed);
    owner.store (std::thread::id(), std::memory_order_release);
}

const BlockSnapshot* snapshotForThisThread() noexcept
{
    if (owner.load (std::memory_order_acquire) != std::this_thread::get_id())
        return nullptr;
    return installedSnapshot.load (std::memory_order_relaxed);
}
} // namespace zr::env
