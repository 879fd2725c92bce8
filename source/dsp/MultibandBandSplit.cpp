// The two real three-band processors of the multiband stage: a split into
// low, mid and high by two one-pole low-passes (the bands sum back to the
// input exactly), each band with its own envelope follower and gain. They
// replace the model chain only when the tuning selects them.

#include "dsp/MultibandDynamicsStage.h"
#include "shared/dsp/Decibels.h"


#include <algorithm>
#include <cmath>

namespace zr::dsp
{
namespace
{
inline float clampf (float v, float lo, float hi) noexcept { return v < lo ? lo : (v > hi ? hi : v); }

// Follower coefficient for a time in milliseconds, worked out in double and
// used in single precision.
inline float followerCoefficient (double sampleRate, double ms) noexcept
{
    return (float) std::exp (-1.0 / (sampleRate * ms * 0.001));
}

struct Follower
{
    float attack, release;

    float follow (float& e, float b) const noexcept
    {
        const float k = b > e ? attack : release;
        e = b + k * (e - b);
        return e;
    }
};

// One-pole low-pass poles: -2 pi f for the crossovers of each device.
constexpr float kOttLowPole = -554.69104f;
constexpr float kOttHighPole = -15707.961f;
constexpr float kMbcLowPole = -617.91125f;
constexpr float kMbcHighPole = -10437.596f;

constexpr float kOttBandDrive = 1.8197008f; // +5.2 dB into every band

struct OttBand
{
    double attackMs, releaseMs;
    float upThresholdDb, downThresholdDb, makeupDb;
};

constexpr OttBand kOttBands[3] = {
    { 47.851753, 282.42563, -40.75f, -33.75f, 10.3f },
    { 22.356169, 282.42563, -41.75f, -30.25f, 5.7f },
    { 13.468008, 131.93642, -40.75f, -35.5f, 10.3f },
};

struct MbcBand
{
    double attackMs, releaseMs;
    float thresholdDb;
};

constexpr MbcBand kMbcBands[3] = {
    { 156.25403, 363.86337, -21.75f },
    { 102.39476, 282.36194, -23.25f },
    { 79.459465, 219.11592, -22.0f },
};

// The frame both models share: per channel, the two one-pole low-passes split
// each sample into low, mid and high (scaled by bandGain), shapeBands applies
// the model's band gains with the channel's three envelopes, and the band sum
// is mixed with the input.
template <typename ShapeBands>
void splitShapeAndMix (juce::AudioBuffer<float>& buffer, std::vector<std::array<float, 2>>& crossoverState,
                       std::vector<std::array<float, 3>>& bandEnvelope, double sampleRate, float lowPole, float highPole,
                       float bandGain, float processedGain, float dryGain, ShapeBands&& shapeBands) noexcept
{
    const float fs = (float) sampleRate;
    const float aL = std::exp (lowPole / fs);
    const float aH = std::exp (highPole / fs);
    const float bL = 1.0f - aL, bH = 1.0f - aH;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* data = buffer.getWritePointer (ch);
        auto& split = crossoverState[(std::size_t) ch];
        auto& env = bandEnvelope[(std::size_t) ch];
        float pL = split[0], pH = split[1];

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float x = data[i];
            pL = pL * aL + bL * x;
            pH = pH * aH + bH * x;
            float bands[3] = { pL * bandGain, (pH - pL) * bandGain, (x - pH) * bandGain };
            shapeBands (bands, env);
            data[i] = processedGain * (bands[0] + bands[1] + bands[2]) + dryGain * x;
        }

        split[0] = pL;
        split[1] = pH;
    }
}
} // namespace

void MultibandDynamicsStage::growBandState (int numChannels)
{
    if (crossoverState.size() < (std::size_t) numChannels)
        crossoverState.assign ((std::size_t) numChannels, {});
    if (bandEnvelope.size() < (std::size_t) numChannels)
        bandEnvelope.assign ((std::size_t) numChannels, {});
}

