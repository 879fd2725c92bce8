#include "dsp/ZunkColourStage.h"

#include "dsp/StereoSlots.h"
#include "shared/settings/SettingsGuards.h"

#include <algorithm>
#include <cmath>

namespace zr::dsp
{
// Both amounts are blends of the coloured signal into the dry one.
void ZunkColourStage::apply (const settings::ZunkChainSettings& s) noexcept
{
    const settings::ZunkChainSettings d {};
    current = s;
    current.amount = settings::guarded (s.amount, 0.0f, 1.0f, d.amount);
    current.halfAmount = settings::guarded (s.halfAmount, 0.0f, 1.0f, d.halfAmount);
}

void ZunkColourStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    const float fs = (float) spec.sampleRate;
    highCoeff = std::exp (-5654.8667f / fs); // e^(-2π·900/fs)
    lowCoeff = std::exp (-1130.9734f / fs);  // e^(-2π·180/fs)
    reset();
    tanhRun = shared::simd::tanhRunFor (current.exactMaths);
}

namespace
{
// Blends a curve's tanh into a run: d = d (1 - amount) + amount (d + scale tanh).
void blendCurve (float* d, const float* t, std::size_t count, float amount, float scale) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
    {
        const float x = d[i];
        d[i] = x * (1.0f - amount) + amount * (x + scale * t[i]);
    }
}
} // namespace

void ZunkColourStage::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const float a = current.amount;
    const float b = current.halfAmount;
    const float hc = highCoeff;
    const float lc = lowCoeff;
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    constexpr std::size_t runLength = shared::simd::kMathsRunLength;
    const bool highOn = a > 1.0e-5f;
    const bool lowOn = b > 1.0e-5f;

    // Two colour curves in series, each fed by its own one-pole. The second
    // one-pole hears the first curve's output, so each curve is one pass over
    // the run: the serial filter and tanh arguments, tanh, then the blend.
    //
    // Two channels have one-poles of their own: their recursions run side by
    // side, each with its own operations in its own order, so neither waits
    // on the other's latency, and their tanh arguments go through one run.
    if (channels == 2)
    {
        float h0 = highState[0], h1 = highState[1];
        float l0 = lowState[0], l1 = lowState[1];
        float* data0 = buffer.getWritePointer (0);
        float* data1 = buffer.getWritePointer (1);

        // With both curves on, the second curve's one-poles on one run and
        // the first curve's on the next run are four independent
        // recursions: they run in one loop, the first curve one run ahead.
        // Each sample still goes through the first curve, then the second.
        if (highOn && lowOn && n > 0)
        {
            const auto runCount = [n] (int start) noexcept
            {
                return start < n ? std::min ((std::size_t) (n - start), shared::simd::kMathsRunLength) : std::size_t { 0 };
            };
            const auto highRecursion = [&] (const float* e0, const float* e1, float* th, std::size_t i, std::size_t count) noexcept
            {
                h0 = (1.0f - hc) * e0[i] + hc * h0;
                h1 = (1.0f - hc) * e1[i] + hc * h1;
                th[i] = 1.35f * (e0[i] - h0);
                th[count + i] = 1.35f * (e1[i] - h1);
            };
            const auto lowRecursion = [&] (const float* d0, const float* d1, float* tl, std::size_t i, std::size_t count) noexcept
            {
                l0 = (1.0f - lc) * d0[i] + lc * l0;
                l1 = (1.0f - lc) * d1[i] + lc * l1;
                tl[i] = 1.18f * l0;
                tl[count + i] = 1.18f * l1;
            };
            const auto highBlend = [&] (float* e0, float* e1, float* th, std::size_t count) noexcept
            {
                tanhRun (th, th, 2 * count);
                blendCurve (e0, th, count, a, 0.34f);
                blendCurve (e1, th + count, count, a, 0.34f);
            };

            float th[2 * runLength], tl[2 * runLength];
            const auto first = runCount (0);
            for (std::size_t i = 0; i < first; ++i)
                highRecursion (data0, data1, th, i, first);
            highBlend (data0, data1, th, first);

            for (int start = 0; start < n; start += (int) runLength)
            {
                const auto count = runCount (start);
                const int nextStart = start + (int) runLength;
                const auto nextCount = runCount (nextStart);
                float* d0 = data0 + start;
                float* d1 = data1 + start;
                float* e0 = data0 + nextStart;
                float* e1 = data1 + nextStart;

                std::size_t i = 0;
                for (; i < nextCount; ++i)
                {
                    lowRecursion (d0, d1, tl, i, count);
                    highRecursion (e0, e1, th, i, nextCount);
                }
                for (; i < count; ++i)
                    lowRecursion (d0, d1, tl, i, count);

                tanhRun (tl, tl, 2 * count);
                blendCurve (d0, tl, count, b, 0.26f);
                blendCurve (d1, tl + count, count, b, 0.26f);

                if (nextCount > 0)
                    highBlend (e0, e1, th, nextCount);
            }

            highState[0] = h0;
            highState[1] = h1;
            lowState[0] = l0;
            lowState[1] = l1;
            return;
        }

        for (int start = 0; start < n; start += (int) runLength)
        {
            const auto count = std::min ((std::size_t) (n - start), runLength);
            float* d0 = data0 + start;
            float* d1 = data1 + start;
            float t[2 * runLength];
            float* t0 = t;
            float* t1 = t + count;

            if (highOn)
            {
                for (std::size_t i = 0; i < count; ++i)
                {
                    h0 = (1.0f - hc) * d0[i] + hc * h0;
                    h1 = (1.0f - hc) * d1[i] + hc * h1;
                    t0[i] = 1.35f * (d0[i] - h0);
                    t1[i] = 1.35f * (d1[i] - h1);
                }

                tanhRun (t, t, 2 * count);
                blendCurve (d0, t0, count, a, 0.34f);
                blendCurve (d1, t1, count, a, 0.34f);
            }

            if (lowOn)
            {
                for (std::size_t i = 0; i < count; ++i)
                {
                    l0 = (1.0f - lc) * d0[i] + lc * l0;
                    l1 = (1.0f - lc) * d1[i] + lc * l1;
                    t0[i] = 1.18f * l0;
                    t1[i] = 1.18f * l1;
                }

                tanhRun (t, t, 2 * count);
                blendCurve (d0, t0, count, b, 0.26f);
                blendCurve (d1, t1, count, b, 0.26f);
            }
        }

        highState[0] = h0;
        highState[1] = h1;
        lowState[0] = l0;
        lowState[1] = l1;
        return;
    }

    for (int ch = 0; ch < channels; ++ch)
    {
        const auto slot = slotFor (ch);
        float h = highState[slot];
        float l = lowState[slot];
        float* data = buffer.getWritePointer (ch);

        for (int start = 0; start < n; start += (int) runLength)
        {
            const auto count = std::min ((std::size_t) (n - start), runLength);
            float* d = data + start;
            float t[runLength];

            if (highOn)
            {
                for (std::size_t i = 0; i < count; ++i)
                {
                    h = (1.0f - hc) * d[i] + hc * h;
                    t[i] = 1.35f * (d[i] - h);
                }

                tanhRun (t, t, count);
                blendCurve (d, t, count, a, 0.34f);
            }

            if (lowOn)
            {
                for (std::size_t i = 0; i < count; ++i)
                {
                    l = (1.0f - lc) * d[i] + lc * l;
                    t[i] = 1.18f * l;
                }

                tanhRun (t, t, count);
                blendCurve (d, t, count, b, 0.26f);
            }
        }

        highState[slot] = h;
        lowState[slot] = l;
    }
}
} // namespace zr::dsp
