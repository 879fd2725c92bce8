/*
 * Converts between the editor's zoom factor, its window size and the text a zoom is stored as.
 * Sizes pass through sizeForWidth and zooms through sanitiseZoom, so both keep to their limits.
 */
#include "presets/EditorZoom.h"

#include "presets/NumberText.h"

#include <cmath>

namespace zr::presets
{
WindowSize sizeForWidth (int askedWidth) noexcept
{
    const int width = juce::jlimit (kMinWidth, kMaxWidth, askedWidth);
    // Integer rounding of width × 5 / 12, halves up.
    return { width, (width * 5 + 6) / 12 };
}

WindowSize sizeForZoom (double zoom) noexcept
{
    // A zoom of 1.25 gives 1200 and so a 1200 × 500 window.
    return sizeForWidth ((int) std::lround (kBaseWidth * sanitiseZoom (zoom)));
}

double zoomForWidth (int width) noexcept
{
    // The width is clamped first: 600 counts as 720 and gives 0.75.
    return (double) sizeForWidth (width).width / kBaseWidth;
}

double sanitiseZoom (double zoom) noexcept
{
    const double lowest = kZoomStepsPercent.front() / 100.0;
    const double highest = kZoomStepsPercent.back() / 100.0;
    return std::isfinite (zoom) && zoom >= lowest && zoom <= highest ? zoom : 1.0;
}

double zoomFromText (const juce::String& text)
{
    const auto value = parseNumber (text);
    return value.has_value() ? sanitiseZoom (*value) : 1.0;
}

juce::String zoomToText (double zoom)
{
    return floatToText ((float) sanitiseZoom (zoom));
}
} // namespace zr::presets
