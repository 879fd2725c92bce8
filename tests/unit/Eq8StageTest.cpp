#include "dsp/Eq8Stage.h"
#include "mapping/MacroMapping.h"

#include "TestHelpers.h"
#include "NoiseBlock.h"

#include <gtest/gtest.h>

#include <cmath>

using zr::dsp::Eq8Stage;
using zr::mapping::EqControls;
using zr::mapping::EqTable;

namespace
{
constexpr double kRate = 48000.0;
constexpr float kGrid100 = 0.78740156f;

constexpr std::array<float, 8> kEqAFreqs { 30.0f, 55.3045f, 131.9208f, 433.2374f, 1194.2001f, 3094.6685f, 8800.6582f, 18000.0f };
constexpr std::array<float, 8> kEqAGains { 0.0f, 1.1516f, -4.3388f, 0.0f, 0.0f, -1.8595f, 0.0f, 0.0f };
constexpr std::array<float, 8> kEqBFreqs { 30.0f, 43.3164f, 143.4116f, 433.2374f, 1194.2001f, 3197.0151f, 8800.6582f, 18000.0f };
constexpr std::array<float, 8> kEqBGains { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -0.85f, 0.0f, 0.0f };

float smoothstep (float z) { return z * z * (3.0f - 2.0f * z); }

// An equaliser voiced by the mapping from a band table and controls, then
// designed by the stage.
struct VoicedEq
{
    explicit VoicedEq (const EqTable& bandTable) : table (bandTable) { eq.prepare ({ kRate, 512, 2 }); }

    // The controls in place with some fields changed.
    template <typename Change>
    void change (Change&& changeControls)
    {
        changeControls (controls);
        redesign();
    }

    // A voicing and design again, with the controls in place.
    void redesign() { eq.apply (zr::mapping::eqVoicing (table, controls)); }

    std::array<bool, 8> activeBands() const
    {
        std::array<bool, 8> active {};
        for (std::size_t i = 0; i < active.size(); ++i)
            active[i] = eq.settings().bands[i].active;
        return active;
    }

    EqTable table;
    EqControls controls;
    Eq8Stage eq;
};

// The first equaliser as the rack drives it.
struct EqA : public ::testing::Test, VoicedEq
{
    EqA() : VoicedEq ({ kEqAFreqs, kEqAGains }) {}

    void design (float zunk, float air = 0.0f)
    {
        change ([&] (auto& c) { c.zunkAmount = zunk; c.airAmount = air; });
    }
};

// The second equaliser in its own voicing.
struct EqB : public ::testing::Test, VoicedEq
{
    EqB() : VoicedEq ({ kEqBFreqs, kEqBGains })
    {
        change ([] (auto& c) { c.eqBMode = true; c.softBand6Db = -4.0f; });
    }
};

// A peak filter's gain at its centre frequency is exactly its design gain.
float bandGainDb (const Eq8Stage& eq, int band)
{
    const auto i = (std::size_t) (band - 1);
    const double hz = std::max (eq.settings().bands[i].hz, 30.0f);
    return (float) juce::Decibels::gainToDecibels (eq.band (i).state->getMagnitudeForFrequency (hz, kRate), -400.0);
}

juce::AudioBuffer<float> noiseBlock (int n, int seed = 3) { return zr::test::noiseBuffer (2, n, seed, 0.5f); }
} // namespace

TEST_F (EqA, AtMacroPosition100TheBandsFollowTheTableScaledAndPulledDown)
{
    design (kGrid100);
    const float d = smoothstep (kGrid100); // 0.88362

    EXPECT_EQ (eq.settings().outputDb, 0.0f);
    EXPECT_NEAR (bandGainDb (eq, 3), -5.595f, 2.0e-3f);           // -4.3388 x 0.76 - 2.6 d
    EXPECT_NEAR (bandGainDb (eq, 4), -2.6f * d, 2.0e-3f);         // base 0, pulled down only
    EXPECT_NEAR (bandGainDb (eq, 2), 1.1516f * 0.76f, 2.0e-3f);  // above 0.45 dB: scaled
    EXPECT_NEAR (bandGainDb (eq, 6), -1.8595f * 0.76f, 2.0e-3f);

    const std::array<bool, 8> active { false, true, true, true, true, true, false, false };
    EXPECT_EQ (activeBands(), active);

    // Air shelf from AIR 0: -1 dB, minus 4 d; kept for the graph's snapshot.
    EXPECT_NEAR (eq.settings().airShelfDb, -1.0f - 4.0f * d, 1.0e-5f);
}

TEST_F (EqA, SmallBaseGainsStayBelowTheThreshold)
{
    // 0.4 dB is not scaled and stays under the 0.45 dB threshold; 0.5 dB is
    // scaled to 0.38 dB and drops under it; 0.6 dB scales to 0.456 dB.
    table.gainDb[0] = 0.5f;
    table.gainDb[6] = 0.4f;
    table.gainDb[7] = 0.6f;
    design (kGrid100);
    EXPECT_FALSE (eq.settings().bands[0].active);
    EXPECT_FALSE (eq.settings().bands[6].active);
    EXPECT_TRUE (eq.settings().bands[7].active);
    EXPECT_NEAR (bandGainDb (eq, 8), 0.6f * 0.76f, 2.0e-3f);
}

TEST_F (EqA, AtZunkZeroTheMidBandsLiftAndTheAirShelfIsCapped)
{
    design (0.0f, 1.0f); // even full AIR is capped at -7.5 dB

    for (int band : { 3, 4, 5 })
        EXPECT_NEAR (bandGainDb (eq, band), 2.76f, 2.0e-3f) << band;

    const std::array<bool, 8> active { false, false, true, true, true, false, false, false };
    EXPECT_EQ (activeBands(), active);
    EXPECT_EQ (eq.settings().airShelfDb, -7.5f);

    // The shelf at the top of the band reaches its design gain.
    const auto air = eq.shelf (Eq8Stage::airShelf).state->getMagnitudeForFrequency (kRate / 2, kRate);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (air), -7.5, 1.0e-3);
}

