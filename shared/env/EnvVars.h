#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

// Tuning overrides from ZR_ZUNK_* environment variables. They are read at the
// moment of use, so a changed environment takes effect at the next prepare,
// mapping pass or block. Reading neither locks nor allocates.
//
// A block reads about a hundred of them, and each getenv walks the whole
// environment. So the audio thread takes one look at the environment when a
// block starts (ScopedBlockSnapshot) and, for the rest of that block, looks
// names up among the few ZR_ZUNK_ entries only: the same answers getenv would
// give at the block's start. Every other thread, and any block the snapshot
// cannot serve, reads through getenv.
namespace zr::env
{
// The ZR_ZUNK_ entries of the environment at one moment.
class BlockSnapshot
{
public:
    // Walks the environment once. Returns false when it cannot serve lookups
    // (no access to the environment here, or more entries than it holds).
    bool capture() noexcept;

    // The value getenv (name) gave at capture (names outside ZR_ZUNK_ are
    // passed on to getenv).
    const char* find (const char* name) const noexcept;

    // A hash of the ZR_ZUNK_ entries' text at capture: equal fingerprints mean
    // every read in the block gives what it gave in the block before.
    std::uint64_t fingerprint() const noexcept { return hash; }

private:
    static constexpr std::size_t kCapacity = 256;
    const char* entries[kCapacity] {};
    std::size_t count = 0;
    std::uint64_t hash = 0;
};

// While one exists on a thread, that thread's ZR_ZUNK_ reads come from its
// snapshot, captured on construction. One thread at a time: a second thread
// (another plug-in instance's audio thread) keeps using getenv meanwhile.
class ScopedBlockSnapshot
{
public:
    explicit ScopedBlockSnapshot (BlockSnapshot& storage) noexcept;
    ~ScopedBlockSnapshot();

    ScopedBlockSnapshot (const ScopedBlockSnapshot&) = delete;
    ScopedBlockSnapshot& operator= (const ScopedBlockSnapshot&) = delete;

private:
    bool installed = false;
};

// The snapshot serving this thread, or nullptr.
const BlockSnapshot* snapshotForThisThread() noexcept;

// The fingerprint of this thread's snapshot; nullopt without one (reads then
// go to getenv and may change at any moment).
inline std::optional<std::uint64_t> snapshotFingerprint() noexcept
{
    if (const auto* snapshot = snapshotForThisThread())
        return snapshot->fingerprint();
    return std::nullopt;
}

// The process's own environment, never a block's snapshot: for the threads
// and programs around the audio path (the trace's writer, the tools).
inline const char* fromProcess (const char* name) noexcept
{
    return std::getenv (name);
}

inline const char* raw (const char* name) noexcept
{
    if (const auto* snapshot = snapshotForThisThread())
        return snapshot->find (name);
    return fromProcess (name);
}

inline bool isSet (const char* name) noexcept { return raw (name) != nullptr; }

// Decimal float with atof semantics (unparseable text gives 0); unset gives the
// default. atof also accepts "nan" and "inf" (and overflows to infinity); such a
// value would turn a gain or coefficient into NaN or infinity, so it counts as
// unset.
inline float plainFloat (const char* name, float defaultValue) noexcept
{
    const char* text = raw (name);
    if (text == nullptr)
        return defaultValue;

    const float v = (float) std::atof (text);
    return std::isfinite (v) ? v : defaultValue;
}

// strtof semantics; unset, infinite or NaN gives the default.
inline float guardedFloat (const char* name, float defaultValue) noexcept
{
    const char* text = raw (name);
    if (text == nullptr)
        return defaultValue;

    const float v = std::strtof (text, nullptr);
    return std::isfinite (v) ? v : defaultValue;
}

// atoi semantics; nullopt when unset.
inline std::optional<int> integer (const char* name) noexcept
{
    const char* text = raw (name);
    if (text == nullptr)
        return std::nullopt;
    return std::atoi (text);
}

inline int clampedInteger (const char* name, int defaultValue, int lo, int hi) noexcept
{
    const auto v = integer (name);
    if (! v.has_value())
        return defaultValue;
    return *v < lo ? lo : (*v > hi ? hi : *v);
}

// On when set and its integer value is 1 or more.
inline bool switchOn (const char* name) noexcept
{
    const auto v = integer (name);
    return v.has_value() && *v >= 1;
}
} // namespace zr::env
