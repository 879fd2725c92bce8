// Filter designs pushed to or past half the sample rate (a fixed band at a
// low rate, a frequency variable set high) must still give stable filters.

#include "NoiseBlock.h"
#include "TestHelpers.h"
#include "dsp/DisperserStage.h"
#include "dsp/Eq8Stage.h"
#include "mapping/MacroMapping.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
float peakOf (const juce::AudioBuffer<float>& b)
{
    float peak = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const float v = std::abs (b.getSample (ch, i));
            peak = std::isfinite (v) ? std::max (peak, v) : INFINITY;
        }
    return peak;
}

using zr::test::fillNoise;
} // namespace

TEST (NyquistGuard, EqualiserBandAboveNyquistStaysStable)
{
    // The top band sits at 18 kHz, past Nyquist at 22.05 and 32 kHz.
    for (const double rate : { 22050.0, 32000.0 })
    {
        zr::settings::EqSettings settings;
        settings.bands[7] = { 18000.0f, 6.0f, 0.707f, true };
        zr::dsp::Eq8Stage eq;
        eq.prepare ({ rate, 512, 2 });
        eq.apply (settings);

        juce::AudioBuffer<float> block (2, 512);
        juce::Random rng (3);
        float peak = 0.0f;
        for (int i = 0; i < (int) rate / 512; ++i)
        {
            fillNoise (block, rng, 0.5f);
            eq.process (block);
            peak = std::max (peak, peakOf (block));
        }

        EXPECT_LT (peak, 8.0f) << rate;
    }
}

TEST (NyquistGuard, DisperserPostShelfAboveNyquistStaysStable)
{
    // The post equaliser's high shelf sits at 15.5 kHz, past Nyquist at 22.05 kHz.
    zr::settings::DisperserTuning eqEight;
    eqEight.eqEight = 1.0f;
    zr::dsp::DisperserStage disperser;
    disperser.apply (zr::mapping::disperserVoicing (0.5f, 0.5f, 0.5f, eqEight));
    disperser.prepare ({ 22050.0, 512, 2 });

    juce::AudioBuffer<float> block (2, 512);
    juce::Random rng (4);
    float peak = 0.0f;
    for (int i = 0; i < 44; ++i)
    {
        fillNoise (block, rng, 0.5f);
        disperser.process (block);
        peak = std::max (peak, peakOf (block));
    }

    EXPECT_LT (peak, 8.0f);
}
