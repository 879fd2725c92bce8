#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace zr::dsp
{
// True when any of the n samples is a NaN or an infinity. Tests the exponent
// bits with integer arithmetic, so the loop vectorises without relaxed float
// maths and costs about as much as one copy of the block.
bool hasNonFinite (const float* data, int n) noexcept;
bool hasNonFinite (const juce::AudioBuffer<float>& buffer) noexcept;

// Replaces every NaN and infinity in the buffer with 0. The common finite
// block costs one test per channel; only a channel that fails is rewritten.
// Returns true when something was replaced.
bool scrubNonFinite (juce::AudioBuffer<float>& buffer) noexcept;

// Highest design frequency, as a fraction of the sample rate. The
// second-order makers stay stable for any frequency below half the sample
// rate; at or above it their bilinear pre-warp folds over and the poles leave
// the unit circle. One per cent of headroom keeps sin(2 pi f / fs) and
// tan(pi f / fs) well away from their turning points in float arithmetic at
// every rate from 22.05 to 192 kHz.
constexpr float kMaxDesignFraction = 0.49f;
// Lowest design frequency: at 0 Hz the low-pass and shelf makers divide by
// zero.
constexpr float kMinDesignHz = 1.0f;

// The frequency a filter design may use at this sample rate: unchanged in
// kMinDesignHz..kMaxDesignFraction * fs, otherwise pulled to the nearer end
// (a NaN goes to the low end). Designs that land at or above Nyquist (an
// 18 kHz band at 32 kHz, a shelf pushed up by a variable) stay stable.
float clampDesignFrequency (float hz, double sampleRate) noexcept;
} // namespace zr::dsp
