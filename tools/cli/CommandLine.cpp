/*
 * Turns argument text into numbers and handler calls, reporting failure through return values.
 * Registration fills two lists, and parse() then walks the arguments once, rewriting aliases
 * before it looks up the option. Flags and options must therefore be registered before parse() is
 * called, while the number readers stand alone for handlers to use.
 */
#include "cli/CommandLine.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace zr::cli
{
namespace
{
bool isSpace (char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string trimmed (const std::string& text)
{
    std::size_t start = 0, end = text.size();

    while (start < end && isSpace (text[start]))
        ++start;

    while (end > start && isSpace (text[end - 1]))
        --end;

    return text.substr (start, end - start);
}

bool endsWithIgnoringCase (const std::string& text, const std::string& suffix)
{
    if (suffix.size() > text.size())
        return false;

    const auto offset = text.size() - suffix.size();

    // The casts matter: std::tolower is undefined for negative values other than EOF, which a
    // plain char above 127 can be.
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower ((unsigned char) text[offset + i]) != std::tolower ((unsigned char) suffix[i]))
            return false;

    return true;
}
} // namespace

bool parseNumber (const std::string& text, double& result, const std::string& allowedUnit)
{
    auto number = trimmed (text);

    // "12 dB" with unit "dB" becomes "12 " and then "12". The unit is optional, and a unit alone
    // leaves an empty string, refused below.
    if (! allowedUnit.empty() && endsWithIgnoringCase (number, allowedUnit))
        number = trimmed (number.substr (0, number.size() - allowedUnit.size()));

    if (number.empty())
        return false;

    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so a stale ERANGE would reject a
    // good number.
    errno = 0;
    const auto value = std::strtod (number.c_str(), &end);

    // Refuses text with no number, leftovers as in "12x", and out-of-range values such as "1e999".
    // strtod also reads "inf" and "nan", hence the isfinite test.
    if (end == number.c_str() || *end != 0 || errno == ERANGE || ! std::isfinite (value))
        return false;

    result = value;
    return true;
}

bool parseWholeNumber (const std::string& text, double minimum, double maximum, double& result)
{
    double value = 0.0;

    // Wholeness is judged by value, not spelling, so "1e3" and "5.0" pass. Both limits are
    // inclusive.
    if (! parseNumber (text, value) || value != std::floor (value) || value < minimum || value > maximum)
        return false;

    result = value;
    return true;
}

//==============================================================================
OptionParser& OptionParser::flag (const std::string& name, std::function<void()> onSeen)
{
    entries.push_back ({ name, false, std::move (onSeen), {} });
    return *this;
}

OptionParser& OptionParser::option (const std::string& name, ValueHandler onValue)
{
    entries.push_back ({ name, true, {}, std::move (onValue) });
    return *this;
}

OptionParser& OptionParser::alias (const std::string& spelling, const std::string& name)
{
    aliases.emplace_back (spelling, name);
    return *this;
}

const OptionParser::Entry* OptionParser::find (const std::string& name) const
{
    for (auto& entry : entries)
        if (entry.name == name)
            return &entry;

    return nullptr;
}

// Handlers run as their arguments are reached, so those before a problem have already taken effect
// when it is returned.
Problem OptionParser::parse (const std::vector<std::string>& args) const
{
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        auto arg = args[i];

        // Must come before the "--" test, which would refuse "-h". Only a whole argument matches,
        // so "-h=1" is not rewritten.
        for (auto& [spelling, name] : aliases)
            if (arg == spelling)
                arg = name;

        if (arg.compare (0, 2, "--") != 0)
            return "unexpected argument '" + arg + "' (see --help)";

        const auto equals = arg.find ('=');
        const auto name = arg.substr (0, equals);
        const auto* entry = find (name);

        if (entry == nullptr)
            return "unknown option '" + name + "' (see --help)";

        if (! entry->takesValue)
        {
            if (equals != std::string::npos)
                return "option " + name + " takes no value";

            entry->onSeen();
            continue;
        }

        std::string value;

        // Only the first '=' splits, so "--name=a=b" yields "a=b". Otherwise ++i consumes the next
        // argument, whatever it looks like.
        if (equals != std::string::npos)
            value = arg.substr (equals + 1);
        else if (i + 1 < args.size())
            value = args[++i];
        else
            return "option " + name + " needs a value (see --help)";

        // Trimming serves this test only; the handler receives the value with its spaces.
        if (trimmed (value).empty())
            return "option " + name + " needs a non-empty value";

        if (auto problem = entry->onValue (value))
            return problem;
    }

    return std::nullopt;
}
} // namespace zr::cli
