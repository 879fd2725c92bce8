/*
 * Turns the raw dry macro into a small mix weight and blends each block's input, delayed by a
 * fixed latency, back into the processed block. For each block, capture comes first and mix
 * second, with the same weight. The alignment lines advance in mix when the weight is above 0 and
 * through feed when it is 0, so they follow the input either way.
 */
#include "dsp/DryPath.h"

#include "shared/simd/VectorOps.h"

#include <algorithm>
#include <cmath>

namespace zr::dsp
{
// Clamps the macro to 0..1, then shapes it with a scaled power curve: 0.5 gives about 0.152 and 1
// gives 0.328. At 0.99 the result jumps from about 0.312 to 0.325.
float dryWeight (float rawDry) noexcept
{
    const float d = std::clamp (rawDry, 0.0f, 1.0f);
    const bool top = d >= 0.99f;
    const float s = top ? 0.328f : 0.315f;
    const float e = top ? 0.96f : 1.05f;
    return std::clamp (s * std::pow (d, e), 0.0f, s);
}

void DryPath::prepare (int channels, int maxBlock, int delaySamples)
{
    if (copy.getNumChannels() != channels || copy.getNumSamples() != maxBlock)
        copy.setSize (channels, maxBlock);

    delay = delaySamples;

    const int lineLength = std::max (2, delay + maxBlock + 1);
    alignment.resize ((std::size_t) channels);
    for (auto& line : alignment)
        line.setLength (lineLength);
}

void DryPath::capture (const juce::AudioBuffer<float>& input, float weight) noexcept
{
    // At weight 0 the copy keeps an older block, so a mix after that would blend in stale audio.
    if (weight > 0.0f)
        copy.makeCopyOf (input, true);
    else
        feed (input);
}

// Reads the copy by the block's own channel and sample counts, so the block must not be larger
// than the input last captured.
void DryPath::mix (juce::AudioBuffer<float>& block, float w) noexcept
{
    const int n = block.getNumSamples();
    const int channels = block.getNumChannels();

    if (alignment.empty() || delay <= 0)
    {
        for (int c = 0; c < channels; ++c)
            shared::simd::dryWetMix (block.getWritePointer (c), copy.getReadPointer (c), 1.0f - w, w, (std::size_t) n);
        return;
    }

    if (n < 1)
        return;

    const float wet = 1.0f - w;

    // The line hands its delayed samples over a run at a time, and the mix
    // (one fused multiply-add per sample) runs over the run.
    constexpr int runLength = 64;
    float delayed[runLength];

    for (int c = 0; c < channels; ++c)
    {
        float* out = block.getWritePointer (c);
        const float* in = copy.getReadPointer (c);
        auto& line = alignment[(std::size_t) c % alignment.size()];

        for (int start = 0; start < n; start += runLength)
        {
            // The last run may be short: 150 samples go as 64, 64 and 22, which keeps the stack
            // buffer within bounds.
            const int count = std::min (runLength, n - start);
            line.processInto (in + start, delayed, count, delay);
            shared::simd::fusedMix (out + start, delayed, wet, w, (std::size_t) count);
        }
    }
}

void DryPath::feed (const juce::AudioBuffer<float>& input) noexcept
{
    const int n = input.getNumSamples();

    // With no delay, mix reads the copy directly and the lines go unused, so there is nothing to
    // feed.
    if (alignment.empty() || delay <= 0 || n < 1)
        return;

    // The same channel-to-line assignment as the mix.
    for (int c = 0; c < input.getNumChannels(); ++c)
        alignment[(std::size_t) c % alignment.size()].write (input.getReadPointer (c), n);
}

void DryPath::reset() noexcept
{
    copy.clear();

    for (auto& line : alignment)
        line.clear();
}
} // namespace zr::dsp
