/*
 * Compares the drive shapers and the stages built on them with results worked out separately in
 * the tests: closed formulas, a second design of the same filter, or another instance of the same
 * stage. Stages process in place, so a test keeps the untouched input beside the block it hands
 * over. The overdrive fixtures prepare a stage, apply settings and then alter them step by step;
 * the crest tests build on that set-up with a wet level too low to touch the audio. The last part
 * runs stereo and single-channel instances over the same noise and demands identical bits.
 */
#include "dsp/DriveStages.h"
#include "dsp/ParallelClipperStage.h"
#include "dsp/ZunkColourStage.h"
#include "shared/dsp/DriveColor.h"

#include "TestHelpers.h"
#include "NoiseBlock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using shared::dsp::DriveShape;
using shared::dsp::shapeDriveSample;
using zr::dsp::OverdriveStage;
using zr::dsp::SaturatorStage;

namespace
{
constexpr double kRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;

juce::AudioBuffer<float> noiseBlock (int n, int seed, float amplitude = 1.0f) { return zr::test::noiseBuffer (2, n, seed, amplitude); }

float gainOf (float dB) { return juce::Decibels::decibelsToGain (dB); }
} // namespace

TEST (DriveCurves, EachShapeAtAFewInputs)
{
    struct Case
    {
        DriveShape shape;
        float x, drive, asym;
        double expected;
    };

    // Each expected value follows from u = drive x input. Atan is scaled so that u = 1 gives 0.5;
    // Rational is u / (1 + |u|), so 3 gives 3/4 and -1 gives -1/2. An asymmetry of 0.2 turns 0.5
    // into 0.6 and -0.5 into -0.4 ahead of the tanh, so the positive half is driven harder.
    const Case cases[] = {
        { DriveShape::Tanh, 0.5f, 2.0f, 0.0f, std::tanh (1.0) },
        { DriveShape::Tanh, -3.0f, 1.0f, 0.0f, std::tanh (-3.0) },
        { DriveShape::Atan, 1.0f, 1.0f, 0.0f, 0.5 },
        { DriveShape::Atan, -2.0f, 0.5f, 0.0f, -0.5 },
        { DriveShape::Rational, 1.0f, 3.0f, 0.0f, 0.75 },
        { DriveShape::Rational, -0.5f, 2.0f, 0.0f, -0.5 },
        { DriveShape::AsymTanh, 0.5f, 1.0f, 0.2f, std::tanh (0.6) },
        { DriveShape::AsymTanh, -0.5f, 1.0f, 0.2f, std::tanh (-0.4) },
        { DriveShape::NormalizedTanh, 0.5f, 1.0f, 0.0f, std::tanh (0.5) / std::tanh (1.0) },
        { DriveShape::NormalizedTanh, 1.0f, 1.0e-4f, 0.0f, std::tanh (1.0e-4) / 0.001 }, // floor of the divisor
        { DriveShape::NormalizedTanh, 1.0f, 0.0f, 0.0f, 0.0 },
        { DriveShape::Cubic, 2.0f, 1.0f, 0.0f, 1.0 },                 // clipped: 1.5 x (1 - 1/3)
        { DriveShape::Cubic, 0.5f, 1.0f, 0.0f, 1.5 * (0.5 - 0.125 / 3.0) },
        { DriveShape::SqrtSigmoid, 1.0f, 1.0f, 0.0f, 1.0 / std::sqrt (2.0) },
        { DriveShape::SqrtSigmoid, -3.0f, 1.0f, 0.0f, -3.0 / std::sqrt (10.0) },
        { (DriveShape) 9, 0.5f, 2.0f, 0.0f, std::tanh (1.0) },        // unknown values act as tanh
        { (DriveShape) -1, 0.5f, 2.0f, 0.3f, std::tanh (1.0) },
    };

    // The last three arguments are the cubic's input scale, threshold and output gain; at 1 they
    // leave the curves as the table has them. The tolerance covers single-precision results held
    // against double-precision expectations.
    for (const auto& c : cases)
        EXPECT_NEAR (shapeDriveSample (c.x, c.drive, c.shape, c.asym, 1.0f, 1.0f, 1.0f), c.expected, 2.0e-6)
            << (int) c.shape << " x=" << c.x << " drive=" << c.drive;

    // Cubic knee parameters: threshold 2 moves the knee, the output gain scales.
    EXPECT_NEAR (shapeDriveSample (1.0f, 1.0f, DriveShape::Cubic, 0.0f, 1.0f, 2.0f, 0.5f), 0.5 * 3.0 * (0.5 - 0.125 / 3.0), 2.0e-6);
    // The input scale acts ahead of the knee: 0.25 x 4 lands right on the threshold of 1, where
    // 1.5 x (1 - 1/3) = 1.
    EXPECT_NEAR (shapeDriveSample (0.25f, 1.0f, DriveShape::Cubic, 0.0f, 4.0f, 1.0f, 1.0f), 1.0, 2.0e-6);

    // A zero threshold gives silence, never 0/0 on silent input.
    for (const float x : { 0.0f, 0.5f, -2.0f })
        EXPECT_EQ (shapeDriveSample (x, 1.0f, DriveShape::Cubic, 0.0f, 1.0f, 0.0f, 1.0f), 0.0f) << x;
}

