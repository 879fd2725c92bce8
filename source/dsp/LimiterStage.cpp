// Placeholder: only the output delay exists until the limiter model arrives.

#include "dsp/LimiterStage.h"

#include "dsp/EnvVars.h"

namespace zr::dsp
{
int LimiterStage::outputDelayFromEnvironment() noexcept
{
    return env::clampedInteger ("ZR_ZUNK_LIMITER_OUTPUT_DELAY_SAMPLES", 0, 0, 1024);
}

void LimiterStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    outputDelaySamples = outputDelayFromEnvironment();
    delayLineL.assign ((size_t) outputDelaySamples, 0.0f);
    delayLineR.assign ((size_t) outputDelaySamples, 0.0f);
    delayWriteIndex = 0;
    setMacroInfluence (0.0f, 0.0f);
}

void LimiterStage::setMacroInfluence (float, float) {}

void LimiterStage::process (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    const int delay = outputDelaySamples;

    if (n <= 0 || channels <= 0 || delay <= 0)
        return;

    if ((int) delayLineL.size() != delay || (int) delayLineR.size() != delay)
    {
        delayLineL.assign ((size_t) delay, 0.0f);
        delayLineR.assign ((size_t) delay, 0.0f);
        delayWriteIndex = 0;
    }

    // A mono block feeds its one channel into both lines, so the stereo state
    // stays consistent if the layout changes.
    float* left = buffer.getWritePointer (0);
    float* right = channels > 1 ? buffer.getWritePointer (1) : nullptr;
    int j = delayWriteIndex;

    for (int i = 0; i < n; ++i)
    {
        const float inL = left[i];
        const float inR = right != nullptr ? right[i] : inL;
        left[i] = delayLineL[(size_t) j];
        delayLineL[(size_t) j] = inL;

        if (right != nullptr)
            right[i] = delayLineR[(size_t) j];

        delayLineR[(size_t) j] = inR;
        j = (j + 1) % delay;
    }

    delayWriteIndex = j;
}
} // namespace zr::dsp
