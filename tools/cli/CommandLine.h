#pragma once

// Command-line options for the project's tools (zunkhost, the soak tool): one
// option parser and one strict number reader, so every tool reads its command
// line the same way. Plain C++ only, so that any executable can link it
// whatever JUCE configuration it carries.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zr::cli
{
// What went wrong with an argument, or nothing when all is well.
using Problem = std::optional<std::string>;

// The whole text, spaces around it aside, must be one finite decimal number
// (strtod syntax); `allowedUnit` may follow it in any case ("12 dB", "3s").
// Leaves `result` alone on failure.
bool parseNumber (const std::string& text, double& result, const std::string& allowedUnit = {});

// A number (no unit) that is whole and within minimum..maximum.
bool parseWholeNumber (const std::string& text, double minimum, double maximum, double& result);

// Reads "--name VALUE", "--name=VALUE" and "--flag" arguments, in order, and
// hands each to what was registered for it. The first problem stops parsing:
// an argument that is not an option, an unknown option, a flag given a value,
// an option without a value or with a blank one, or whatever a handler
// rejects.
class OptionParser
{
public:
    // Checks and stores a value; returns the problem with it, if any.
    using ValueHandler = std::function<Problem (const std::string& value)>;

    OptionParser& flag (const std::string& name, std::function<void()> onSeen);
    OptionParser& option (const std::string& name, ValueHandler onValue);
    // Another spelling of a registered flag or option, such as "-h" for "--help".
    OptionParser& alias (const std::string& spelling, const std::string& name);

    Problem parse (const std::vector<std::string>& args) const;

private:
    struct Entry
    {
        std::string name;
        bool takesValue = false;
        std::function<void()> onSeen;
        ValueHandler onValue;
    };

    const Entry* find (const std::string& name) const;

    std::vector<Entry> entries;
    std::vector<std::pair<std::string, std::string>> aliases;
};
} // namespace zr::cli
