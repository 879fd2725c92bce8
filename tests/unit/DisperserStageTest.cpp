/*
 * Exercises the disperser stage from its designed filter sections to its audio output. Amount and
 * frequency go through the real mapping to become settings, apply hands these to the stage, and
 * prepare supplies the sample rate and block shape. Some tests inspect the design or the motion
 * values, others compare samples, and the broadest one runs the stage beside a plain reference
 * model block by block. Since process works in place, inputs are copied wherever they are needed
 * again.
 */
#include "dsp/DisperserStage.h"
#include "mapping/MacroMapping.h"

#include "DisperserReference.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using zr::dsp::DisperserStage;

namespace
{
using Tuning = zr::settings::DisperserTuning;

// The Q amount is tied to the amount, as the macro mapping does it: 0.5 at amount 0, 0.2992126 at
// amount 1. The clamp matters only for amounts outside the range used here.
zr::settings::DisperserSettings voicing (float amount, float frequency, const Tuning& tuning = {})
{
    return zr::mapping::disperserVoicing (amount, frequency, std::clamp (0.5f - 0.2007874f * amount, 0.0f, 1.0f), tuning);
}

void setUp (DisperserStage& s, float amount, float frequency, double fs = 48000.0, juce::uint32 channels = 2, juce::uint32 block = 512)
{
    s.apply (voicing (amount, frequency));
    s.prepare ({ fs, block, channels });
}

// Response of a normalised second-order section at f Hz.
std::complex<double> sectionResponse (const DisperserStage::KhSection& c, double f, double fs)
{
    // z1 is a delay of one sample at this frequency. The leading 1 of the denominator stands for
    // a0, so the coefficients must already be divided by it. The sum is done in double to keep its
    // own rounding well below the tolerances of the callers.
    const auto z1 = std::polar (1.0, -juce::MathConstants<double>::twoPi * f / fs);
    const auto z2 = z1 * z1;
    return ((double) c.b0 + (double) c.b1 * z1 + (double) c.b2 * z2) / (1.0 + (double) c.a1 * z1 + (double) c.a2 * z2);
}

enum class Signal { noise, sines };

// The same seed gives the same noise, uniform between -0.5 and 0.5, while the sines ignore the
// seed. Time is counted at 48 kHz whatever rate the stage runs at.
juce::AudioBuffer<float> testSignal (Signal kind, int length, int seed, int channels = 2)
{
    // Two channels are filled even when one is asked for, so a mono caller has to copy channel 0
    // only.
    juce::AudioBuffer<float> b (std::max (2, channels), length);
    juce::Random rng (seed);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / 48000.0;
        if (kind == Signal::noise)
        {
            b.setSample (0, i, rng.nextFloat() - 0.5f);
            b.setSample (1, i, rng.nextFloat() - 0.5f);
        }
        else
        {
            b.setSample (0, i, (float) (0.5 * std::sin (2 * M_PI * 220.0 * t) + 0.2 * std::sin (2 * M_PI * 3100.0 * t)));
            b.setSample (1, i, (float) (0.3 * std::sin (2 * M_PI * 55.0 * t) * (1.0 + std::sin (2 * M_PI * 0.7 * t))));
        }
        // Further channels are a mix of the first two, so they carry a signal of their own rather
        // than a copy.
        for (int ch = 2; ch < channels; ++ch)
            b.setSample (ch, i, 0.5f * b.getSample (0, i) - 0.7f * b.getSample (1, i));
    }
    return b;
}
} // namespace

TEST (DisperserStage, ModelCountsAndCentre)
{
    struct Case
    {
        float amount, frequency;
        double fs;
        int kh, phaser;
        float centre;
    };

    // A centre of 0 means that the row does not check it. The low-roll row has 6 sections where
    // the same amount at the top frequency has 16.
    const Case cases[] = {
        { 0.0f, 0.5f, 48000.0, 0, 0, 1138.0f },
        { 0.001f, 0.5f, 48000.0, 1, 15, 1138.0f }, // smallest amounts still engage 0.35 of the chain
        { 1.0f, 1.0f, 48000.0, 16, 42, 18500.0f },
        { 1.0f, 1.0f, 32000.0, 16, 42, 18500.0f },
        { 1.0f, 0.08f, 48000.0, 6, 42, 0.0f },     // low-roll mode
        { 0.2f, 0.081f, 48000.0, 5, 22, 0.0f },
    };

    for (const auto& c : cases)
    {
        DisperserStage s;
        setUp (s, c.amount, c.frequency, c.fs);
        SCOPED_TRACE (testing::Message() << c.amount << " / " << c.frequency << " at " << c.fs);
        const auto d = s.design();
        EXPECT_EQ (d.khStages, c.kh);
        EXPECT_EQ (d.phaserStages, c.phaser);
        if (c.centre > 0.0f)
            EXPECT_NEAR (d.centerHz, c.centre, c.centre * 2.0e-3f);

        // Every active section is an all-pass with its half-turn at the
        // centre, which stays below 0.45 fs; inactive ones are the identity.
        const double f = std::clamp ((double) d.centerHz, 30.0, 0.45 * c.fs);
        // At 32 kHz the reported centre stays at 18500 Hz, but the sections turn at 0.45 x 32000 =
        // 14400 Hz. That is why the half-turn is looked for at f and not at centerHz.
        for (int i = 0; i < DisperserStage::kMaxKhStages; ++i)
        {
            const auto& sec = d.khSections[(size_t) i];
            if (i < d.khStages)
            {
                EXPECT_NEAR (std::abs (sectionResponse (sec, 1234.0, c.fs)), 1.0, 1.0e-5);
                // A half-turn at unit magnitude is the value -1, so the real part alone shows
                // both.
                EXPECT_NEAR (std::real (sectionResponse (sec, f, c.fs)), -1.0, 1.0e-4);
            }
            else
            {
                EXPECT_EQ (sec.b0, 1.0f);
                EXPECT_EQ (sec.a1, 0.0f);
            }
        }
    }
}

