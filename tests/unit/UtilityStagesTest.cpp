/*
 * Drives two audio stages with short buffers and compares the output with values worked out
 * beforehand. Each stage is prepared with a sample rate, block size and channel count, given a
 * settings value through apply, and then changes a buffer in place through process. The utility
 * stage is checked for side width and gain. The width chain is checked first for when it runs and
 * then for its level at 1200 Hz, with settings taken from the macro mapping.
 */
#include "dsp/UtilityStages.h"
#include "shared/settings/Tuning.h"
#include "mapping/MacroMapping.h"

#include <gtest/gtest.h>

#include <cmath>

using zr::dsp::UtilityStage;
using zr::dsp::WideNestedChainStubStage;

namespace
{
constexpr juce::dsp::ProcessSpec kSpec { 48000.0, 512, 2 };

juce::AudioBuffer<float> sinePair (float hz, int n, float leftAmp, float rightAmp)
{
    juce::AudioBuffer<float> b (2, n);
    for (int i = 0; i < n; ++i)
    {
        const float s = std::sin (2.0f * juce::MathConstants<float>::pi * hz * (float) i / 48000.0f);
        b.setSample (0, i, leftAmp * s);
        b.setSample (1, i, rightAmp * s);
    }
    return b;
}

float rmsOfTail (const juce::AudioBuffer<float>& b, int channel, int from)
{
    return b.getRMSLevel (channel, from, b.getNumSamples() - from);
}
} // namespace

TEST (UtilityStage, WidthScalesOnlyTheSideWhenEngagedAndAwayFromUnity)
{
    struct Case
    {
        float width;
        bool widthOn;
        float sideGain; // 1 = untouched
    };

    const Case cases[] = {
        { 1.0954452f, true, 1.0954452f },
        { 0.5f, true, 0.5f },
        { 2.5f, true, 2.0f },          // clamped at use
        { -1.0f, true, 0.0f },         // folds to mono
        { 1.000005f, true, 1.0f },     // within 1e-5 of unity: left alone
        { 1.0954452f, false, 1.0f },   // switched off (wide macro disengaged)
    };

    for (const auto& c : cases)
    {
        UtilityStage utility;
        utility.prepare (kSpec);
        zr::settings::UtilitySettings settings;
        settings.width = c.width;
        settings.widthOn = c.widthOn;
        utility.apply (settings);

        juce::AudioBuffer<float> block (2, 3);
        const float l[] = { 0.5f, -0.2f, 0.0f }, r[] = { 0.1f, 0.4f, -0.3f };
        for (int i = 0; i < 3; ++i)
        {
            block.setSample (0, i, l[i]);
            block.setSample (1, i, r[i]);
        }

        utility.process (block);

        for (int i = 0; i < 3; ++i)
        {
            // For the first sample, 0.5 and 0.1 give mid 0.3 and side 0.2. Width 0.5 halves the
            // side to 0.1, and the channels become 0.4 and 0.2.
            const float mid = (l[i] + r[i]) * 0.5f;
            const float side = (l[i] - r[i]) * 0.5f * c.sideGain;
            EXPECT_NEAR (block.getSample (0, i), mid + side, 1.0e-7f) << c.width << " " << c.widthOn;
            EXPECT_NEAR (block.getSample (1, i), mid - side, 1.0e-7f) << c.width << " " << c.widthOn;
        }
        EXPECT_EQ (utility.settings().width, c.width); // the stored value stays as written
    }
}

TEST (UtilityStage, GainAppliesAtOnceAndMonoSkipsTheWidth)
{
    UtilityStage utility;
    utility.prepare ({ 48000.0, 512, 1 });
    zr::settings::UtilitySettings settings;
    settings.widthOn = true;
    settings.width = 2.0f;

    // The same stage takes both gains, so a ramp on the way from 1.4523 to 0.5 would show in the
    // first sample of the second block.
    for (const float g : { 1.4523f, 0.5f })
    {
        settings.gainLinear = g;
        utility.apply (settings);
        juce::AudioBuffer<float> mono (1, 64);
        for (int i = 0; i < 64; ++i)
            mono.setSample (0, i, 0.25f);
        utility.process (mono);

        // No ramp: the first sample already carries the new gain.
        EXPECT_FLOAT_EQ (mono.getSample (0, 0), 0.25f * g);
        EXPECT_FLOAT_EQ (mono.getSample (0, 63), 0.25f * g);
    }
}

TEST (WideNestedChain, RunsWhenDisengagedOrAtTheCentreAndSkipsBetween)
{
    struct Case
    {
        float wide;
        bool runs;
    };

    // 0.50393 lies just off the centre at 0.503937 and still counts as the centre. The skipped
    // values lie between it and the disengaged end near 0.
    for (const auto& c : { Case { 0.0f, true }, Case { 0.01f, true }, Case { 0.03f, false }, Case { 0.3f, false },
                           Case { 0.50393f, true }, Case { 0.503937f, true }, Case { 1.0f, true }, Case { -1.0f, true } })
    {
        EXPECT_EQ (zr::mapping::wideChainRuns (c.wide), c.runs) << c.wide;

        // A skipped chain leaves the block alone even with non-unity filters.
        WideNestedChainStubStage chain;
        chain.prepare (kSpec);
        zr::settings::WidthSettings settings;
        settings.engaged = zr::mapping::wideChainRuns (c.wide);
        // With a flat filter a running chain could look like a skipped one; 6 dB makes the two
        // differ.
        settings.peakDb = 6.0f;
        chain.apply (settings);
        auto block = sinePair (1200.0f, 256, 0.5f, 0.5f);
        const auto original = block;
        chain.process (block);
        EXPECT_EQ (block.getSample (0, 100) == original.getSample (0, 100), ! c.runs) << c.wide;
    }
}

TEST (WideNestedChain, MappedAtWideZeroCutsTheMidsByPointSixFiveDecibels)
{
    // The chain's stage on its own, prepared and set as the graph does it.
    WideNestedChainStubStage chain;
    chain.prepare (kSpec);
    zr::mapping::MacroState m;
    for (std::size_t i = 0; i < zr::mapping::macroSpecs.size(); ++i)
        m[i] = zr::mapping::macroSpecs[i].defaultValue;

    struct Case
    {
        float wide;
        float gainDbAt1200;
    };

    // At 1200 Hz the high shelf (0 dB at wide 0, +0.35 dB at 1) adds a little.
    for (const auto& c : { Case { 0.0f, -0.65f }, Case { 0.503937f, 0.0f } })
    {
        m[zr::mapping::kWide] = c.wide;
        chain.apply (zr::mapping::mapMacros (m, zr::settings::Tuning {}).width);
        // Clears the filter memory left by the previous case, so that each measurement starts from
        // silence.
        chain.reset();

        // The first half lets the filters settle. The measured 4800 samples hold 120 whole cycles
        // of 40 samples, so no part cycle skews the RMS.
        auto block = sinePair (1200.0f, 9600, 0.5f, 0.25f);
        const float inRms = rmsOfTail (block, 0, 4800);
        chain.process (block);
        EXPECT_NEAR (20.0f * std::log10 (rmsOfTail (block, 0, 4800) / inRms), c.gainDbAt1200, 0.01f) << c.wide;
        // The right input is half as loud as the left, so its reference is half of inRms. Both
        // channels must get the same gain, a factor of about 0.928 for -0.65 dB.
        EXPECT_NEAR (20.0f * std::log10 (rmsOfTail (block, 1, 4800) / (0.5f * inRms)), c.gainDbAt1200, 0.01f) << c.wide;
    }
}
