#include "dsp/ParallelClipperStage.h"

#include "dsp/StereoSlots.h"
#include "shared/settings/SettingsGuards.h"
#include "shared/simd/ShaperBlend.h"

#include <algorithm>
#include <cmath>

namespace zr::dsp
{
// The wet amount blends the clipped signal into the dry one.
void ParallelClipperStage::apply (const settings::ParallelClipperSettings& s) noexcept
{
    current = s;
    current.wet = settings::guarded (s.wet, 0.0f, 1.0f, settings::ParallelClipperSettings {}.wet);
}

void ParallelClipperStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    const float fs = (float) spec.sampleRate;
    coeff = std::exp (-7539.8228f / fs); // e^(-2π·1200/fs)
    reset();
    tanhRun = shared::simd::tanhRunFor (current.exactMaths);
    expRun = shared::simd::expRunFor (current.exactMaths);
}

namespace
{
// The knee's argument for a run: -|k|, k = clamp (2.65 x, -1, 1). The clamp
// is std::clamp's min (max (v, lo), hi) written on values, which lets the
// compiler run the loop four lanes at a time.
void kneeArguments (const float* d, float* decay, std::size_t count) noexcept
{
    const auto clampUnit = [] (float v) noexcept
    {
        const float m = v < -1.0f ? -1.0f : v;
        return 1.0f < m ? 1.0f : m;
    };
    for (std::size_t i = 0; i < count; ++i)
    {
        const float k = clampUnit (2.65f * d[i]);
        decay[i] = k >= 0.0f ? -k : k;
    }
}
} // namespace

void ParallelClipperStage::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const float w = current.wet;
    const float c = coeff;
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    constexpr std::size_t runLength = shared::simd::kMathsRunLength;

    // The knee's e^-|k| for the whole run, then the blend of knee and tanh
    // into the dry sample.
    const auto finishRun = [&] (float* d, const float* t, std::size_t count) noexcept
    {
        float decay[runLength];
        kneeArguments (d, decay, count);
        expRun (decay, decay, count);
        shared::simd::parallelClipperBlend (d, decay, t, w, count);
    };

    // Two channels have a one-pole each: their recursions run side by side,
    // each with its own operations in its own order, so neither waits on the
    // other's latency. Their tanh arguments go through one run.
    if (channels == 2)
    {
        float s0 = state[0], s1 = state[1];
        float* data0 = buffer.getWritePointer (0);
        float* data1 = buffer.getWritePointer (1);

        for (int start = 0; start < n; start += (int) runLength)
        {
            const auto count = std::min ((std::size_t) (n - start), runLength);
            float* d0 = data0 + start;
            float* d1 = data1 + start;
            float t[2 * runLength];
            float* t0 = t;
            float* t1 = t + count;

            for (std::size_t i = 0; i < count; ++i)
            {
                const float r0 = 2.65f * d0[i];
                const float r1 = 2.65f * d1[i];
                s0 = (1.0f - c) * r0 + c * s0; // the unclamped drive feeds the low-pass
                s1 = (1.0f - c) * r1 + c * s1;
                t0[i] = 1.8f * (r0 - s0);
                t1[i] = 1.8f * (r1 - s1);
            }

            tanhRun (t, t, 2 * count);

            finishRun (d0, t0, count);
            finishRun (d1, t1, count);
        }

        state[0] = s0;
        state[1] = s1;
        return;
    }

    for (int ch = 0; ch < channels; ++ch)
    {
        const auto slot = slotFor (ch);
        float s = state[slot];
        float* data = buffer.getWritePointer (ch);

        for (int start = 0; start < n; start += (int) runLength)
        {
            const auto count = std::min ((std::size_t) (n - start), runLength);
            float* d = data + start;
            float t[runLength];

            for (std::size_t i = 0; i < count; ++i)
            {
                const float r = 2.65f * d[i];
                s = (1.0f - c) * r + c * s; // the unclamped drive feeds the low-pass
                t[i] = 1.8f * (r - s);
            }

            tanhRun (t, t, count);
            finishRun (d, t, count);
        }

        state[slot] = s;
    }
}
} // namespace zr::dsp
