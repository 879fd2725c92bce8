/*
 * Turns normalised macro positions and gains into knob text. formatMacroValue clamps the position,
 * picks a curve by macro index and hands the result to a percentage, factor or frequency
 * formatter. The width, frequency and shift curves come from shared functions, while the dry, buzz
 * and dispers percentages are shaped here. macroPositionForText bisects these texts to find a
 * position, so apart from the turns it lists for kShift, a curve must not reverse direction.
 */
#include "mapping/MacroDisplay.h"

#include "mapping/MacroCurves.h"
#include "mapping/MacroSpecs.h"
#include "mapping/ShifterCurves.h"

#include <cmath>

namespace zr::mapping
{
namespace
{
constexpr float kZunkScale = 0.78740156f; // 100/127

float clamp01 (float v) noexcept
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Nearest integer, ties to even (the default rounding mode).
juce::String integerText (float v)
{
    return juce::String ((juce::int64) std::nearbyint ((double) v));
}

juce::String percentText (float fraction)
{
    return integerText (100.0f * clamp01 (fraction)) + "%";
}

float smoothStep (float u) noexcept
{
    return u * u * (3.0f - 2.0f * u);
}

juce::String signedShiftText (float u)
{
    const float s = shiftHzForMacro (u);

    // Catches shifts that would round towards zero, so the middle of the knob reads a plain zero
    // without a sign.
    if (std::abs (s) < 0.5f)
        return "0 Hz";

    return juce::String (s > 0.0f ? "+" : "-") + formatHz (s);
}
} // namespace

juce::String formatHz (float hz)
{
    const float x = std::abs (hz);

    // The tier is chosen before rounding, so 9999 Hz reads "10.0 kHz" while 10000 Hz reads "10
    // kHz"; the text parser allows for such neighbouring forms.
    if (x >= 10000.0f)
        return integerText (x / 1000.0f) + " kHz";

    if (x >= 1000.0f)
        return juce::String ((double) (x / 1000.0f), 1) + " kHz";

    if (x >= 100.0f)
        return integerText (x) + " Hz";

    return juce::String ((double) x, 1) + " Hz";
}

juce::String formatDb (float db)
{
    // Adding zero turns -0 into +0, so a zero gain never reads "+-0.0 dB".
    db += 0.0f;
    return juce::String (db >= 0.0f ? "+" : "") + juce::String ((double) db, 1) + " dB";
}

juce::String formatGainValue (double db)
{
    return formatDb ((float) db);
}

float dispersFrequencyHzForMacro (float position, const settings::DisperserTuning& tuning) noexcept
{
    return dispersCentreHz (position, tuning);
}

float widthFactorForMacro (float position) noexcept
{
    return widthFactor (position);
}

juce::String formatMacroValue (std::size_t index, float position, const settings::DisperserTuning& tuning)
{
    const float u = clamp01 (position);

    switch (index)
    {
        // Full travel reads 79%, and the default position 100/127 reads 62% (0.7874 x 0.7874).
        case kZunk:
            return percentText (u * kZunkScale);

        case kDry:
        {
            // The dry level's curve bends slightly near the top of the range.
            const bool top = u >= 0.99f;
            const float k = top ? 0.328f : 0.315f;
            const float e = top ? 0.96f : 1.05f;
            const float d = k * std::pow (u, e);
            return percentText (d < 0.0f ? 0.0f : (d > k ? k : d));
        }

        case kWide:
            return juce::String ((double) widthFactorForMacro (u), 2) + juce::String (juce::CharPointer_UTF8 ("\xc3\x97"));

        case kBuzz:
            return percentText (smoothStep (u));

        case kDispers:
            // The exponent below 1 lifts the middle: at 0.5 smoothStep gives 0.5, and 0.5^0.48 is
            // about 0.717, shown as 72%.
            return percentText (std::pow (smoothStep (u), 0.48f));

        case kDispersFreq:
            return formatHz (dispersFrequencyHzForMacro (u, tuning));

        case kShift:
            return signedShiftText (u);

        case kShiftXFreq:
            return formatHz (crossoverHzForMacro (u));

        default:
            return integerText (100.0f * u) + "%";
    }
}
} // namespace zr::mapping
