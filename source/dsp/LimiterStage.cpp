#include "dsp/LimiterStage.h"

#include "shared/dsp/Decibels.h"
#include "shared/settings/SettingsGuards.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace zr::dsp
{
namespace
{
int clampedDelay (int samples) noexcept
{
    // A negative request means no delay, and 5000 becomes 1024.
    return std::clamp (samples, 0, LimiterStage::kMaxOutputDelay);
}
} // namespace

void LimiterStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    outputDelaySamples = clampedDelay (current.outputDelaySamples);
    // From here on apply leaves the delay alone, so the reported latency and the line lengths stay
    // matched until the next preparation.
    prepared = true;

    // Storage for the longest delay, so a changed delay never allocates in
    // the block step.
    delayLineL.reserve ((size_t) kMaxOutputDelay);
    delayLineR.reserve ((size_t) kMaxOutputDelay);
    // A line's size is the delay itself: the write index wraps at that length.
    delayLineL.assign ((size_t) outputDelaySamples, 0.0f);
    delayLineR.assign ((size_t) outputDelaySamples, 0.0f);
    delayWriteIndex = 0;
    gainState = 1.0f;

    apply (current);
}

void LimiterStage::reset() noexcept
{
    gainState = 1.0f;
    std::fill (delayLineL.begin(), delayLineL.end(), 0.0f);
    std::fill (delayLineR.begin(), delayLineR.end(), 0.0f);
    delayWriteIndex = 0;
}

void LimiterStage::apply (const settings::LimiterSettings& settingsIn)
{
    // The release, floor and dry blend are held to the ranges the voicing
    // itself keeps them in; the knee is never negative.
    using settings::guarded, settings::kMaxLevelDb;
    const settings::LimiterSettings d {};
    auto s = settingsIn;
    s.inputDb = guarded (s.inputDb, -kMaxLevelDb, kMaxLevelDb, d.inputDb);
    s.thresholdDb = guarded (s.thresholdDb, -kMaxLevelDb, kMaxLevelDb, d.thresholdDb);
    s.ceilingDb = guarded (s.ceilingDb, -kMaxLevelDb, kMaxLevelDb, d.ceilingDb);
    s.outputDb = guarded (s.outputDb, -kMaxLevelDb, kMaxLevelDb, d.outputDb);
    s.releaseMs = guarded (s.releaseMs, 1.0f, 2000.0f, d.releaseMs);
    s.kneeDb = guarded (s.kneeDb, 0.0f, kMaxLevelDb, d.kneeDb);
    s.minGain = guarded (s.minGain, 0.0f, 1.0f, d.minGain);
    s.dryBlend = guarded (s.dryBlend, 0.0f, 0.25f, d.dryBlend);
    current = s;
    if (! prepared)
        outputDelaySamples = clampedDelay (current.outputDelaySamples);
    derived.ceilingGain = shared::dsp::decibelsToGain (current.ceilingDb);
    derived.thresholdGain = shared::dsp::decibelsToGain (current.thresholdDb);
    derived.inputGain = shared::dsp::decibelsToGain (current.inputDb);
    derived.outputGain = shared::dsp::decibelsToGain (current.outputDb);
    derived.releaseCoeff = (float) std::exp (-1.0 / (sampleRate * std::max ((double) current.releaseMs * 0.001, 0.001)));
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

    const float t = derived.thresholdGain;
    const float gi = derived.inputGain;
    const float overThreshold = t + 1.0e-9f;
    const float ceiling = derived.ceilingGain;
    const float knee = current.kneeDb;
    const float coeff = derived.releaseCoeff;
    const float floorGain = current.minGain;
    const float d = std::clamp (current.dryBlend, 0.0f, 0.25f);
    float g = gainState;

    const auto sameBits = [] (float x, float y) noexcept
    {
        std::uint32_t u, v;
        std::memcpy (&u, &x, sizeof u);
        std::memcpy (&v, &y, sizeof v);
        return u == v;
    };

    for (int i = 0; i < n; ++i)
    {
        const float a = gi * left[i];
        const float b = gi * rightIn[i];
        const float pk = std::max (std::abs (a), std::abs (b));
        const float gBefore = g;
        const bool over = pk > overThreshold;

        float f = 1.0f;

        if (over)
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

        // A sample with no peak over that left the gain as it found it: the
        // step from that gain with no peak is then the same every time (the
        // release step rounds back to it, as it does at 1 and within a few
        // ulps below), so every following sample with no peak over takes the
        // same gain and blend factor without the serial step.
        if (! over && sameBits (g, gBefore))
        {
            for (++i; i < n; ++i)
            {
                const float ra = gi * left[i];
                const float rb = gi * rightIn[i];
                if (std::max (std::abs (ra), std::abs (rb)) > overThreshold)
                    break;

                left[i] = ra * h;
                if (right != nullptr)
                    right[i] = rb * h;
            }
            --i; // the sample with a peak over (if any) takes the full step
        }
    }

    gainState = g;

    if (std::abs (current.outputDb) > 1.0e-4f)
    {
        const float trim = derived.outputGain;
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
        // Slot j holds the sample from delay steps ago, so both outputs are read before the new
        // inputs overwrite it.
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
