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

// The largest magnitude the chain takes in: +60 dBFS, 36 dB above a
// full-scale signal at the highest input gain (+24 dB), so no real signal
// ever reaches it. A larger sample, finite but near the top of the float
// range, would not overflow at once: it would settle in the long recursive
// states (the reverb's combs hold it for seconds, and keep it while the
// reverb is gated off) and overflow later, in a downstream gain or a squared
// level, silencing sane audio long after it arrived. Held to this headroom,
// every state stays many orders of magnitude below overflow at any setting.
constexpr float kInputHeadroom = 1024.0f;

// The guard at the chain's entry: every NaN and infinity becomes 0, every
// finite sample beyond kInputHeadroom is pulled to it (keeping its sign);
// everything else keeps its bits. The common block costs one test per
// channel; only a channel that fails is rewritten. Returns true when
// something was changed.
bool guardInput (juce::AudioBuffer<float>& buffer) noexcept;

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
