#pragma once

// Number and line formatting of the parity trace: the text of every line, and
// nothing about where it goes. TraceText is used on the audio thread and never
// allocates; the line builders run on the trace's writer thread.

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zr::debug
{
// Fixed-capacity JSON text builder. Never allocates, so the audio thread can
// format trace data with it. Numbers are written in the "C" locale whatever
// the process locale is.
class TraceText
{
public:
    static constexpr std::size_t kCapacity = 2048;

    void clear() noexcept;

    TraceText& raw (const char* text) noexcept;
    TraceText& raw (const char* text, std::size_t length) noexcept;
    // Fixed notation with exactly `decimals` digits after the point, rounded
    // like juce::String (double, decimals) (0.787401557 with 6 -> "0.787402").
    TraceText& fixed (double value, int decimals) noexcept;
    TraceText& integer (long long value) noexcept;

    const char* data() const noexcept { return buffer.data(); }
    std::size_t size() const noexcept { return length; }
    // True when something did not fit; such text is never written.
    bool overflowed() const noexcept { return overflow; }

private:
    std::array<char, kCapacity + 1> buffer {};
    std::size_t length = 0;
    bool overflow = false;
};

namespace traceline
{
// Milliseconds since the epoch, the "timestamp" of a line. No allocation.
std::int64_t nowMs() noexcept;

// Appends one complete log line including the trailing "\r\n":
// {"sessionId":"zr-zunk","hypothesisId":TAG,"location":..,"message":..,"data":DATA,"timestamp":MS}
// `data` is copied as it is (it is already JSON).
void append (std::string& out, const char* tag, const char* location, const char* message,
             const char* data, std::size_t dataLength, std::int64_t timestampMs);

std::string build (const char* tag, const char* location, const char* message,
                   const juce::String& data, std::int64_t timestampMs);

// Backslash -> '/', double quote -> '\''; nothing else changes.
juce::String escapePath (const juce::String& path);
} // namespace traceline
} // namespace zr::debug
