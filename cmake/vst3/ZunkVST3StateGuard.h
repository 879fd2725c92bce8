#pragma once

// Included by the copy of JUCE 8's VST3 wrapper. The VST3 SDK's reader of
// VST2-compatible states (which JUCE 8 tries first on every state a host
// hands back) sizes its buffers from the lengths written in the state before
// it reads a byte of what they announce: a state damaged on disk makes it
// allocate and clear gigabytes, or throw out of a noexcept function (the host
// ends). This walk over the same headers says whether every length and count
// fits in what the stream really holds; a state that does not is refused
// before the SDK's reader sees it.

#include <cstdint>

namespace zunk_vst3
{
namespace state_guard
{
constexpr std::int32_t fourCC (const char (&c)[5]) noexcept
{
    return (std::int32_t) (((std::uint32_t) (unsigned char) c[0] << 24) | ((std::uint32_t) (unsigned char) c[1] << 16)
                           | ((std::uint32_t) (unsigned char) c[2] << 8) | (std::uint32_t) (unsigned char) c[3]);
}

// Reads big-endian words and skips bytes, counting against the stream's end.
class Reader
{
public:
    Reader (Steinberg::IBStream& s, Steinberg::int64 endIn, Steinberg::int64 start) : stream (s), end (endIn), pos (start) {}

    bool word (std::int32_t& out)
    {
        unsigned char b[4] {};
        Steinberg::int32 got = 0;
        if (remaining() < 4 || stream.read (b, 4, &got) != Steinberg::kResultTrue || got != 4)
            return false;
        pos += 4;
        out = (std::int32_t) (((std::uint32_t) b[0] << 24) | ((std::uint32_t) b[1] << 16) | ((std::uint32_t) b[2] << 8) | (std::uint32_t) b[3]);
        return true;
    }

    bool skip (Steinberg::int64 bytes)
    {
        if (bytes < 0 || bytes > remaining())
            return false;
        pos += bytes;
        return stream.seek (pos, Steinberg::IBStream::kIBSeekSet, nullptr) == Steinberg::kResultTrue;
    }

    Steinberg::int64 remaining() const noexcept { return end - pos; }

private:
    Steinberg::IBStream& stream;
    Steinberg::int64 end, pos;
};

// One program of a bank: eight header words and a 28-byte name, then a chunk
// or one float per parameter.
inline bool programFits (Reader& r)
{
    std::int32_t magic = 0, size = 0, fxMagic = 0, version = 0, id = 0, fxVersion = 0, numParams = 0;
    if (! (r.word (magic) && r.word (size) && r.word (fxMagic) && r.word (version) && r.word (id) && r.word (fxVersion)
           && r.word (numParams) && r.skip (28)))
        return false;

    if (fxMagic == fourCC ("FPCh"))
    {
        std::int32_t chunkSize = 0;
        return r.word (chunkSize) && r.skip ((Steinberg::int64) (std::uint32_t) chunkSize);
    }

    return numParams >= 0 && r.skip ((Steinberg::int64) numParams * 4);
}

inline bool walk (Reader& r)
{
    std::int32_t id = 0;
    if (! r.word (id))
        return true; // too short to be one: the SDK's reader says no by itself

    if (id == fourCC ("VstW"))
    {
        std::int32_t size = 0, version = 0, bypass = 0;
        if (! (r.word (size) && r.word (version) && r.word (bypass) && r.word (id)))
            return true;
    }

    std::int32_t bankSize = 0, fxMagic = 0, bankVersion = 0, fxId = 0, fxVersion = 0, numPrograms = 0;
    if (id != fourCC ("CcnK") || ! (r.word (bankSize) && r.word (fxMagic)))
        return true;
    if (fxMagic != fourCC ("FxBk") && fxMagic != fourCC ("FBCh"))
        return true;
    if (! (r.word (bankVersion) && r.word (fxId) && r.word (fxVersion) && r.word (numPrograms)))
        return true;

    if (bankVersion >= 1)
    {
        std::int32_t currentProgram = 0;
        if (! (r.word (currentProgram) && r.skip (124)))
            return false;
    }

    if (fxMagic == fourCC ("FBCh"))
    {
        std::int32_t chunkSize = 0;
        return r.word (chunkSize) && (Steinberg::int64) (std::uint32_t) chunkSize <= r.remaining();
    }

    // A program takes at least 56 bytes: a count the stream cannot hold is
    // damage, and walking it would take as long as the reader's allocation.
    if (numPrograms < 1 || numPrograms > r.remaining() / 56)
        return false;

    for (std::int32_t i = 0; i < numPrograms; ++i)
        if (! programFits (r))
            return false;

    return true;
}
} // namespace state_guard

// True unless the stream holds a VST2-compatible state with a length or count
// that points past its end. Leaves the stream at its start.
inline bool vst2StateFitsItsStream (Steinberg::IBStream& stream)
{
    Steinberg::int64 start = 0, end = 0;
    if (stream.tell (&start) != Steinberg::kResultTrue || stream.seek (0, Steinberg::IBStream::kIBSeekEnd, &end) != Steinberg::kResultTrue
        || stream.seek (start, Steinberg::IBStream::kIBSeekSet, nullptr) != Steinberg::kResultTrue)
        return true; // a stream that cannot tell its length: the SDK's reader copes as before

    state_guard::Reader reader (stream, end, start);
    const bool fits = state_guard::walk (reader);
    stream.seek (start, Steinberg::IBStream::kIBSeekSet, nullptr);
    return fits;
}
} // namespace zunk_vst3
