/*
 * Feeds sines through VorazFeedbackShifterStage and measures what comes out at chosen frequencies,
 * then compares the LiveFrequencyShifter inside it with a reference oscillator and with its own
 * one-channel path. Helpers build the settings, prepare the stage before applying them, and push a
 * buffer through in place, block by block. The stage tests cover spectrum, idling, band split,
 * block size and restart. The last two tests drive the shifter directly, because they compare
 * phase and filter state as well as samples.
 */
#include "dsp/VorazFeedbackShifterStage.h"

#include "FrequencyShifterReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

using zr::dsp::VorazFeedbackShifterStage;

namespace
{
constexpr double kFs = 48000.0;

juce::AudioBuffer<float> sine (double hz, int length, int channels = 2, float amplitude = 0.5f)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            b.setSample (ch, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / kFs));
    return b;
}

zr::settings::ShifterSettings shiftBy (float shiftHz, float outputGain = 1.0f)
{
    zr::settings::ShifterSettings settings;
    settings.shiftHz = shiftHz;
    settings.outputGain = outputGain;
    return settings;
}

// Takes the settings by value so it can wrap shiftBy: splitAt (1318.1f, shiftBy (30.0f)) keeps the
// 30 Hz shift and adds the crossover.
zr::settings::ShifterSettings splitAt (float crossoverHz, zr::settings::ShifterSettings settings)
{
    settings.splitOn = true;
    settings.crossoverHz = crossoverHz;
    return settings;
}

// The block argument is the size announced to the stage, not a limit on what a test then feeds it.
void prepareStage (VorazFeedbackShifterStage& s, const zr::settings::ShifterSettings& settings, int block = 512, int channels = 2)
{
    s.prepare ({ kFs, (juce::uint32) block, (juce::uint32) channels });
    s.apply (settings);
}

void processInBlocks (VorazFeedbackShifterStage& s, juce::AudioBuffer<float>& b, int block = 512)
{
    for (int start = 0; start < b.getNumSamples(); start += block)
    {
        // The last block may be shorter: 48000 samples in blocks of 512 make 93 full blocks and
        // one of 384.
        const int count = std::min (block, b.getNumSamples() - start);
        // The view refers to the samples of b, so processing it changes b in place.
        juce::AudioBuffer<float> view (b.getArrayOfWritePointers(), b.getNumChannels(), start, count);
        s.process (view);
    }
}

// Level in dB (re. `reference` amplitude) of the hz component over the last
// 0.1 s, a whole number of periods of every tone the tests look at (single-bin DFT).
double levelDb (const juce::AudioBuffer<float>& b, int channel, double hz, double reference = 0.5)
{
    // 4800 samples at 48 kHz put the bins 10 Hz apart. Tones on multiples of 10 Hz therefore do
    // not leak into each other: 900 Hz fits 90 periods and 1100 Hz fits 110. The buffer must hold
    // at least this many samples, or start goes negative.
    const int length = 4800;
    // Measuring the tail leaves the filters' starting transient out of the reading.
    const int start = b.getNumSamples() - length;
    std::complex<double> sum;
    for (int i = 0; i < length; ++i)
        sum += (double) b.getSample (channel, start + i) * std::polar (1.0, -juce::MathConstants<double>::twoPi * hz * (start + i) / kFs);
    // A sine of amplitude A sums to A * length / 2, hence the factor 2. An untouched 0.5 sine
    // reads 0 dB against the default reference, and silence reads -200 dB instead of minus
    // infinity.
    return juce::Decibels::gainToDecibels (2.0 * std::abs (sum) / length / reference, -200.0);
}
} // namespace

TEST (FrequencyShifter, MovesASineUpOrDownLeavingTheOtherSidebandAbout20DbLower)
{
    struct Case
    {
        float shift;
        double mainHz, otherHz;
    };

    // Reversing the shift swaps the roles: 1000 + 100 gives 1100 Hz as the main tone, 1000 - 100
    // gives 900 Hz.
    for (const auto& c : { Case { 100.0f, 1100.0, 900.0 }, Case { -100.0f, 900.0, 1100.0 } })
    {
        SCOPED_TRACE (c.shift);
        VorazFeedbackShifterStage s;
        prepareStage (s, shiftBy (c.shift));
        auto b = sine (1000.0, 48000);
        processInBlocks (s, b);

        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_NEAR (levelDb (b, ch, c.mainHz), 0.0, 0.2);
            EXPECT_NEAR (levelDb (b, ch, c.otherHz), -19.6, 0.3);
            // The input tone itself must vanish, or the stage would be mixing dry signal into the
            // shifted one.
            EXPECT_LT (levelDb (b, ch, 1000.0), -80.0);
        }
    }
}

