#pragma once

#include <cmath>

namespace shared::dsp
{
// Decibels to a linear gain factor: 10^(dB/20) in single precision, and 0 at
// or below -100 dB. The same arithmetic as juce::Decibels::decibelsToGain for
// floats, so results are bit-identical wherever either is used.
inline float decibelsToGain (float dB) noexcept
{
    return dB > -100.0f ? std::pow (10.0f, dB * 0.05f) : 0.0f;
}
} // namespace shared::dsp