TEST (DriveColorProcessor, GainsShaperAndMix)
{
    shared::dsp::DriveColorParams p;
    p.inputDb = 6.0f;
    p.drive = 1.5f;
    p.shape = DriveShape::Cubic;
    p.cubicThreshold = 0.5f;
    p.cubicOutputDb = -6.0f;
    p.outputDb = -3.0f;

    // Mixes outside 0 to 1 must act as the nearest end: 1.7 is all shaped signal, -1 is none of
    // it.
    for (float mix : { 0.25f, 1.7f, -1.0f })
    {
        SCOPED_TRACE (mix);
        p.mix = mix;
        shared::dsp::DriveColorProcessor processor;
        processor.prepare ({ kRate, 64, 2 });
        // Parameters given after prepare have to hold in full from the first sample on, since the
        // comparison starts at sample 0 and leaves no room for a ramp.
        processor.setParams (p);

        const auto input = noiseBlock (64, 4);
        auto block = input;
        processor.process (block);

        const float m = juce::jlimit (0.0f, 1.0f, mix);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 64; ++i)
            {
                // The unshaped share of the mix is taken after the input gain, not from the raw
                // input. At mix 0 the result is therefore still 6 dB - 3 dB = 3 dB louder than
                // what went in.
                const float l = gainOf (6.0f) * input.getSample (ch, i);
                const float s = shapeDriveSample (l, 1.5f, DriveShape::Cubic, 0.0f, 1.0f, 0.5f, gainOf (-6.0f));
                EXPECT_NEAR (block.getSample (ch, i), gainOf (-3.0f) * ((1.0f - m) * l + m * s), 1.0e-6f);
            }
    }
}

namespace
{
// An overdrive with the wide macro engaged and every optional part off.
struct Overdrive : public ::testing::Test
{
    void SetUp() override
    {
        // A newly built stage, not just a prepared one: tests may call SetUp again in mid-run and
        // rely on nothing surviving from the stage before, the crest measure included.
        od = OverdriveStage();
        od.prepare ({ kRate, 512, 2 });
        od.apply (base);
    }

    // The same settings with some fields changed.
    template <typename Change>
    void applyChanged (Change&& change)
    {
        // Works on a copy of what the stage holds now, not of the base settings, so successive
        // calls add up: a field changed earlier keeps its value until it is changed again or SetUp
        // runs.
        auto settings = od.settings();
        change (settings);
        od.apply (settings);
    }

    static zr::settings::OverdriveSettings baseSettings()
    {
        zr::settings::OverdriveSettings s;
        s.engaged = true;
        s.wet = 0.3f;
        s.preserve = 0.4f;
        s.drive = 3.0f;
        s.inputDb = 2.0f;
        s.outputDb = -1.5f;
        s.shape = (int) DriveShape::AsymTanh;
        s.asym = 0.1f;
        return s;
    }

