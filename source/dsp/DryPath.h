#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace zr::dsp
{
class ZRZunkRackGraph;

// Weight of the dry copy in the output for the raw "dry" macro value. The
// curve steps at 0.99, as the rack's own dry/wet does.
float dryWeight (float rawDry) noexcept;

// Mixes the graph's dry copy into the processed block with weight w: delayed
// by the graph's alignment delay (the reported latency) through per-channel
// lines, or directly when there is no delay.
void mixDryPath (ZRZunkRackGraph& graph, juce::AudioBuffer<float>& block, float w) noexcept;

// Feeds the input block into the alignment lines without mixing, for blocks
// whose dry weight is 0: when the dry macro comes up again, the first latency's
// worth of dry signal is the input it belongs to, not audio left over from the
// last time the macro was up (an audible click).
void feedDryPath (ZRZunkRackGraph& graph, const juce::AudioBuffer<float>& input) noexcept;
} // namespace zr::dsp