TEST (DisperserStage, AtZeroAmountOnlyTheChainGainRemains)
{
    DisperserStage s;
    setUp (s, 0.0f, 0.5f);
    auto in = testSignal (Signal::noise, 512, 3);

    auto out = in;
    s.process (out);
    // The comparison is exact from the first sample, so the gain may neither ramp in nor pass
    // through a filter that rounds.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i) * 0.85f);

    // The same stage goes on without prepare or reset, so the new chain gain has to take effect
    // through apply alone. At gain 1 and amount 0 the output must equal the input bit for bit.
    Tuning unity;
    unity.chainGain = 1.0f;
    s.apply (voicing (0.0f, 0.5f, unity));
    out = in;
    s.process (out);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i));
}

TEST (DisperserStage, PostEqualiserNeedsItsSwitchAndSections)
{
    struct Case
    {
        float eqEight;
        float amount;
        double lowShelfDb;
    };

    // The switch counts as on from 0.5 upward and as off at 0.4. With the amount at 0 the
    // equaliser stays flat even when the switch is on.
    for (const auto& c : { Case { 1.0f, 0.0f, 0.0 }, Case { 1.0f, 0.5f, 13.0 }, Case { 0.5f, 0.5f, 13.0 },
                           Case { 0.4f, 0.5f, 0.0 }, Case { 0.0f, 0.5f, 0.0 } })
    {
        Tuning tuning;
        tuning.eqEight = c.eqEight;
        DisperserStage s;
        s.apply (voicing (c.amount, 0.5f, tuning));
        s.prepare ({ 48000.0, 512, 2 });
        SCOPED_TRACE (testing::Message() << "switch " << c.eqEight << ", amount " << c.amount);

        // No audio runs here: the magnitude is computed from the coefficients. 2 Hz lies on the
        // plateau of the low shelf, and 22 kHz is close to the 24 kHz limit, where the high shelf
        // shows its small cut.
        const double low = juce::Decibels::gainToDecibels (s.postLowShelfFilter().state->getMagnitudeForFrequency (2.0, 48000.0));
        EXPECT_NEAR (low, c.lowShelfDb, 0.3);
        const double high = juce::Decibels::gainToDecibels (s.postHighShelfFilter().state->getMagnitudeForFrequency (22000.0, 48000.0));
        EXPECT_NEAR (high, c.lowShelfDb > 0.0 ? -0.33 : 0.0, 0.05);
    }
}

TEST (DisperserStage, LowRollCentresSweepWithTheLfoOnSilence)
{
    for (const float frequency : { 0.08f, 0.081f })
    {
        DisperserStage s;
        setUp (s, 1.0f, frequency, 48000.0, 2, 64);
        SCOPED_TRACE (frequency);
        const bool lowRoll = frequency <= 0.08f;
        EXPECT_EQ (s.lowRollMode(), lowRoll);

        juce::AudioBuffer<float> silence (2, 64);
        float minA = 1.0e9f, maxA = 0.0f, bAtMinA = 0.0f;
        int blockOfMinA = 0;

        // One full LFO cycle (2 s) after a settling 1.5 s.
        for (int b = 0; b < 7 * 24000 / 64; ++b)
        {
            // process writes into the buffer, so it is cleared each time; otherwise the output of
            // one block would be the input of the next and could move the centres.
            silence.clear();
            s.process (silence);
            // Half a second is 24000 / 64 = 375 blocks, so blocks 0 to 1124 are skipped and the
            // remaining 1500 cover 2 s.
            if (b < 3 * 24000 / 64)
                continue;
            const auto m = s.motion();
            if (m.smoothedCenterA < minA)
            {
                minA = m.smoothedCenterA;
                bAtMinA = m.smoothedCenterB;
                // The motion is read after the block, so its time is (b + 1) x 64 / 48000. The
                // window runs from 1.5 s to 3.5 s, and the low point at 3 s leaves 1 when divided
                // by 2 s.
                blockOfMinA = b;
            }
            maxA = std::max (maxA, m.smoothedCenterA);
        }

        if (lowRoll)
        {
            EXPECT_NEAR (minA, 79.0f, 0.2f);
            EXPECT_NEAR (maxA, 100.0f, 0.2f);
            EXPECT_NEAR (bAtMinA, 100.0f, 0.2f); // chain B half a cycle apart
            // 0.5 Hz from phase 0: chain A is lowest at 1 s, 3 s, ...
            EXPECT_NEAR (std::fmod ((blockOfMinA + 1) * 64 / 48000.0, 2.0), 1.0, 0.02);
        }
        else
        {
            // Above the low-roll limit the LFO must not reach the centres, and on silence they
            // rest exactly on the design value.
            EXPECT_EQ (minA, s.design().centerHz);
            EXPECT_EQ (maxA, s.design().centerHz);
        }
    }
}