    const zr::settings::OverdriveSettings base = baseSettings();
    OverdriveStage od;
};

// Whole-block sine with an integer number of periods.
juce::AudioBuffer<float> sineBlock (int n, double hz, float amplitude)
{
    // The phase starts at zero in every call. With whole periods (480 samples at 1 kHz hold ten)
    // the same block can be fed over and over without a jump at the seam, which would add peaks
    // and disturb a crest measurement.
    juce::AudioBuffer<float> b (2, n);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample (ch, i, amplitude * (float) std::sin (2.0 * kPi * hz * i / kRate));
    return b;
}
} // namespace

TEST_F (Overdrive, DirectTopologyMatchesItsClosedForm)
{
    const auto input = noiseBlock (512, 7);
    auto block = input;
    od.process (block);

    // The input gain belongs to the wet path alone, while the output gain covers the sum. With a
    // wet level of 0.3 the dry input keeps a weight of 0.7, and the wet part is 0.4 (preserve) of
    // the gained input plus 0.6 of the shaped one.
    const float gi = gainOf (2.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
        {
            const float d = input.getSample (ch, i);
            const float shaped = shapeDriveSample (gi * d, 3.0f, DriveShape::AsymTanh, 0.1f, 1.0f, 1.0f, 1.0f);
            const float expected = gainOf (-1.5f) * (d + 0.3f * (0.4f * gi * d + 0.6f * shaped - d));
            EXPECT_NEAR (block.getSample (ch, i), expected, 2.0e-6f) << ch << ":" << i;
        }
}

TEST_F (Overdrive, GatesLeaveTheBlockUntouched)
{
    struct Case
    {
        bool engaged;
        float wet;
    };

    // Either condition is enough to bypass the stage: not engaged, or a wet level of next to
    // nothing. The base settings have an output gain of -1.5 dB, so exact equality also proves
    // that this trim is skipped along with the shaping.
    for (const auto& c : { Case { false, 0.3f }, Case { true, 0.5e-6f } })
    {
        applyChanged ([&] (auto& s) { s.engaged = c.engaged; s.wet = c.wet; });
        const auto input = noiseBlock (64, 2);
        auto block = input;
        od.process (block);
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ (block.getSample (0, i), input.getSample (0, i)) << c.engaged << " " << c.wet;
    }
}

TEST_F (Overdrive, WetDelayReturnsTheSampleWrittenDSamplesEarlierPerChannel)
{
    // Fully wet and fully preserved: the processed path is the input itself.
    for (int delay : { 3, 8 })
    {
        SCOPED_TRACE (delay);
        // The pass for the previous delay ended with a processed block, so its samples must be
        // gone by now: the outputs before the delay has filled are expected to be zero.
        od.prepare ({ kRate, 512, 2 });
        applyChanged ([&] (auto& s) {
            s.wet = 1.0f;
            s.preserve = 1.0f;
            s.inputDb = 0.0f;
            s.outputDb = 0.0f;
            s.wetDelaySamples = delay;
        });

        // Two blocks, so the ring carries across the block boundary.
        const auto input = noiseBlock (20, delay);
        // Blocks of 11 and 9 samples make up the 20 of the input.
        for (int start : { 0, 11 })
        {
            juce::AudioBuffer<float> block (2, start == 0 ? 11 : 9);
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input, ch, start, block.getNumSamples());
            od.process (block);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block.getNumSamples(); ++i)
                {
                    // Position in the whole input, not in the block. With a delay of 3 the second
                    // block's first output is sample 11 + 0 - 3 = 8, which was written during the
                    // first block; negative positions lie before the start and read as silence.
                    const int source = start + i - delay;
                    EXPECT_FLOAT_EQ (block.getSample (ch, i), source < 0 ? 0.0f : input.getSample (ch, source)) << ch << ":" << start + i;
                }
        }

        // reset empties the ring: the next block starts with D zeros again.
        od.reset();
        auto again = input;
        od.process (again);
        for (int i = 0; i < delay; ++i)
            EXPECT_EQ (again.getSample (1, i), 0.0f);
    }
}

