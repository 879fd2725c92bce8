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

void ZunkColourStage::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const float a = current.amount;
    const float b = current.halfAmount;
    const float hc = highCoeff;
    const float lc = lowCoeff;
    const int n = buffer.getNumSamples();
    constexpr std::size_t runLength = shared::simd::kMathsRunLength;

    // Two colour curves in series, each fed by its own one-pole. The second
    // one-pole hears the first curve's output, so each curve is one pass over
    // the run: the serial filter and tanh arguments, tanh, then the blend.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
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

            if (a > 1.0e-5f)
            {
                for (std::size_t i = 0; i < count; ++i)
                {
                    h = (1.0f - hc) * d[i] + hc * h;
                    t[i] = 1.35f * (d[i] - h);
                }

                tanhRun (t, t, count);

                for (std::size_t i = 0; i < count; ++i)
                {
                    const float x = d[i];
                    d[i] = x * (1.0f - a) + a * (x + 0.34f * t[i]);
                }
            }

            if (b > 1.0e-5f)
            {
                for (std::size_t i = 0; i < count; ++i)
                {
                    l = (1.0f - lc) * d[i] + lc * l;
                    t[i] = 1.18f * l;
                }

                tanhRun (t, t, count);

                for (std::size_t i = 0; i < count; ++i)
                {
                    const float x = d[i];
                    d[i] = x * (1.0f - b) + b * (x + 0.26f * t[i]);
                }
            }
        }

        highState[slot] = h;
        lowState[slot] = l;
    }
}
} // namespace zr::dsp
