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
    auto& positions = graph.dryDelayWritePos;
    const int delay = graph.dryDelaySamples;

    if (lines.empty() || delay <= 0)
    {
        for (int c = 0; c < channels; ++c)
            shared::simd::dryWetMix (block.getWritePointer (c), graph.dryBuffer.getReadPointer (c),
                                     1.0f - w, w, (std::size_t) n);
        return;
    }

    if (n < 1 || positions.empty())
        return;

    // Channels beyond the prepared count reuse lines and positions cyclically.
    std::size_t k = 0, j = 0;
    const float wet = 1.0f - w;

    for (int c = 0; c < channels; ++c)
    {
        auto& line = lines[k];
        const int length = (int) line.size();
        int p = positions[j];
        const float* dry = graph.dryBuffer.getReadPointer (c);
        float* out = block.getWritePointer (c);

        for (int i = 0; i < n; ++i)
        {
            const float r = line[(size_t) ((p + length - delay) % length)];
            line[(size_t) p] = dry[i];
            p = (p + 1) % length;
            out[i] = std::fma (out[i], wet, w * r);
        }

        positions[j] = p;
        k = (k + 1) % lines.size();
        j = (j + 1) % positions.size();
    }
}

void feedDryPath (ZRZunkRackGraph& graph, const juce::AudioBuffer<float>& input) noexcept
{
    const int n = input.getNumSamples();
    auto& lines = graph.dryDelayLines;
    auto& positions = graph.dryDelayWritePos;

    if (lines.empty() || positions.empty() || graph.dryDelaySamples <= 0 || n < 1)
        return;

    // The same channel-to-line assignment as the mix.
    std::size_t k = 0, j = 0;

    for (int c = 0; c < input.getNumChannels(); ++c)
    {
        auto& line = lines[k];
        const int length = (int) line.size();
        int p = positions[j];
        const float* in = input.getReadPointer (c);

        for (int i = 0; i < n; ++i)
        {
            line[(size_t) p] = in[i];
            p = (p + 1) % length;
        }

        positions[j] = p;
        k = (k + 1) % lines.size();
        j = (j + 1) % positions.size();
    }
}
} // namespace zr::dsp