TEST_F (Overdrive, FilteredTopologyWithNeutralFiltersMatchesTheDirectOne)
{
    // Emphasis, all-pass and delay exercise the shared per-channel states.
    auto settings = base;
    settings.preHighpassDb = 3.0f;
    settings.wetHighpassDb = -2.0f;
    settings.postHighpassDb = 1.5f;
    settings.wetAllpass = 0.4f;
    settings.wetDelaySamples = 2;
    // Taken before the shelves are set below, so this stage stays on the direct path while the
    // other one gets the same settings plus its three shelves.
    od.apply (settings);

    // The three shelves switched on at a gain within 0.0002 dB of unity (the
    // least that switches them on); no crest tilt.
    settings.preShelfDb = settings.wetShelfDb = settings.postShelfDb = 2.0e-4f;
    OverdriveStage filtered;
    filtered.prepare ({ kRate, 512, 2 });
    filtered.apply (settings);
    // Without this the comparison could pass for nothing: if the tiny gains failed to switch the
    // shelves on, both stages would run the same path.
    ASSERT_TRUE (filtered.design().preShelfOn && filtered.design().wetShelfOn && filtered.design().postShelfOn);

    // Several blocks with different noise, so that filter and delay states carried from one block
    // to the next are compared too. The tolerance has to hold the shelves' own effect, about
    // 0.000023 of the signal for each.
    for (int b = 0; b < 3; ++b)
    {
        const auto input = noiseBlock (128, 20 + b);
        auto direct = input;
        auto viaFilters = input;
        od.process (direct);
        filtered.process (viaFilters);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 128; ++i)
                ASSERT_NEAR (viaFilters.getSample (ch, i), direct.getSample (ch, i), 1.0e-4f) << b << ":" << ch << ":" << i;
    }
}

TEST_F (Overdrive, FilteredTopologyFiltersTheWetPath)
{
    applyChanged ([] (auto& s) {
        s.wet = 1.0f;
        s.preserve = 1.0f;
        s.inputDb = 0.0f;
        s.outputDb = 0.0f;
        s.wetLowpassHz = 1000.0f;
    });
    ASSERT_TRUE (od.design().wetLowpassOn);

    // The tone lies a decade above the low-pass. Unfiltered, its RMS level would be 0.5 / sqrt (2)
    // = 0.354; a drop of 20 dB would still leave 0.035 and fail, so the limit asks for about 31
    // dB. Only the second half is measured, once the filter's onset has died away.
    auto block = sineBlock (4800, 10000.0, 0.5f);
    od.process (block);
    EXPECT_LT (block.getRMSLevel (0, 2400, 2400), 0.01f);
}

namespace
{
// The crest tilt alone: a post shelf at -3 dB and a wet level that skips the
// rest of the stage.
struct CrestTilt : public Overdrive
{
    void SetUp() override
    {
        Overdrive::SetUp(); // a new stage: the crest measure starts at 12 dB
        // Must follow the base SetUp, which replaces the stage and its settings. The tiny wet
        // level leaves the audio alone while the crest measure and the shelf design still run, so
        // the design can be observed by itself.
        applyChanged ([] (auto& s) {
            s.wet = 0.5e-6f;
            s.zunkSmooth = 0.8f;
            s.postShelfHz = 3000.0f;
            s.postShelfDb = -3.0f;
        });
    }

    void run (const juce::AudioBuffer<float>& block, int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            // Processing is in place, so each pass gets its own copy and the caller's block stays
            // usable as the reference. Sample 1 is compared because a sine starts at 0, where a
            // change of gain would not show.
            auto copy = block;
            od.process (copy);
            ASSERT_EQ (copy.getSample (0, 1), block.getSample (0, 1)); // the audio itself is not processed
        }
    }

    std::array<float, 5> postCoefficients() const
    {
        std::array<float, 5> c {};
        // JUCE stores a second-order filter as five values, already divided by a0: b0, b1, b2, a1,
        // a2.
        for (int i = 0; i < 5; ++i)
            c[(size_t) i] = od.postShelfFilter().state->coefficients[i];
        return c;
    }

