#pragma once

#include "shared/settings/Tuning.h"

#include <juce_core/juce_core.h>

#include <cstddef>

// The texts under the editor's knobs, which are also the host parameters'
// texts: what the rack makes of each position.
namespace zr::mapping
{
// "12 kHz", "2.5 kHz", "420 Hz", "70.0 Hz". The sign is dropped.
juce::String formatHz (float hz);

// "+0.0 dB", "-6.5 dB".
juce::String formatDb (float db);

// The Input and Output knobs: the slider value is already in dB.
juce::String formatGainValue (double db);

// The quantity the rack derives from macro `index` at the normalised position
// `position` (clamped to 0..1): a percentage, the width factor or a frequency.
// The tuning sets the Disp. Freq. sweep.
juce::String formatMacroValue (std::size_t index, float position, const settings::DisperserTuning& tuning = {});

// The disperser's centre frequency for a Disp. Freq. position; the sweep's ends
// and curve come from the tuning.
float dispersFrequencyHzForMacro (float position, const settings::DisperserTuning& tuning = {}) noexcept;

// The stereo width factor the WIDE macro gives (1.00 .. 1.10).
float widthFactorForMacro (float position) noexcept;
} // namespace zr::mapping
