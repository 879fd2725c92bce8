#pragma once

#include "shared/dsp/DelayLine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace zr::dsp
{
// Weight of the dry copy in the output for the raw "dry" macro value. The
// curve steps at 0.99, as the rack's own dry/wet does.
float dryWeight (float rawDry) noexcept;

// The latency-aligned dry path around the chain: a copy of each block's
// input, handed back through one alignment line per channel exactly one
// latency later and mixed into the chain's output. It owns its buffers; the
// processor captures before the chain and mixes after it.
class DryPath
{
public:
    // Sizes the copy and the lines for `channels` channels, blocks of up to
    // maxBlock samples and a delay of delaySamples (0 mixes the copy
    // directly). Clears the lines. Allocates: call it while preparing.
    void prepare (int channels, int maxBlock, int delaySamples);

    // Before the chain, with the block's dry weight: keeps a copy of the
    // input to mix back in, or at weight 0 only feeds the input through the
    // lines, so that when the dry macro comes up again the first latency's
    // worth of dry signal is the input it belongs to, not audio left over
    // from the last time the macro was up (an audible click).
    void capture (const juce::AudioBuffer<float>& input, float weight) noexcept;

    // After the chain: mixes the captured copy into the block with weight w,
    // delayed through the lines (channels beyond the prepared count reuse
    // them cyclically).
    void mix (juce::AudioBuffer<float>& block, float weight) noexcept;

    // Clears the copy and the lines; keeps sizes and delay. Allocates nothing.
    void reset() noexcept;

    int delaySamples() const noexcept { return delay; }
    const std::vector<shared::dsp::DelayLine>& lines() const noexcept { return alignment; }

private:
    void feed (const juce::AudioBuffer<float>& input) noexcept;

    juce::AudioBuffer<float> copy;
    std::vector<shared::dsp::DelayLine> alignment;
    int delay = 0;
};
} // namespace zr::dsp