TEST (FrequencyShifter, IdleBelowHalfAHertzBitForBit)
{
    VorazFeedbackShifterStage s;
    prepareStage (s, shiftBy (0.4f, 0.5f)); // the gain is not applied while idle either
    const auto in = sine (1000.0, 512);

    auto b = in;
    s.process (b);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (b.getSample (ch, i), in.getSample (ch, i));
    // Zero phase and filter state show that the idle stage skips the shifter altogether, rather
    // than running it and discarding the result.
    EXPECT_EQ (s.frequencyShifter().phase[0], 0.0);
    EXPECT_EQ (s.frequencyShifter().channels[0].stateA[0], 0.0f);

    // Exactly 0.5 Hz already counts as active. The gain is back at 1, so a difference from the
    // input comes from the shifter and not from scaling.
    s.apply (shiftBy (0.5f));
    s.process (b);
    // Phase is counted in cycles: 512 samples at 0.5 Hz advance it by about 0.00533.
    EXPECT_NEAR (s.frequencyShifter().phase[0], 512 * 0.5 / kFs, 1.0e-12);
    EXPECT_NE (b.getSample (0, 100), in.getSample (0, 100));
}

TEST (FrequencyShifter, SplitKeepsTheLowBandUnshifted)
{
    // Crossover of Shift X-Freq. at 1; a small shift keeps every component apart.
    struct Case
    {
        double inHz;
        double shiftedDb, residueDb;
    };

    // The split is gradual: 5 kHz lies far above the crossover, yet about a quarter of its
    // amplitude (-11.7 dB) stays unshifted.
    for (const auto& c : { Case { 100.0, -23.2, 0.0 }, Case { 5000.0, -1.1, -11.7 } })
    {
        SCOPED_TRACE (c.inHz);
        VorazFeedbackShifterStage s;
        prepareStage (s, splitAt (1318.1f, shiftBy (30.0f)));
        auto b = sine (c.inHz, 48000);
        processInBlocks (s, b);

        // What reached the shifter comes out 30 Hz up (less the shifter's own
        // fraction of a dB at that frequency); the low band stays in place.
        EXPECT_NEAR (levelDb (b, 0, c.inHz + 30.0), c.shiftedDb - 0.2, 0.3);
        EXPECT_NEAR (levelDb (b, 0, c.inHz), c.residueDb, 0.2);
    }
}

TEST (FrequencyShifter, BlocksLongerThanPreparedGiveTheSameResult)
{
    VorazFeedbackShifterStage small, large;
    prepareStage (small, splitAt (133.8f, shiftBy (250.0f, 0.96f)), 64);
    prepareStage (large, splitAt (133.8f, shiftBy (250.0f, 0.96f)), 2048);

    auto a = sine (440.0, 4096);
    auto b = a;
    // Each call hands the stage 32 times the 64 samples it was prepared for.
    processInBlocks (small, a, 2048);
    processInBlocks (large, b, 2048);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i));
}

TEST (FrequencyShifter, ChannelsBeyondTheSecondAreOnlyScaled)
{
    VorazFeedbackShifterStage s;
    prepareStage (s, shiftBy (200.0f, 0.5f), 512, 3);
    const auto in = sine (1000.0, 512, 3);
    auto b = in;
    s.process (b);

    // The third channel gets the output gain but no shift, so exact equality is expected.
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (b.getSample (2, i), 0.5f * in.getSample (2, i));
    EXPECT_NE (b.getSample (0, 300), 0.5f * in.getSample (0, 300));
    EXPECT_NE (b.getSample (1, 300), 0.5f * in.getSample (1, 300));
}

TEST (FrequencyShifter, PreparationOrResetStartsAgainFromZeroPhase)
{
    for (const bool viaReset : { false, true })
    {
        SCOPED_TRACE (viaReset ? "reset" : "prepare");
        VorazFeedbackShifterStage used, fresh;
        const auto settings = splitAt (133.8f, shiftBy (333.0f));
        prepareStage (used, settings);
        auto warmUp = sine (700.0, 1000);
        processInBlocks (used, warmUp);
        // 1000 samples at 333 Hz are 6.9375 cycles, so the phase cannot land on zero by chance.
        // Without this check the comparison below could pass with nothing to clear.
        EXPECT_NE (used.frequencyShifter().phase[1], 0.0);

        if (viaReset)
            used.reset();
        else
            prepareStage (used, settings);
        prepareStage (fresh, settings);

        auto a = sine (1000.0, 512);
        auto b = a;
        used.process (a);
        fresh.process (b);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i));
    }
}

