#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace zr::presets
{
// The window is the 960 × 400 layout scaled as a whole; these are the sizes a
// user or a host may give it.
constexpr int kBaseWidth = 960;
constexpr int kBaseHeight = 400;
constexpr int kMinWidth = 720;
constexpr int kMaxWidth = 1920;

// The steps of the zoom menu, in percent.
constexpr std::array<int, 6> kZoomStepsPercent { 75, 100, 125, 150, 175, 200 };

struct WindowSize
{
    int width = kBaseWidth;
    int height = kBaseHeight;

    bool operator== (const WindowSize& other) const noexcept { return width == other.width && height == other.height; }
};

// The size for a width a host or the user asks for: the width within
// 720..1920, the height following it at 12 : 5 (rounded).
WindowSize sizeForWidth (int askedWidth) noexcept;

// The size of a zoom factor (1 = 960 × 400).
WindowSize sizeForZoom (double zoom) noexcept;

// The zoom factor a window of this width shows the layout at.
double zoomForWidth (int width) noexcept;

// A zoom that is not a finite factor within the steps' range (NaN, 0, a
// negative value, 1e9) is damaged and gives 100 %.
double sanitiseZoom (double zoom) noexcept;

// A zoom read from text (a saved state, the settings file); text that is not
// a number gives 100 % like any other damaged zoom.
double zoomFromText (const juce::String& text);

// The text a zoom is stored as.
juce::String zoomToText (double zoom);
} // namespace zr::presets
