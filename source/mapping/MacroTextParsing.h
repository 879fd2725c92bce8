#pragma once

#include "shared/settings/Tuning.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

// Reading back what a user types into a host's parameter field: the texts of
// MacroDisplay, with or without a space before the unit, and a bare number in
// the knob's own unit.
namespace zr::mapping
{
// The number a macro text stands for, in the knob's unit: 62 for "62 %" or
// "62", 1.05 for "1.05x" or "1.05×", 1500 for "1.5 kHz", "1500 Hz" or "1500",
// -35 for "-35 Hz". Nothing when the text is not a number in that unit.
std::optional<double> readMacroText (std::size_t index, const juce::String& text);

// Decibels from "+3 dB", "-6.5dB" or "3"; nothing when the text is not one.
std::optional<double> readDbText (const juce::String& text);

// The position (0..1) of macro `index` for a typed text. Positions are
// searched on the displayed curve itself (formatMacroValue), so the answer
// always shows the text it was asked for when that text can be shown at all:
// - of the positions that show the typed number (or, when none does, the
//   shown value nearest to it), the one nearest to `current` wins, so a dead
//   band, a floor or a rounding step moves the knob as little as possible and
//   the text the knob shows now leaves it where it is;
// - text that is not a number in the knob's unit gives `current` back.
// The tuning sets the Disp. Freq. sweep the texts show.
float macroPositionForText (std::size_t index, const juce::String& text, float current,
                            const settings::DisperserTuning& tuning = {});
} // namespace zr::mapping
