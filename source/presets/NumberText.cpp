/*
 * Reads and writes numbers as text through the standard character conversions, which ignore the
 * locale, so a decimal comma setting cannot change a saved file.
 */
#include "presets/NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace zr::presets
{
std::optional<double> parseNumber (const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();
    const char* first = utf8.c_str();
    const char* last = first + utf8.size();

    // from_chars takes a minus sign but not a plus.
    if (first != last && *first == '+')
        ++first;

    // Refuses a second plus, as in "++1".
    if (first == last || *first == '+')
        return std::nullopt;

    double value = 0.0;
    const auto [end, error] = std::from_chars (first, last, value, std::chars_format::general);

    // Also catches text that is no number at all, since from_chars then stops at the start. "inf"
    // and "nan" do pass, so callers check for finite values.
    if (end != last)
        return std::nullopt;

    if (error == std::errc::result_out_of_range)
    {
        const auto e = std::string_view (first, (std::size_t) (last - first)).find_first_of ("eE");
        // The exponent's sign tells the two cases apart: "1e-999" becomes 0 and "1e999" infinity.
        const bool tiny = e != std::string_view::npos && e + 1 < (std::size_t) (last - first) && first[e + 1] == '-';
        const bool negative = *first == '-';
        const double magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        return negative ? -magnitude : magnitude;
    }

    if (error != std::errc())
        return std::nullopt;

    return value;
}

juce::String floatToText (float value)
{
    char buffer[32];
    const auto [end, error] = std::to_chars (buffer, buffer + sizeof (buffer), value);
    return error == std::errc() ? juce::String (buffer, (std::size_t) (end - buffer)) : juce::String ("0");
}
} // namespace zr::presets
