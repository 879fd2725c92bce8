#include "mapping/MacroTextParsing.h"

#include "mapping/MacroDisplay.h"
#include "mapping/MacroSpecs.h"
#include "mapping/ShifterCurves.h"

#include <cmath>
#include <limits>
#include <vector>

namespace zr::mapping
{
namespace
{
enum class Unit
{
    percent,
    factor,
    hertz,
    decibels
};

Unit unitOf (std::size_t index) noexcept
{
    switch (index)
    {
        case kWide:
            return Unit::factor;

        case kDispersFreq:
        case kShift:
        case kShiftXFreq:
            return Unit::hertz;

        default:
            return Unit::percent;
    }
}

const juce::String timesSign (juce::CharPointer_UTF8 ("\xc3\x97"));
const juce::String minusSign (juce::CharPointer_UTF8 ("\xe2\x88\x92"));

// The multiplier a unit suffix stands for, or nothing when the suffix does not
// belong to the unit. No suffix is the knob's own unit.
std::optional<double> suffixScale (const juce::String& suffix, Unit unit)
{
    if (suffix.isEmpty())
        return 1.0;

    switch (unit)
    {
        case Unit::percent:
            return suffix == "%" ? std::optional<double> (1.0) : std::nullopt;

        case Unit::factor:
            return suffix.equalsIgnoreCase ("x") || suffix == timesSign ? std::optional<double> (1.0) : std::nullopt;

        case Unit::hertz:
            if (suffix.equalsIgnoreCase ("hz"))
                return 1.0;

            if (suffix.equalsIgnoreCase ("khz") || suffix.equalsIgnoreCase ("k"))
                return 1000.0;

            return std::nullopt;

        case Unit::decibels:
            return suffix.equalsIgnoreCase ("db") ? std::optional<double> (1.0) : std::nullopt;
    }

    return std::nullopt;
}

std::optional<double> readNumber (const juce::String& text, Unit unit)
{
    auto rest = text.trim();
    double sign = 1.0;

    if (rest.startsWithChar ('+'))
    {
        rest = rest.substring (1);
    }
    else if (rest.startsWithChar ('-') || rest.startsWith (minusSign))
    {
        sign = -1.0;
        rest = rest.substring (rest.startsWithChar ('-') ? 1 : minusSign.length());
    }

    // Digits with at most one decimal point (or comma), and at least one digit.
    int end = 0, digits = 0;
    bool point = false;

    for (; end < rest.length(); ++end)
    {
        const auto c = rest[end];

        if (c >= '0' && c <= '9')
            ++digits;
        else if ((c == '.' || c == ',') && ! point)
            point = true;
        else
            break;
    }

    if (digits == 0)
        return std::nullopt;

    const auto scale = suffixScale (rest.substring (end).trim(), unit);

    if (! scale.has_value())
        return std::nullopt;

    // getDoubleValue reads a point whatever the locale.
    const double value = sign * rest.substring (0, end).replaceCharacter (',', '.').getDoubleValue() * *scale;
    return std::isfinite (value) ? std::optional<double> (value) : std::nullopt;
}

// Two ways of writing the same text compare equal: "10.0kHz", "10.0 kHz".
juce::String textForm (const juce::String& text)
{
    return text.removeCharacters (" \t").replace (timesSign, "x").toLowerCase();
}

// The number macro `index` shows at `position`, read from its own text.
double shownValue (std::size_t index, float position, const settings::DisperserTuning& tuning)
{
    const auto value = readNumber (formatMacroValue (index, position, tuning), unitOf (index));
    return value.has_value() ? *value : std::numeric_limits<double>::quiet_NaN();
}

// Positions where the shown curve turns; between two of them it never does.
std::vector<float> monotonicPieces (std::size_t index, const settings::DisperserTuning& tuning)
{
    if (index == kShift)
    {
        std::vector<float> ends (VorazParamConfig::kShiftDownMacroNorms.begin(),
                                 VorazParamConfig::kShiftDownMacroNorms.end());
        ends.push_back (1.0f);
        return ends;
    }

    return { 0.0f, 1.0f };
}

// The first position in [lo, hi] where the non-decreasing `holds` becomes true,
// given that it is false at lo and true at hi: bisection down to neighbouring
// floats.
template <typename Predicate>
float firstWhere (Predicate&& holds, float lo, float hi)
{
    for (int step = 0; step < 200; ++step)
    {
        const float mid = lo + 0.5f * (hi - lo);

        if (mid <= lo || mid >= hi)
            break;

        if (holds (mid))
            hi = mid;
        else
            lo = mid;
    }

    return hi;
}

template <typename Predicate>
float lastWhere (Predicate&& holds, float lo, float hi)
{
    for (int step = 0; step < 200; ++step)
    {
        const float mid = lo + 0.5f * (hi - lo);

        if (mid <= lo || mid >= hi)
            break;

        if (holds (mid))
            lo = mid;
        else
            hi = mid;
    }

    return lo;
}

// A stretch of positions that all show the same number.
struct Stretch
{
    float lo, hi;
    double miss; // how far the shown number is from the typed one
};

// The stretches of one monotonic piece [a, b] nearest to `target`: the one
// showing it exactly, or the ones just below and just above it.
void collectStretches (std::size_t index, float a, float b, double target, const settings::DisperserTuning& tuning,
                       std::vector<Stretch>& out)
{
    const double atA = shownValue (index, a, tuning), atB = shownValue (index, b, tuning);

    if (! (std::isfinite (atA) && std::isfinite (atB)))
        return;

    if (atA == atB)
    {
        out.push_back ({ a, b, std::abs (atA - target) });
        return;
    }

    // Along the piece, direction * shown value never decreases.
    const double direction = atB > atA ? 1.0 : -1.0;
    auto key = [&] (float p) { return direction * shownValue (index, p, tuning); };
    const double goal = direction * target;

    // The first position whose key reaches `level`, and the last not above it.
    auto firstReaching = [&] (double level, float lo, float hi) -> std::optional<float>
    {
        if (key (lo) >= level)
            return lo;
        if (key (hi) < level)
            return std::nullopt;
        return firstWhere ([&] (float p) { return key (p) >= level; }, lo, hi);
    };
    auto lastNotAbove = [&] (double level, float lo, float hi) -> std::optional<float>
    {
        if (key (hi) <= level)
            return hi;
        if (key (lo) > level)
            return std::nullopt;
        return lastWhere ([&] (float p) { return key (p) <= level; }, lo, hi);
    };

    const auto from = firstReaching (goal, a, b);
    const auto to = lastNotAbove (goal, a, b);

    if (from.has_value() && to.has_value() && *from <= *to)
    {
        out.push_back ({ *from, *to, 0.0 });
        return;
    }

    if (to.has_value()) // the stretch just below the typed number
    {
        const double level = key (*to);
        out.push_back ({ firstReaching (level, a, *to).value_or (*to), *to, std::abs (direction * level - target) });
    }

    if (from.has_value()) // and the one just above it
    {
        const double level = key (*from);
        out.push_back ({ *from, lastNotAbove (level, *from, b).value_or (*from), std::abs (direction * level - target) });
    }
}

// The unit as written after the number: "khz" for "1.5 kHz" and "1.5k".
juce::String unitForm (const juce::String& text)
{
    const auto form = textForm (text);
    const auto unit = form.substring (form.lastIndexOfAnyOf ("0123456789") + 1);
    return unit == "k" ? juce::String ("khz") : unit;
}

// One number can have two texts side by side ("10.0 kHz" just below 10 kHz,
// "10 kHz" from there on; "1000 Hz" and "1.0 kHz"): keep the part written as
// the user wrote it, or failing that, the part in the unit the user wrote.
Stretch keepTypedForm (std::size_t index, Stretch s, const juce::String& typed, const settings::DisperserTuning& tuning)
{
    const auto loText = formatMacroValue (index, s.lo, tuning), hiText = formatMacroValue (index, s.hi, tuning);

    if (loText == hiText)
        return s;

    auto takesLo = [&] (auto&& form) { return form (typed) == form (loText) && form (typed) != form (hiText); };
    auto takesHi = [&] (auto&& form) { return form (typed) == form (hiText) && form (typed) != form (loText); };
    auto showsLoText = [&] (float p) { return formatMacroValue (index, p, tuning) == loText; };

    for (auto* form : { &textForm, &unitForm })
    {
        if (takesHi (*form))
        {
            s.lo = firstWhere ([&] (float p) { return ! showsLoText (p); }, s.lo, s.hi);
            break;
        }

        if (takesLo (*form))
        {
            s.hi = lastWhere (showsLoText, s.lo, s.hi);
            break;
        }
    }

    return s;
}
} // namespace

std::optional<double> readMacroText (std::size_t index, const juce::String& text)
{
    return readNumber (text, unitOf (index));
}

std::optional<double> readDbText (const juce::String& text)
{
    return readNumber (text, Unit::decibels);
}

float macroPositionForText (std::size_t index, const juce::String& text, float current,
                            const settings::DisperserTuning& tuning)
{
    const auto target = readMacroText (index, text);

    if (! target.has_value())
        return current;

    const auto ends = monotonicPieces (index, tuning);
    std::vector<Stretch> stretches;

    for (std::size_t i = 0; i + 1 < ends.size(); ++i)
        collectStretches (index, ends[i], ends[i + 1], *target, tuning, stretches);

    if (stretches.empty())
        return current;

    double nearestMiss = stretches.front().miss;

    for (const auto& s : stretches)
        nearestMiss = std::min (nearestMiss, s.miss);

    const float from = std::isfinite (current) ? current : 0.0f;
    float best = from;
    float bestMove = std::numeric_limits<float>::infinity();

    for (auto s : stretches)
    {
        if (s.miss > nearestMiss + 1.0e-9 * (1.0 + std::abs (*target)))
            continue;

        s = keepTypedForm (index, s, text, tuning);
        const float p = juce::jlimit (s.lo, s.hi, from);

        if (std::abs (p - from) < bestMove)
        {
            bestMove = std::abs (p - from);
            best = p;
        }
    }

    return best;
}
} // namespace zr::mapping
