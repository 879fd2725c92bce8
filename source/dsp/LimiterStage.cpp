#include "dsp/LimiterStage.h"

#include "shared/dsp/Decibels.h"
#include "shared/dsp/RackCurves.h"
#include "shared/env/EnvVars.h"

#include <algorithm>
#include <cmath>

namespace zr::dsp
{
namespace
{
// 10^(dB/20), and silence at or below -100 dB.

struct Voicing
{
    float thresholdDb, inputAddDb, outputAddDb, releaseMs, kneeDb, minGain;
};

// The limiter's four voicings. The rows test the unclamped maximize.
Voicing chooseVoicing (float maximize, float soft) noexcept
{
    const float b = std::clamp (maximize, 0.0f, 1.0f);
    const float t0 = b <= 0.535433f ? -6.54032f * b / 0.535433f
                                    : -6.54032f - 17.45968f * (b - 0.535433f) / 0.464567f;

    if (maximize <= 0.001f)
        return { t0 - 4.0f, 3.0f, -2.6f, 110.0f, 4.2f, 0.0f };

    if (soft < 0.08f)
        return { t0 + 2.6f, 5.85f, 0.0f, 100.0f, 3.8f, 0.994f };

    if (std::abs (maximize - 0.78740156f) < 0.08f)
        return { t0 + 1.25f, 5.85f, 1.0f, std::min (260.0f - 240.0f * maximize, 70.0f), 2.8f, 0.98f };

    return { t0, 0.0f, 0.0f, 260.0f - 240.0f * maximize, 0.0f, 0.0f };
}
} // namespace

int LimiterStage::outputDelayFromEnvironment() noexcept
{
    return env::clampedInteger ("ZR_ZUNK_LIMITER_OUTPUT_DELAY_SAMPLES", 0, 0, kMaxOutputDelay);
}

void LimiterStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    outputDelaySamples = outputDelayFromEnvironment();

    // Storage for the longest delay, so a changed delay never allocates in
    // the block step.
    delayLineL.reserve ((size_t) kMaxOutputDelay);
    delayLineR.reserve ((size_t) kMaxOutputDelay);
    delayLineL.assign ((size_t) outputDelaySamples, 0.0f);
    delayLineR.assign ((size_t) outputDelaySamples, 0.0f);
    delayWriteIndex = 0;
    gainState = 1.0f;

    setMacroInfluence (0.0f, 0.0f);
}

void LimiterStage::reset() noexcept
{
    gainState = 1.0f;
    std::fill (delayLineL.begin(), delayLineL.end(), 0.0f);
    std::fill (delayLineR.begin(), delayLineR.end(), 0.0f);
    delayWriteIndex = 0;
}

void LimiterStage::setMacroInfluence (float maximize, float soft)
{
    const auto v = chooseVoicing (maximize, soft);

    const float p = shared::dsp::zunkPresence (zunkAmount);

    inputDb = v.inputAddDb + env::plainFloat ("ZR_ZUNK_LIMITER_INPUT_DB", 0.0f);
    thresholdDb = v.thresholdDb + env::plainFloat ("ZR_ZUNK_LIMITER_THRESHOLD_DB", 0.0f);
    ceilingDb = env::isSet ("ZR_ZUNK_LIMITER_CEILING_DB") ? env::plainFloat ("ZR_ZUNK_LIMITER_CEILING_DB", 0.0f) - 0.3f
                                                          : -0.3f;
    outputDb = v.outputAddDb - 4.0f * (1.0f - p) + env::plainFloat ("ZR_ZUNK_LIMITER_OUTPUT_DB", 0.0f);
    releaseMs = std::clamp (v.releaseMs * env::plainFloat ("ZR_ZUNK_LIMITER_RELEASE_SCALE", 1.0f)
                                + env::plainFloat ("ZR_ZUNK_LIMITER_RELEASE_MS", 0.0f),
                            1.0f, 2000.0f);
    kneeDb = std::max (v.kneeDb + env::plainFloat ("ZR_ZUNK_LIMITER_KNEE_DB", 0.0f), 0.0f);
    minGain = std::clamp (v.minGain + env::plainFloat ("ZR_ZUNK_LIMITER_MIN_GR_OFFSET", 0.0f), 0.0f, 1.0f);
    dryBlend = std::clamp (env::plainFloat ("ZR_ZUNK_LIMITER_DRY_BLEND_OFFSET", 0.0f), 0.0f, 0.25f);
    ceilingGain = shared::dsp::decibelsToGain (ceilingDb);
    releaseCoeff = (float) std::exp (-1.0 / (sampleRate * std::max ((double) releaseMs * 0.001, 0.001)));
}

