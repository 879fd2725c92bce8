#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace zr::presets
{
// The number a whole text spells (spaces around it allowed, a leading plus
// sign too), read locale-free; nothing when any of it is not part of one
// decimal number. An exponent out of range gives infinity or 0, never
// undefined behaviour.
std::optional<double> parseNumber (const juce::String& text);

// The shortest text that reads back as the same float.
juce::String floatToText (float value);
} // namespace zr::presets