    static std::array<float, 5> shelfAt (float dB)
    {
        // The tests compare these coefficients for exact equality, so rate, frequency, Q and the
        // way the gain is derived must match the stage's own design; 3000 Hz is the post shelf
        // frequency chosen in SetUp.
        const juce::dsp::IIR::Coefficients<float> coeffs (juce::dsp::IIR::ArrayCoefficients<float>::makeHighShelf (kRate, 3000.0f, 0.707f, gainOf (dB)));
        std::array<float, 5> c {};
        for (int i = 0; i < 5; ++i)
            c[(size_t) i] = coeffs.coefficients[i];
        return c;
    }

    static juce::AudioBuffer<float> spikes()
    {
        // One full-scale sample among 480 gives a peak of 1 and an RMS level of 1 / sqrt (480) =
        // 0.046, hence a crest of about 27 dB. The opposite signs make no difference to either
        // figure.
        juce::AudioBuffer<float> b (2, 480);
        b.clear();
        b.setSample (0, 0, 1.0f);
        b.setSample (1, 0, -1.0f);
        return b;
    }
};
} // namespace

TEST_F (CrestTilt, SteadySineAndSpikesSetTheTiltExtremes)
{
    struct Case
    {
        const char* what;
        juce::AudioBuffer<float> block;
        float tiltDb;
    };

    const Case cases[] = { { "sine, crest 3 dB", sineBlock (480, 1000.0, 0.5f), -2.5f },
                           { "spikes, crest 27 dB", spikes(), 2.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Starts each case from a crest measure of 12 dB; otherwise the spikes would begin where
        // the sine had left it.
        SetUp();
        // 400 blocks of 480 samples are four seconds, time for the measure to settle. The applied
        // gain then nears -3 + 0.8 x -2.5 = -5 dB for the sine and -3 + 0.8 x 2 = -1.4 dB for the
        // spikes.
        run (c.block, 400);
        // The shelf follows the settling target in steps of at least 0.08 dB.
        EXPECT_NEAR (od.design().postShelfAppliedDb, -3.0f + 0.8f * c.tiltDb, 0.08f);
        EXPECT_EQ (postCoefficients(), shelfAt (od.design().postShelfAppliedDb));
    }
}

TEST_F (CrestTilt, ChangesBelowEightHundredthsOfADecibelAreIgnored)
{
    // Once settled on the sine the tilt is -2.5 dB. A new apply puts the
    // shelf back at its base; the tilt's share (zunkSmooth x -2.5 dB) then
    // moves it only when that is 0.08 dB or more.
    const auto sine = sineBlock (480, 1000.0, 0.5f);
    // The settled measure has to survive the apply calls that follow, because each of them is
    // given just one more block to show its effect.
    run (sine, 400);

    applyChanged ([] (auto& s) { s.zunkSmooth = 0.02f; }); // target 0.05 dB away
    const auto atBase = postCoefficients();
    ASSERT_EQ (atBase, shelfAt (-3.0f));
    run (sine, 1);
    EXPECT_EQ (od.design().postShelfAppliedDb, -3.0f);
    EXPECT_EQ (postCoefficients(), atBase);

    applyChanged ([] (auto& s) { s.zunkSmooth = 0.04f; }); // 0.1 dB away
    run (sine, 1);
    // Compared exactly below, which works because the tilt has reached its limit of -2.5 dB and is
    // not merely close to it: the result is -3.1 dB, rounded the same way on both sides.
    const float target = -3.0f + 0.04f * -2.5f;
    EXPECT_EQ (od.design().postShelfAppliedDb, target);
    EXPECT_EQ (postCoefficients(), shelfAt (target));
}

TEST_F (CrestTilt, TheSwitchTurnsItOff)
{
    const auto sine = sineBlock (480, 1000.0, 0.5f);

    // Turned off, the measure itself stands still, not just the shelf: after 50 blocks of sine the
    // crest is still exactly its starting 12 dB. Turned on again, a single block is enough to move
    // it.
    applyChanged ([] (auto& s) { s.crestTiltOn = false; });
    run (sine, 50);
    EXPECT_EQ (od.design().crestDb, 12.0f);
    EXPECT_EQ (od.design().postShelfAppliedDb, -3.0f);

    applyChanged ([] (auto& s) { s.crestTiltOn = true; });
    run (sine, 1);
    EXPECT_LT (od.design().crestDb, 12.0f);
}

TEST_F (CrestTilt, AnEmptyBlockCountsAsSilence)
{
    juce::AudioBuffer<float> empty (2, 0);
    // With no samples there is nothing to average over, so a mean taken by dividing by the count
    // would be 0/0. The measure must stay finite, since a NaN would stick in every later value.
    od.process (empty);
    EXPECT_TRUE (std::isfinite (od.design().crestDb));
    EXPECT_LT (od.design().crestDb, 12.0f); // moved toward 0 dB
}

namespace
{
struct Saturator : public ::testing::Test
{
    void SetUp() override { sat.prepare ({ kRate, 512, 2 }); }
    SaturatorStage sat;
};
} // namespace

TEST_F (Saturator, DryWetZeroOnlyTrims)
{
    for (float dryWet : { 0.0f, -0.3f })
    {
        zr::settings::SaturatorSettings settings;
        settings.outputTrim = 0.5f;
        settings.dryWet = dryWet;
        // Set well away from 1 so that any trace of the wet path would break the exact comparison.
        // A negative mix has to act as 0 and not subtract wet signal.
        settings.preGain = 3.0f;
        sat.apply (settings);
        const auto input = noiseBlock (64, 5);
        auto block = input;
        sat.process (block);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 64; ++i)
                EXPECT_EQ (block.getSample (ch, i), 0.5f * input.getSample (ch, i));
    }
}

