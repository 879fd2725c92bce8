#include "dsp/DryPath.h"

#include "dsp/ZRZunkRackGraph.h"
#include "shared/simd/VectorOps.h"

#include <algorithm>
#include <cmath>

namespace zr::dsp
{
float dryWeight (float rawDry) noexcept
{
    const float d = std::clamp (rawDry, 0.0f, 1.0f);
    const bool top = d >= 0.99f;
    const float s = top ? 0.328f : 0.315f;
    const float e = top ? 0.96f : 1.05f;
    return std::clamp (s * std::pow (d, e), 0.0f, s);
}

void mixDryPath (ZRZunkRackGraph& graph, juce::AudioBuffer<float>& block, float w) noexcept
{
    const int n = block.getNumSamples();
    const int channels = block.getNumChannels();
    auto& lines = graph.dryDelayLines;
    const int delay = graph.dryDelaySamples;

    if (lines.empty() || delay <= 0)
    {
        for (int c = 0; c < channels; ++c)
            shared::simd::dryWetMix (block.getWritePointer (c), graph.dryBuffer.getReadPointer (c),
                                     1.0f - w, w, (std::size_t) n);
        return;
    }

    if (n < 1)
        return;

    // Channels beyond the prepared count reuse the lines cyclically, each
    // carrying on where the channel before it left the line.
    const float wet = 1.0f - w;

    // The line hands its delayed samples over a run at a time, and the mix
    // (one fused multiply-add per sample) runs over the run.
    constexpr int runLength = 64;
    float delayed[runLength];

    for (int c = 0; c < channels; ++c)
    {
        float* out = block.getWritePointer (c);
        const float* in = graph.dryBuffer.getReadPointer (c);
        auto& line = lines[(std::size_t) c % lines.size()];

        for (int start = 0; start < n; start += runLength)
        {
            const int count = std::min (runLength, n - start);
            line.process (in + start, count, delay, [&delayed] (int i, float d) { delayed[i] = d; });
            shared::simd::fusedMix (out + start, delayed, wet, w, (std::size_t) count);
        }
    }
}

void feedDryPath (ZRZunkRackGraph& graph, const juce::AudioBuffer<float>& input) noexcept
{
    const int n = input.getNumSamples();
    auto& lines = graph.dryDelayLines;

    if (lines.empty() || graph.dryDelaySamples <= 0 || n < 1)
        return;

    // The same channel-to-line assignment as the mix.
    for (int c = 0; c < input.getNumChannels(); ++c)
        lines[(std::size_t) c % lines.size()].write (input.getReadPointer (c), n);
}
} // namespace zr::dsp
