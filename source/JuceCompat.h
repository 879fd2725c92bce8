#pragma once

// The few JUCE 8 calls the plug-in uses, mapped onto JUCE 7 where needed.

#include <juce_graphics/juce_graphics.h>

namespace zr::compat
{
// A plain font of the given height (juce::FontOptions on JUCE 8).
inline juce::Font plainFont (float height)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (height));
#else
    return juce::Font (height, juce::Font::plain);
#endif
}
} // namespace zr::compat