TEST_F (Saturator, WetPathMatchesTheReferenceFormula)
{
    // Settings of the mapping at macro position 100 (smoothstep 0.88362).
    const float s = 0.88362f;
    // In numbers: the pre-gain comes to 4.086 dB (a factor of 1.60), the output gain to -16.14 dB
    // (0.156), and the hard clip gets a share of 0.31 against 0.69 for the soft curve.
    zr::settings::SaturatorSettings v;
    v.highBandMix = 0.3f * (1.0f - 0.28f * s) + 0.032f * s;
    v.highBandDrive = 1.75f - 1.23f * s;
    v.asymMix = 0.58f * s;
    v.asymBias = 0.075f * s;
    v.squareCoef = 0.12f * s;
    v.cubicCoef = 0.14f * s * s;
    v.clipBlend = 1.0f - 0.78f * s;
    v.preGain = gainOf (4.0157447f + 0.08f * s);
    v.drive = 1.1f;
    v.outputGain = gainOf (-2.4f * s - 14.015746f);
    v.dryWet = 0.62f;
    sat.apply (v);

    // A one-pole low-pass at 1 kHz: q = exp (-0.1309) = 0.877 at 48 kHz.
    const float q = sat.lowpassCoefficient();
    EXPECT_FLOAT_EQ (q, (float) std::exp (-2.0 * kPi * 1000.0 / kRate));

    const auto input = noiseBlock (256, 8, 0.9f);
    auto block = input;
    sat.process (block);

    for (int ch = 0; ch < 2; ++ch)
    {
        double p = 0.0;
        for (int i = 0; i < 256; ++i)
        {
            const double x = input.getSample (ch, i);
            const double o = x * v.preGain * 1.1;
            // The high band is the sample minus the low-pass state of the sample before, so this
            // line has to precede the update of p. On the first sample p is 0 and the whole signal
            // counts as high band.
            const double h = o - p;
            p = o - q * (o - p);
            const double u = o - v.cubicCoef * o * o * o;
            double core = std::clamp (u, -1.0, 1.0) * v.clipBlend + (1.0 - v.clipBlend) * std::tanh (0.78 * u);
            // The bias changes the slope by sign: about 0.72 + 0.066 for positive input and 0.72 -
            // 0.066 for negative. The square term is written u x |u| so that it keeps the sign of
            // its input.
            const double b = u >= 0.0 ? v.asymBias : -v.asymBias;
            core = core * (1.0 - v.asymMix) + v.asymMix * (v.squareCoef * u * std::abs (u) + std::tanh (u * (0.72 + b)));
            // The core is limited to +/-1 before the high band is added, so the sum can exceed 1
            // ahead of the output gain.
            const double wetSample = v.outputGain * (std::clamp (core, -1.0, 1.0) + v.highBandMix * std::tanh (v.highBandDrive * h));
            const double expected = (1.0 - 0.62) * x + 0.62 * wetSample;
            EXPECT_NEAR (block.getSample (ch, i), expected, 2.0e-6) << ch << ":" << i;
        }
    }

    // The one-pole state survives the block and is cleared by reset.
    EXPECT_NE (sat.lowpassStates()[1], 0.0f);
    // Index 1 is the second channel's state, so a reset that reached the first channel alone would
    // fail here.
    sat.reset();
    EXPECT_EQ (sat.lowpassStates()[1], 0.0f);
}