// The oscillator advances by rotation between exact anchors; against a sine
// and cosine of the phase at every sample it must agree to float rounding.
TEST (FrequencyShifter, MatchesThePlainOscillatorToFloatRounding)
{
    struct Case
    {
        float shift;
        int block;
    };

    for (const auto& c : { Case { 100.0f, 512 }, Case { -216.0f, 4096 }, Case { 1000.0f, 37 }, Case { 0.5f, 8192 } })
    {
        SCOPED_TRACE (testing::Message() << c.shift << " Hz in blocks of " << c.block);
        zr::dsp::LiveFrequencyShifter fast;
        fast.prepare (kFs);
        fast.shiftHz = c.shift;
        fast.shiftNegative = c.shift < 0.0f;
        // Copied after the settings are in place, so both oscillators start from the same state.
        auto plain = fast;

        juce::Random rng (4);
        std::vector<float> a (48000), r;
        for (auto& x : a)
            x = rng.nextFloat() - 0.5f;
        r = a;

        for (int start = 0; start < (int) a.size(); start += c.block)
        {
            const int count = std::min (c.block, (int) a.size() - start);
            fast.processChannel (a.data() + start, 1, count);
            zr::test::referenceShiftChannel (plain, r.data() + start, 1, count);
        }

        double errorPower = 0.0, signalPower = 0.0;
        for (size_t i = 0; i < a.size(); ++i)
        {
            errorPower += ((double) a[i] - r[i]) * ((double) a[i] - r[i]);
            signalPower += (double) r[i] * r[i];
        }
        // -130 dB is an amplitude ratio of about 3e-7, near the resolution of a float. The floor
        // of 1e-300 keeps the logarithm finite if both outputs are identical.
        EXPECT_LT (10.0 * std::log10 (std::max (errorPower, 1e-300) / signalPower), -130.0);
        // The stored phase must match exactly, so rounding in the rotation cannot build up from
        // block to block.
        EXPECT_EQ (fast.phase[1], plain.phase[1]);
        // Channel 0 was never processed, and phases are kept per channel.
        EXPECT_EQ (fast.phase[0], 0.0);
    }
}

// Both channels at once against each channel in turn: different signals and
// phases per channel, runs shorter and longer than the re-anchoring interval,
// both shift directions, state carried from run to run.
TEST (FrequencyShifter, PairMatchesEachChannelInTurnBitForBit)
{
    for (const float shiftHz : { 0.7f, 250.0f, -1234.5f })
        for (const int length : { 1, 255, 256, 257, 700 })
        {
            zr::dsp::LiveFrequencyShifter pair, single;
            pair.prepare (kFs);
            pair.shiftHz = std::abs (shiftHz);
            pair.shiftNegative = shiftHz < 0.0f;
            // Unequal phases expose a mix-up between channels. The second sits just below a full
            // cycle: at 250 Hz one sample adds about 0.0052 and carries it past 1.
            pair.phase = { 0.25, 0.9999 };
            single = pair;

            // Twice the length gives two runs, the second starting from the state the first left
            // behind.
            auto a = sine (440.0, 2 * length);
            auto b = sine (3100.0, 2 * length);
            for (int i = 0; i < 2 * length; ++i)
                a.setSample (1, i, b.getSample (0, i) - 0.3f * a.getSample (1, i));
            auto c = a;

            for (int start = 0; start < 2 * length; start += length)
            {
                pair.processPair (a.getWritePointer (0) + start, a.getWritePointer (1) + start, length);
                single.processChannel (c.getWritePointer (0) + start, 0, length);
                single.processChannel (c.getWritePointer (1) + start, 1, length);
            }

            for (int ch = 0; ch < 2; ++ch)
            {
                // Comparing bytes also tells 0.0 from -0.0, which == treats as equal.
                for (int i = 0; i < 2 * length; ++i)
                    ASSERT_EQ (std::memcmp (a.getReadPointer (ch) + i, c.getReadPointer (ch) + i, sizeof (float)), 0)
                        << "shift " << shiftHz << ", length " << length << ", channel " << ch << ", sample " << i;
                EXPECT_EQ (pair.phase[(std::size_t) ch], single.phase[(std::size_t) ch]);
                // A state mismatch might not show in these samples, but would surface in a later
                // run.
                for (std::size_t k = 0; k < 4; ++k)
                {
                    EXPECT_EQ (pair.channels[(std::size_t) ch].stateA[k], single.channels[(std::size_t) ch].stateA[k]);
                    EXPECT_EQ (pair.channels[(std::size_t) ch].stateB[k], single.channels[(std::size_t) ch].stateB[k]);
                }
            }
        }
}