// The fast block step against the plain per-sample model: both see the same
// mapping (the model rebuilt every block), at the settings of the full stage.
TEST (DisperserStage, MatchesThePlainModelToFloatRounding)
{
    struct Case
    {
        float frequency, laterFrequency;
        Signal signal;
        int channels = 2;
    };

    const Case cases[] = {
        { 0.05f, 0.05f, Signal::noise }, { 0.05f, 0.05f, Signal::sines },
        { 0.5f, 0.5f, Signal::noise },   { 0.5f, 0.5f, Signal::sines },
        { 1.0f, 1.0f, Signal::noise },   { 1.0f, 1.0f, Signal::sines },
        { 0.05f, 0.7f, Signal::noise }, // chains left apart by the LFO, then driven by the envelope
        { 0.05f, 0.5f, Signal::noise, 3 }, // the third channel wraps onto the first one's state
        { 0.5f, 0.5f, Signal::sines, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.frequency << " then " << c.laterFrequency << (c.signal == Signal::noise ? " noise" : " sines")
                                         << ", " << c.channels << " channels");
        DisperserStage fast, plain;
        setUp (fast, 1.0f, c.frequency);
        setUp (plain, 1.0f, c.frequency);
        // The reference is built on plain, which processes no audio itself; fast is a separate
        // stage so that the two do not share filter state.
        zr::test::ReferenceDisperser reference (plain);

        const int blocks = 24;
        const auto input = testSignal (c.signal, 512 * blocks, 11, c.channels);
        double errorPower = 0.0, signalPower = 0.0;

        for (int b = 0; b < blocks; ++b)
        {
            // The frequency changes at block 12 of 24, with no reset, so the states of the first
            // setting carry over into the second.
            const float f = b < blocks / 2 ? c.frequency : c.laterFrequency;
            for (auto* s : { &fast, &plain })
                s->apply (zr::mapping::disperserVoicing (1.0f, f, 0.5f - 0.2007874f));
            // Has to follow apply and come before process, so that the reference works from the
            // model of this block.
            reference.modelRebuilt();

            juce::AudioBuffer<float> a (c.channels, 512), r (c.channels, 512);
            for (int ch = 0; ch < c.channels; ++ch)
            {
                a.copyFrom (ch, 0, input, ch, b * 512, 512);
                r.copyFrom (ch, 0, input, ch, b * 512, 512);
            }

            fast.process (a);
            reference.process (r);

            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < 512; ++i)
                {
                    const double e = (double) a.getSample (ch, i) - r.getSample (ch, i);
                    errorPower += e * e;
                    signalPower += (double) r.getSample (ch, i) * r.getSample (ch, i);
                }
        }

        // Guards the division below and keeps a silent reference from passing.
        ASSERT_GT (signalPower, 0.0);
        // -100 dB means an error power below 1e-10 of the signal's, about 1e-5 in amplitude. Both
        // sums run over all channels and blocks, so the limit is on the total and not on a single
        // sample.
        EXPECT_LT (10.0 * std::log10 (errorPower / signalPower), -100.0);
        // The phase has to agree exactly, as both advance it by the same steps; the smoothed
        // centre may differ by 0.1 %, which is 0.1 Hz at 100 Hz.
        EXPECT_EQ (fast.motion().lfoPhase, reference.motion.lfoPhase);
        EXPECT_NEAR (fast.motion().smoothedCenterA, reference.motion.smoothedCenterA, 1.0e-3f * reference.motion.smoothedCenterA);
    }
}

TEST (DisperserStage, ResetClearsAudioStateOnly)
{
    DisperserStage s, fresh;
    setUp (s, 1.0f, 0.6f);
    setUp (fresh, 1.0f, 0.6f);

    auto noise = testSignal (Signal::noise, 512, 5);
    s.process (noise);
    // Settings are not applied again after the reset, so the exact match with the fresh stage also
    // shows that reset keeps the design.
    s.reset();

    auto a = testSignal (Signal::sines, 512, 0);
    auto b = a;
    s.process (a);
    fresh.process (b);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i));
}