// The shapers run a stereo block's two channels side by side (and the colour
// stage its two curves a run apart); each channel must come out as it does
// through the same stage on its own. Block lengths below, at and across the
// runs, with the state carried over several blocks; the colour stage with
// either curve alone too, and with exact maths.
namespace
{
template <typename Stage, typename Settings>
void expectStereoMatchesEachChannelAlone (const Settings& settings, const char* what)
{
    for (const int n : { 1, 13, 64, 65, 130, 333, 512 })
    {
        // New instances for each length, since a state left over from the previous length would
        // blur which one caused a difference.
        Stage stereo, left, right;
        // Settings on both sides of the preparation, which picks the tanh
        // from them.
        for (auto* stage : { &stereo, &left, &right })
        {
            stage->apply (settings);
            stage->prepare ({ kRate, 512, 2 });
            stage->apply (settings);
        }

        for (int blockIndex = 0; blockIndex < 4; ++blockIndex)
        {
            auto block = noiseBlock (n, 40 + blockIndex, 1.5f);
            // The two channels are copied out before anything is processed, because the stereo
            // stage overwrites its block.
            juce::AudioBuffer<float> l (1, n), r (1, n);
            l.copyFrom (0, 0, block, 0, 0, n);
            r.copyFrom (0, 0, block, 1, 0, n);

            stereo.process (block);
            left.process (l);
            right.process (r);

            // Compares bits rather than values: there is no tolerance, and even 0 against -0
            // counts as a difference. Vectorised and single-channel paths must therefore do the
            // same arithmetic in the same order.
            ASSERT_EQ (std::memcmp (block.getReadPointer (0), l.getReadPointer (0), sizeof (float) * (std::size_t) n), 0)
                << what << ": left, " << n << " samples, block " << blockIndex;
            ASSERT_EQ (std::memcmp (block.getReadPointer (1), r.getReadPointer (0), sizeof (float) * (std::size_t) n), 0)
                << what << ": right, " << n << " samples, block " << blockIndex;
        }
    }
}
} // namespace

TEST (Shapers, TwoChannelsComeOutAsEachChannelAlone)
{
    for (const bool exact : { false, true })
    {
        zr::settings::SaturatorSettings sat;
        sat.asymMix = 0.5f;
        sat.asymBias = 0.07f;
        sat.squareCoef = 0.1f;
        sat.cubicCoef = 0.1f;
        sat.clipBlend = 0.3f;
        sat.preGain = 1.6f;
        sat.dryWet = 0.8f;
        sat.exactMaths = exact;
        expectStereoMatchesEachChannelAlone<SaturatorStage> (sat, "saturator");

        zr::settings::ParallelClipperSettings clip;
        clip.wet = 0.6f;
        clip.exactMaths = exact;
        expectStereoMatchesEachChannelAlone<zr::dsp::ParallelClipperStage> (clip, "clipper");

        // Both amounts together, then each with the other at zero, so that the paths for a single
        // curve are covered as well as the pair.
        for (const auto& [amount, halfAmount] : { std::pair { 0.8f, 0.4f }, std::pair { 0.8f, 0.0f }, std::pair { 0.0f, 0.4f } })
        {
            zr::settings::ZunkChainSettings colour;
            colour.amount = amount;
            colour.halfAmount = halfAmount;
            colour.exactMaths = exact;
            expectStereoMatchesEachChannelAlone<zr::dsp::ZunkColourStage> (colour, "colour");
        }
    }
}
