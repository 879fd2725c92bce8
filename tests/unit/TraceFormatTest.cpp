// The trace's text: numbers written without locale or allocation exactly as
// printf writes them, and the layout of a log line.

#include "debug/ParityTrace.h"
#include "debug/TraceFormat.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace
{
using zr::debug::ParityTrace;
using zr::debug::TraceText;

//==============================================================================
TEST (ParityTraceFormat, LineMatchesTheDocumentedExample)
{
    // The data argument goes into the line as it stands, without quotes or escaping, so callers
    // must pass finished JSON. The labels before it are put in quotes.
    const auto line = ParityTrace::formatLine ("H5", "PluginProcessor::processBlock", "audio_heartbeat",
                                               "{\"logPath\":\"/Users/me/Documents/ZRZunkRack/parity_trace.ndjson\"}",
                                               1765465200123);

    EXPECT_EQ (line, "{\"sessionId\":\"zr-zunk\",\"hypothesisId\":\"H5\",\"location\":\"PluginProcessor::processBlock\","
                     "\"message\":\"audio_heartbeat\",\"data\":{\"logPath\":\"/Users/me/Documents/ZRZunkRack/parity_trace.ndjson\"},"
                     "\"timestamp\":1765465200123}\r\n");

    EXPECT_TRUE (ParityTrace::formatLine ("H1", "a", "b", "[]", -5).endsWith (",\"timestamp\":-5}\r\n"));
}

TEST (ParityTraceFormat, EscapeJsonPathOnlyReplacesBackslashesAndQuotes)
{
    // Backslashes become forward slashes and double quotes become apostrophes, so neither can end
    // or escape the JSON string that holds the path. The third row holds a real tab, which passes
    // through.
    const struct { const char* in; const char* out; } cases[] = {
        { "C:\\Users\\me\\Documents\\x.ndjson", "C:/Users/me/Documents/x.ndjson" },
        { "/tmp/\"quoted\"/x", "/tmp/'quoted'/x" },
        { "/tmp/tab\there/{}&<>", "/tmp/tab\there/{}&<>" },
        { "", "" },
    };

    for (auto& c : cases)
        EXPECT_EQ (ParityTrace::escapeJsonPath (c.in), c.out) << c.in;
}

//==============================================================================
std::string fixedText (double value, int decimals)
{
    TraceText text;
    text.fixed (value, decimals);
    // Non-fatal, because ASSERT can't be used in a function that returns a value; the caller's
    // comparison still runs.
    EXPECT_FALSE (text.overflowed());
    return { text.data(), text.size() };
}

TEST (TraceTextTest, FixedRoundsLikeJuceString)
{
    // 0.0078125 is 2^-7 and has seven decimals, so at six it lies exactly between 0.007812 and
    // 0.007813 and the even last digit wins.
    const struct { double value; int decimals; const char* expected; } cases[] = {
        { 0.787401557f, 6, "0.787402" },
        { 0.78740156f, 6, "0.787402" },
        { 0.0, 6, "0.000000" },
        { 0.0078125, 6, "0.007812" },   // exact half: to even
        { 0.0234375, 6, "0.023438" },   // exact half: to even, upwards
        { -0.25, 6, "-0.250000" },
        { -24.0, 6, "-24.000000" },
        { -1e-7, 6, "-0.000000" },      // the sign survives rounding to zero
        { 0.9999996, 6, "1.000000" },   // carry into the integer part
        { 44100.0, 1, "44100.0" },
        { 48000.0, 1, "48000.0" },
        { 1.005, 2, "1.00" },           // 1.005 is stored just below the half
    };

    for (auto& c : cases)
    {
        EXPECT_EQ (fixedText (c.value, c.decimals), c.expected) << c.value;
        EXPECT_EQ (juce::String (c.value, c.decimals), c.expected) << c.value;
    }
}

TEST (TraceTextTest, FixedMatchesPrintfAcrossMagnitudesAndDecimals)
{
    // A fixed seed gives the same values on each run with the same standard library, so a failure
    // can be repeated.
    std::mt19937_64 random (20240611);
    std::uniform_real_distribution<double> mantissa (-1.0, 1.0);
    std::uniform_int_distribution<int> exponent (-12, 70), decimals (0, 15);
    char expected[512];

    for (int i = 0; i < 20000; ++i)
    {
        auto value = std::ldexp (mantissa (random), exponent (random));

        // The remaining third stay full doubles. The halves are odd multiples of 1/128, which end
        // in a 5 at the seventh decimal, so they are exact ties when six decimals are drawn,
        // unless the value is too large to hold the added 1/128.
        if (i % 3 == 0)
            value = (double) (float) value;      // what the mapping passes
        else if (i % 3 == 1)
            value = std::round (value * 64.0) / 64.0 + 1.0 / 128.0; // lots of exact halves

        const int d = decimals (random);
        std::snprintf (expected, sizeof (expected), "%.*f", d, value);
        ASSERT_EQ (fixedText (value, d), expected) << "value " << value << " decimals " << d;
    }

    // 1.0e19 is above the signed 64-bit range, 18446744073709551616 is 2^64 and the last is the
    // largest finite double. That one takes 309 digits, a point and three decimals, 313
    // characters, so the buffer has room.
    for (const double huge : { 1.0e19, 18446744073709551616.0, -1.0e300, 1.7976931348623157e308 })
    {
        std::snprintf (expected, sizeof (expected), "%.*f", 3, huge);
        EXPECT_EQ (fixedText (huge, 3), expected);
    }
}

TEST (TraceTextTest, IntegersSpecialValuesAndOverflow)
{
    TraceText text;
    // LLONG_MIN has no positive counterpart in long long, so its sign can't be dropped by plain
    // negation. NaN and the infinities come out as bare words, with no decimals.
    text.raw ("[").integer (0).raw (",").integer (-42).raw (",").integer (LLONG_MAX).raw (",").integer (LLONG_MIN)
        .raw (",").fixed (std::nan (""), 6).raw (",").fixed (HUGE_VAL, 6).raw (",").fixed (-HUGE_VAL, 1).raw ("]");
    EXPECT_STREQ (text.data(), "[0,-42,9223372036854775807,-9223372036854775808,nan,inf,-inf]");

    text.clear();
    const std::string full (TraceText::kCapacity, 'x');
    text.raw (full.c_str());
    EXPECT_FALSE (text.overflowed());
    EXPECT_EQ (text.size(), TraceText::kCapacity);

    text.raw ("y");
    EXPECT_TRUE (text.overflowed());
    // The refused character leaves the size where it was, and clear resets the flag as well as the
    // text.
    EXPECT_EQ (text.size(), TraceText::kCapacity);

    text.clear();
    EXPECT_FALSE (text.overflowed());
    EXPECT_STREQ (text.raw ("ok").data(), "ok");
}

TEST (ParityTraceFormat, DataIsCopiedToItsLengthAndAppendedLinesFollowEachOther)
{
    // The queue hands over data that is not NUL-terminated at its length.
    const char data[] = "{\"a\":1}{\"b\":2}";
    std::string out;
    // The length 7 covers {"a":1} alone; reading on to the terminator would pull the second object
    // into the first line. Append adds to out and keeps what is there.
    zr::debug::traceline::append (out, "H1", "L", "m1", data, 7, 1);
    zr::debug::traceline::append (out, "H2", "", "", data + 7, 7, 0);

    EXPECT_EQ (out, "{\"sessionId\":\"zr-zunk\",\"hypothesisId\":\"H1\",\"location\":\"L\",\"message\":\"m1\","
                    "\"data\":{\"a\":1},\"timestamp\":1}\r\n"
                    "{\"sessionId\":\"zr-zunk\",\"hypothesisId\":\"H2\",\"location\":\"\",\"message\":\"\","
                    "\"data\":{\"b\":2},\"timestamp\":0}\r\n");
}
} // namespace
