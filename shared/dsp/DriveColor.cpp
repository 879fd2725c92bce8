/*
 * Bends samples through a choice of waveshaping curves, singly or in runs, and wraps them in an
 * in-place block processor with gains and a mix. setParams stores the settings and derives the
 * linear cubic gain; process then takes each sample through shapeSample, which hands the stored
 * values to shapeDriveSample. shapeDriveRun works from its arguments alone. No sample depends on
 * an earlier one, so a block may be split anywhere.
 */
#include "shared/dsp/DriveColor.h"

#include "shared/dsp/Decibels.h"

#include <algorithm>
#include <cmath>

namespace shared::dsp
{
float shapeDriveSample (float x, float drive, DriveShape shape, float asym,
                        float cubicInputScale, float cubicThreshold, float cubicOutputGain) noexcept
{
    const float y = x * drive;

    switch (shape)
    {
        case DriveShape::Atan:
            return std::atan (y) * 0.63661975f;

        case DriveShape::Rational:
            return y / (1.0f + std::abs (y));

        case DriveShape::AsymTanh:
        {
            // The sign of x picks the slope: with drive 2 and asym 0.5, positive samples are
            // scaled by 3 and negative ones by 1.
            const float a = x >= 0.0f ? asym : -asym;
            return shared::simd::tanhOne (x * drive * (1.0f + a));
        }

        case DriveShape::NormalizedTanh:
            // An input of 1 comes out as 1 at ordinary drives; the floor keeps a drive of 0 from
            // dividing by zero.
            return shared::simd::tanhOne (y) / std::max (shared::simd::tanhOne (drive), 0.001f);

        case DriveShape::Cubic:
        {
            // A zero threshold squeezes the knee to nothing: the curve's limit
            // is silence, where the division would give 0/0 on silent input.
            if (cubicThreshold == 0.0f)
                return 0.0f;

            // At u = 1 the curve levels off at threshold times output gain, since 1.5 * (1 - 1/3)
            // = 1. With scale, threshold and gain at 1, y = 0.5 gives 0.6875.
            const float u = std::clamp (y * cubicInputScale / cubicThreshold, -1.0f, 1.0f);
            return 1.5f * cubicThreshold * cubicOutputGain * (u - u * u * u / 3.0f);
        }

        case DriveShape::SqrtSigmoid:
            return y / std::sqrt (y * y + 1.0f);

        case DriveShape::Tanh:
        default:
            return shared::simd::tanhOne (y);
    }
}

void shapeDriveRun (const float* in, float* out, std::size_t count, float drive, DriveShape shape, float asym,
                    float cubicInputScale, float cubicThreshold, float cubicOutputGain,
                    shared::simd::TanhRun tanhRun) noexcept
{
    switch (shape)
    {
        case DriveShape::AsymTanh:
            for (std::size_t i = 0; i < count; ++i)
            {
                const float x = in[i];
                const float a = x >= 0.0f ? asym : -asym;
                out[i] = x * drive * (1.0f + a);
            }
            // out already holds the driven values, so tanhRun must accept one array as both source
            // and destination.
            tanhRun (out, out, count);
            return;

        case DriveShape::NormalizedTanh:
        {
            float tanhDrive = 0.0f;
            // One divisor serves the run, taken from the same tanhRun as the samples so that both
            // sides of the division agree.
            tanhRun (&drive, &tanhDrive, 1);
            const float norm = std::max (tanhDrive, 0.001f);

            for (std::size_t i = 0; i < count; ++i)
                out[i] = in[i] * drive;
            tanhRun (out, out, count);
            for (std::size_t i = 0; i < count; ++i)
                out[i] = out[i] / norm;
            return;
        }

        case DriveShape::Atan:
        case DriveShape::Rational:
        case DriveShape::Cubic:
        case DriveShape::SqrtSigmoid:
            for (std::size_t i = 0; i < count; ++i)
                out[i] = shapeDriveSample (in[i], drive, shape, asym, cubicInputScale, cubicThreshold, cubicOutputGain);
            return;

        case DriveShape::Tanh:
        default:
            for (std::size_t i = 0; i < count; ++i)
                out[i] = in[i] * drive;
            tanhRun (out, out, count);
            return;
    }
}

void DriveColorProcessor::setParams (const DriveColorParams& newParams) noexcept
{
    params = newParams;
    // Converted once here to spare shapeSample a pow per sample.
    cubicOutputGain = shared::dsp::decibelsToGain (params.cubicOutputDb);
}

float DriveColorProcessor::shapeSample (float x) const noexcept
{
    return shapeDriveSample (x, params.drive, params.shape, params.asym,
                             params.cubicInputScale, params.cubicThreshold, cubicOutputGain);
}

void DriveColorProcessor::process (juce::AudioBuffer<float>& buffer) const noexcept
{
    const int channels = buffer.getNumChannels();
    const int n = buffer.getNumSamples();

    if (channels <= 0)
        return;

    const float gi = shared::dsp::decibelsToGain (params.inputDb);
    const float go = shared::dsp::decibelsToGain (params.outputDb);
    const float m = std::clamp (params.mix, 0.0f, 1.0f);
    const float dryShare = 1.0f - m;

    for (int ch = 0; ch < channels; ++ch)
    {
        float* data = buffer.getWritePointer (ch);

        for (int i = 0; i < n; ++i)
        {
            const float l = gi * data[i];
            const float s = shapeSample (l);
            // The dry share carries the input gain too: a mix of 0 gives go * gi * x, not the
            // untouched sample.
            data[i] = go * (dryShare * l + m * s);
        }
    }
}
} // namespace shared::dsp
