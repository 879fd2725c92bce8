#include "debug/TraceFormat.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace zr::debug
{
namespace
{
//==============================================================================
// Number formatting without locale, snprintf or allocation.

constexpr int kMaxDecimals = 15; // 10^15 < 2^53, so every scaled fraction is an exact integer

constexpr double kPowersOfTen[kMaxDecimals + 1] = { 1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15 };

// Writes the decimal digits of n in reverse order; returns the count.
std::size_t reversedDigits (std::uint64_t n, char* out) noexcept
{
    std::size_t count = 0;

    do
    {
        out[count++] = (char) ('0' + n % 10);
        n /= 10;
    } while (n != 0);

    return count;
}

// Reversed digits of an integral double of any size, exact like printf: past
// 64 bits the value is expanded into 32-bit limbs and divided down by 10^9.
std::size_t reversedIntegralDigits (double whole, char* out) noexcept
{
    if (whole < 18446744073709551616.0)
        return reversedDigits ((std::uint64_t) whole, out);

    int exponent = 0;
    const auto mantissa = (std::uint64_t) std::ldexp (std::frexp (whole, &exponent), 53);
    int shift = exponent - 53; // whole == mantissa * 2^shift

    std::uint32_t limbs[34] = { (std::uint32_t) mantissa, (std::uint32_t) (mantissa >> 32) };
    int used = 2;

    while (shift > 0)
    {
        const int step = std::min (shift, 31);
        std::uint64_t carry = 0;

        for (int i = 0; i < used; ++i)
        {
            const auto value = ((std::uint64_t) limbs[i] << step) | carry;
            limbs[i] = (std::uint32_t) value;
            carry = value >> 32;
        }

        if (carry != 0)
            limbs[used++] = (std::uint32_t) carry;

        shift -= step;
    }

    std::size_t count = 0;

    while (used > 0)
    {
        std::uint64_t remainder = 0;

        for (int i = used - 1; i >= 0; --i)
        {
            const auto value = (remainder << 32) | limbs[i];
            limbs[i] = (std::uint32_t) (value / 1000000000u);
            remainder = value % 1000000000u;
        }

        while (used > 0 && limbs[used - 1] == 0)
            --used;

        const auto chunk = reversedDigits (remainder, out + count);
        count += chunk;

        if (used > 0)
            for (auto i = chunk; i < 9; ++i)
                out[count++] = '0';
    }

    return count;
}
} // namespace

//==============================================================================
TraceText& TraceText::raw (const char* text) noexcept
{
    return text != nullptr ? raw (text, std::strlen (text)) : *this;
}

TraceText& TraceText::raw (const char* text, std::size_t count) noexcept
{
    if (overflow || count > kCapacity - length)
    {
        overflow = true;
        return *this;
    }

    std::memcpy (buffer.data() + length, text, count);
    length += count;
    buffer[length] = 0;
    return *this;
}

void TraceText::clear() noexcept
{
    length = 0;
    overflow = false;
    buffer[0] = 0;
}

TraceText& TraceText::integer (long long value) noexcept
{
    char reversed[24];
    auto count = reversedDigits (value < 0 ? 0 - (unsigned long long) value : (unsigned long long) value, reversed);

    if (value < 0)
        reversed[count++] = '-';

    std::reverse (reversed, reversed + count);
    return raw (reversed, count);
}

// printf "%.*f" digits for any finite double with 0..15 decimals, rounded half
// to even on the exact binary value. The fraction is split off exactly and
// scaled; fma recovers the rounding error of the scaling, which settles the
// values whose scaled product lands exactly on a half. Decimals outside 0..15
// mark the text as overflowed rather than print something inexact. With no
// decimals this is "%.0f", whereas juce::String (v, 0) switches to "%g".
TraceText& TraceText::fixed (double value, int decimals) noexcept
{
    if (std::isnan (value))
        return raw ("nan");

    if (std::isinf (value))
        return raw (value < 0 ? "-inf" : "inf");

    if (decimals < 0 || decimals > kMaxDecimals)
    {
        jassertfalse;
        overflow = true;
        return *this;
    }

    const auto magnitude = std::abs (value);
    auto whole = std::floor (magnitude);
    const auto fraction = magnitude - whole; // exact
    const auto scale = kPowersOfTen[decimals];
    const auto product = fraction * scale;
    const auto error = std::fma (fraction, scale, -product); // product + error == fraction * scale exactly
    auto digits = std::floor (product);
    const auto rest = product - digits; // exact

    // On an exact tie the last printed digit decides: the integer's with no decimals.
    const bool lastDigitOdd = std::fmod (decimals == 0 ? whole : digits, 2.0) != 0.0;

    if (rest > 0.5 || (rest == 0.5 && (error > 0.0 || (error == 0.0 && lastDigitOdd))))
        digits += 1.0;

    if (digits >= scale)
    {
        digits = 0.0;
        whole += 1.0; // exact: a non-zero fraction means whole < 2^52
    }

    char text[kMaxDecimals + 330];
    std::size_t count = 0;

    if (std::signbit (value))
        text[count++] = '-';

    const auto integerDigits = reversedIntegralDigits (whole, text + count);
    std::reverse (text + count, text + count + integerDigits);
    count += integerDigits;

    if (decimals > 0)
    {
        text[count++] = '.';
        char reversed[24];
        const auto fractionDigits = reversedDigits ((std::uint64_t) digits, reversed);

        for (auto i = fractionDigits; i < (std::size_t) decimals; ++i)
            text[count++] = '0';

        for (auto i = fractionDigits; i > 0; --i)
            text[count++] = reversed[i - 1];
    }

    return raw (text, count);
}

//==============================================================================
namespace traceline
{
std::int64_t nowMs() noexcept
{
    using namespace std::chrono;
    return duration_cast<microseconds> (system_clock::now().time_since_epoch()).count() / 1000;
}

void append (std::string& out, const char* tag, const char* location, const char* message,
             const char* data, std::size_t dataLength, std::int64_t timestampMs)
{
    out += "{\"sessionId\":\"zr-zunk\",\"hypothesisId\":\"";
    out += tag;
    out += "\",\"location\":\"";
    out += location;
    out += "\",\"message\":\"";
    out += message;
    out += "\",\"data\":";
    out.append (data, dataLength);
    out += ",\"timestamp\":";
    out += std::to_string (timestampMs);
    out += "}\r\n";
}

std::string build (const char* tag, const char* location, const char* message,
                   const juce::String& data, std::int64_t timestampMs)
{
    std::string line;
    append (line, tag, location, message, data.toRawUTF8(), data.getNumBytesAsUTF8(), timestampMs);
    return line;
}

juce::String escapePath (const juce::String& path)
{
    return path.replaceCharacter ('\\', '/').replaceCharacter ('"', '\'');
}
} // namespace traceline
} // namespace zr::debug