void LimiterStage::apply (const settings::LimiterSettings& s)
{
    current = s;
    zunkAmount = s.zunkAmount;
    setMacroInfluence (s.maximize, s.soft);
}

void LimiterStage::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    if (n <= 0 || channels <= 0)
        return;

    float* left = buffer.getWritePointer (0);
    float* right = channels > 1 ? buffer.getWritePointer (1) : nullptr;
    const float* rightIn = right != nullptr ? right : left;

    const float t = shared::dsp::decibelsToGain (thresholdDb);
    const float gi = shared::dsp::decibelsToGain (inputDb);
    const float overThreshold = t + 1.0e-9f;
    const float ceiling = ceilingGain;
    const float knee = kneeDb;
    const float coeff = releaseCoeff;
    const float floorGain = minGain;
    const float d = std::clamp (dryBlend, 0.0f, 0.25f);
    float g = gainState;

    for (int i = 0; i < n; ++i)
    {
        const float a = gi * left[i];
        const float b = gi * rightIn[i];
        const float pk = std::max (std::abs (a), std::abs (b));

        float f = 1.0f;

        if (pk > overThreshold)
        {
            f = std::min (ceiling / pk, 1.0f);

            if (knee > 0.0f)
            {
                const float v = 20.0f * std::log10 (pk / t);
                if (v > 0.0f && v < knee)
                    f = 1.0f + (v / knee) * (f - 1.0f);
            }
        }

        // Instantaneous attack, exponential release.
        if (f >= g)
            f = f + coeff * (g - f);
        g = f;

        if (floorGain > 0.0f)
        {
            f = std::max (f, floorGain);
            g = f;
        }

        const float h = f * (1.0f - d) + d;
        left[i] = a * h;
        if (right != nullptr)
            right[i] = b * h;
    }

    gainState = g;

    if (std::abs (outputDb) > 1.0e-4f)
    {
        const float trim = shared::dsp::decibelsToGain (outputDb);
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch), trim, n);
    }

    if (outputDelaySamples > 0)
        delayOutput (left, right, n);
}

void LimiterStage::delayOutput (float* left, float* right, int n) noexcept
{
    // The lines hold storage for the longest delay the preparation accepts;
    // a delay set beyond it is held at that length rather than allocating here.
    const int delay = std::min (outputDelaySamples, (int) std::min (delayLineL.capacity(), delayLineR.capacity()));
    if (delay <= 0)
        return;

    if ((int) delayLineL.size() != delay || (int) delayLineR.size() != delay)
    {
        delayLineL.assign ((size_t) delay, 0.0f); // within capacity: no allocation
        delayLineR.assign ((size_t) delay, 0.0f);
        delayWriteIndex = 0;
    }

    // A mono block feeds its one channel into both lines, so the stereo state
    // stays consistent if the layout changes.
    float* lineL = delayLineL.data();
    float* lineR = delayLineR.data();
    int j = delayWriteIndex < delay ? delayWriteIndex : 0;

    for (int i = 0; i < n; ++i)
    {
        const float inL = left[i];
        const float inR = right != nullptr ? right[i] : inL;
        const float outR = lineR[j];
        left[i] = lineL[j];
        lineL[j] = inL;
        lineR[j] = inR;

        if (right != nullptr)
            right[i] = outR;

        j = j + 1 == delay ? 0 : j + 1;
    }

    delayWriteIndex = j;
}
} // namespace zr::dsp