TEST_F (EqB, SoftBelowPointZeroEightChangesEveryVoicingRule)
{
    struct Case
    {
        float soft;
        float trimBeforeZunk;
        bool bandsLifted; // band 2 +1.85, bands 3-5 +1.2 dB, threshold 0.18
    };

    const float z = 0.5f;
    const float d = smoothstep (z);

    for (const auto& c : { Case { 0.0799f, -1.6f, true }, Case { 0.08f, 0.0f, false } })
    {
        SCOPED_TRACE (c.soft);
        change ([&] (auto& s) { s.softAmount = c.soft; s.zunkAmount = z; });

        EXPECT_FLOAT_EQ (eq.settings().outputDb, c.trimBeforeZunk - 0.5f * d);
        const std::array<bool, 8> active { false, c.bandsLifted, c.bandsLifted, c.bandsLifted, c.bandsLifted, true, false, false };
        EXPECT_EQ (activeBands(), active);

        if (c.bandsLifted)
        {
            EXPECT_NEAR (bandGainDb (eq, 2), 1.85f, 2.0e-3f);
            EXPECT_NEAR (bandGainDb (eq, 4), 1.2f, 2.0e-3f);
        }

        // Band 6 is forced to the soft gain, with Q 0.9, whatever its table gain.
        const auto forced = juce::dsp::IIR::ArrayCoefficients<float>::makePeakFilter (kRate, 3197.0151f, 0.9f, juce::Decibels::decibelsToGain (-4.0f));
        const juce::dsp::IIR::Coefficients<float> expected (forced);
        for (int i = 0; i < 5; ++i)
            EXPECT_FLOAT_EQ (eq.band (5).state->coefficients[i], expected.coefficients[i]) << i;
    }
}

TEST_F (EqB, TheOverridesLiftOtherwiseSilentBands)
{
    change ([] (auto& s) { s.zunkAmount = 0.5f; });
    EXPECT_FALSE (eq.settings().bands[3].active);

    change ([] (auto& s)
            {
                s.tuning.midDb = 0.5f;
                s.tuning.lowMidDb = 0.44f;
            });
    EXPECT_TRUE (eq.settings().bands[3].active);
    EXPECT_NEAR (bandGainDb (eq, 4), 0.5f, 2.0e-3f);
    EXPECT_FALSE (eq.settings().bands[1].active);
}

TEST_F (EqB, ATrimBelowATenThousandthOfADecibelIsNotApplied)
{
    // At zunk 0 the EQ B trim is the override alone.
    change ([] (auto& s) { s.zunkAmount = 0.0f; });
    const auto input = noiseBlock (256);

    auto render = [&] (float trimDb)
    {
        change ([trimDb] (auto& s) { s.tuning.outputDb = trimDb; });
        eq.reset();
        auto block = input;
        eq.process (block);
        return block;
    };

    const auto untrimmed = render (0.0f);
    const auto tiny = render (0.00005f);
    const auto small = render (0.0002f);
    EXPECT_FLOAT_EQ (eq.settings().outputDb, 0.0002f);

    bool smallDiffers = false;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            EXPECT_EQ (tiny.getSample (ch, i), untrimmed.getSample (ch, i));
            smallDiffers = smallDiffers || small.getSample (ch, i) != untrimmed.getSample (ch, i);
        }
    EXPECT_TRUE (smallDiffers);
}

TEST_F (EqB, GainsAtOrBelowMinus100DecibelsStayFinite)
{
    // The overrides can push bands and shelves to -100 dB and below, where
    // the decibel rule gives a linear gain of 0.
    change ([] (auto& s) { s.zunkAmount = 0.0f; });

    auto render = [&]
    {
        redesign();
        eq.reset();
        juce::AudioBuffer<float> block (2, 4800);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample (ch, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 20.0 * i / kRate));
        eq.process (block);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
                if (! std::isfinite (block.getSample (ch, i)))
                    ADD_FAILURE() << "non-finite sample " << ch << ":" << i;
        return block;
    };

    controls.tuning.highShelfDb = -200.0f;
    // The air shelf cuts the highs, not everything: 20 Hz still comes through.
    EXPECT_GT (render().getRMSLevel (0, 2400, 2400), 0.3f);

    controls.tuning.midDb = -150.0f;
    render();
    EXPECT_TRUE (eq.settings().bands[3].active);
}

TEST (Eq8Stage, ResetClearsTheFilterStates)
{
    Eq8Stage eq;
    eq.prepare ({ kRate, 64, 2 });
    eq.apply (zr::mapping::eqVoicing ({ kEqAFreqs, kEqAGains }, {}));

    auto first = noiseBlock (64, 9);
    auto again = first;
    eq.process (first);
    auto dirty = noiseBlock (64, 11);
    eq.process (dirty);
    eq.reset();
    eq.process (again);

    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (again.getSample (1, i), first.getSample (1, i));
}

TEST (Eq8Stage, TheRackVoicesItsEqualisersFromTheseTables)
{
    EXPECT_EQ (zr::mapping::kEqATable.frequencyHz, kEqAFreqs);
    EXPECT_EQ (zr::mapping::kEqATable.gainDb, kEqAGains);
    EXPECT_EQ (zr::mapping::kEqBTable.frequencyHz, kEqBFreqs);
    EXPECT_EQ (zr::mapping::kEqBTable.gainDb, kEqBGains);
}