// Model 1 splits and applies fixed makeups, 2 adds upward compression below
// the up thresholds, 3 and 4 also compress downward above the down
// thresholds (3 hard with gentle upward gain, 4 gently with strong upward
// gain and no downward action in the high band).
void MultibandDynamicsStage::processOttBandSplit (juce::AudioBuffer<float>& buffer)
{
    growBandState (buffer.getNumChannels());

    const float amount = clampf (current.tuning.ottPerBandAmount, 0.0f, 1.0f);
    const float outGain = shared::dsp::decibelsToGain (current.tuning.ottPerBandOutputDb);

    const int n = model.ottBandModel;
    const float up = n == 4 ? 0.76f : 0.24f;
    const float down = n == 4 ? 0.015f : 0.985f;
    const float downFactor[3] = { down, down, n == 4 ? 0.0f : 1.0f };

    Follower followers[3];
    float fixedGain[3]; // model 1: the makeup alone
    for (int b = 0; b < 3; ++b)
    {
        followers[b] = { followerCoefficient (sampleRate, kOttBands[b].attackMs),
                         followerCoefficient (sampleRate, kOttBands[b].releaseMs) };
        fixedGain[b] = shared::dsp::decibelsToGain (clampf (0.0f, -36.0f, 24.0f) + kOttBands[b].makeupDb);
    }

    const auto shapeBands = [&] (float (&bands)[3], std::array<float, 3>& env)
    {
        for (int b = 0; b < 3; ++b)
        {
            const float e = followers[b].follow (env[(std::size_t) b], std::abs (bands[b]));

            if (n == 1)
            {
                bands[b] *= fixedGain[b];
                continue;
            }

            const auto& band = kOttBands[b];
            const float level = std::max (20.0f * std::log10 (std::max (e, 0.00000001f)), -100.0f);
            float g = level < band.upThresholdDb ? up * (band.upThresholdDb - level) : 0.0f;
            if (n >= 3 && level > band.downThresholdDb)
                g = g - downFactor[b] * (level - band.downThresholdDb);

            bands[b] *= shared::dsp::decibelsToGain (clampf (g, -36.0f, 24.0f) + band.makeupDb);
        }
    };

    splitShapeAndMix (buffer, crossoverState, bandEnvelope, sampleRate, kOttLowPole, kOttHighPole, kOttBandDrive,
                      amount * outGain, 1.0f - amount, shapeBands);
}

// Model 1 is a fixed gain; model 2 compresses each band above its threshold
// at 0.43 dB per dB (times the scale), by at most 24 dB.
void MultibandDynamicsStage::processMbcBandSplit (juce::AudioBuffer<float>& buffer)
{
    growBandState (buffer.getNumChannels());

    const float amount = clampf (current.tuning.mbcPerBandAmount, 0.0f, 1.0f);
    const float inGain = shared::dsp::decibelsToGain (6.0f + current.tuning.mbcPerBandInputDb);
    const float outGain = shared::dsp::decibelsToGain (current.tuning.mbcPerBandOutputDb);
    const float compScale = clampf (current.tuning.mbcPerBandCompScale, 0.0f, 2.0f);
    const bool compress = model.mbcBandModel == 2;

    Follower followers[3];
    for (int b = 0; b < 3; ++b)
        followers[b] = { followerCoefficient (sampleRate, kMbcBands[b].attackMs),
                         followerCoefficient (sampleRate, kMbcBands[b].releaseMs) };

    const auto shapeBands = [&] (float (&bands)[3], std::array<float, 3>& env)
    {
        if (compress)
        {
            for (int b = 0; b < 3; ++b)
            {
                const float e = followers[b].follow (env[(std::size_t) b], std::abs (bands[b]));
                const float level = 20.0f * std::log10 (std::max (e, 0.00000001f));
                const float threshold = kMbcBands[b].thresholdDb;

                if (level > -100.0f && level > threshold)
                    bands[b] *= shared::dsp::decibelsToGain (clampf (compScale * (level - threshold) * -0.43f, -24.0f, 0.0f));
            }
        }
    };

    splitShapeAndMix (buffer, crossoverState, bandEnvelope, sampleRate, kMbcLowPole, kMbcHighPole, inGain,
                      amount * outGain, 1.0f - amount, shapeBands);
}
} // namespace zr::dsp
