#include "dsp/ParallelClipperStage.h"

#include "dsp/StereoSlots.h"
#include "shared/settings/SettingsGuards.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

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

void ParallelClipperStage::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const float w = current.wet;
    const float c = coeff;
    const int n = buffer.getNumSamples();
    constexpr std::size_t runLength = shared::simd::kMathsRunLength;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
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

            // The knee's e^-|k| for the whole run, then its sign. The clamp
            // is std::clamp's min (max (v, lo), hi) written on values, which
            // lets the compiler run these two loops four lanes at a time.
            const auto toBits = [] (float v) noexcept
            {
                std::uint32_t b;
                std::memcpy (&b, &v, sizeof (b));
                return b;
            };
            const auto fromBits = [] (std::uint32_t b) noexcept
            {
                float v;
                std::memcpy (&v, &b, sizeof (v));
                return v;
            };
            const auto clampUnit = [] (float v) noexcept
            {
                const float m = v < -1.0f ? -1.0f : v;
                return 1.0f < m ? 1.0f : m;
            };
            float decay[runLength];
            for (std::size_t i = 0; i < count; ++i)
            {
                const float k = clampUnit (2.65f * d[i]);
                decay[i] = k >= 0.0f ? -k : k;
            }
            expRun (decay, decay, count);

            for (std::size_t i = 0; i < count; ++i)
            {
                const float x = d[i];
                const float r = 2.65f * x;
                const float k = clampUnit (r);
                // e = k >= 0 ? rising : falling, picked by bits so that both
                // sides are plain arithmetic the vectoriser can keep.
                const float rising = 1.0f - decay[i], falling = decay[i] - 1.0f;
                const std::uint32_t pick = k >= 0.0f ? ~0u : 0u;
                const float e = fromBits ((toBits (rising) & pick) | (toBits (falling) & ~pick));
                d[i] = x * (1.0f - w) + w * 0.88f * (e + 0.42f * t[i]);
            }
        }

        state[slot] = s;
    }
}
} // namespace zr::dsp
