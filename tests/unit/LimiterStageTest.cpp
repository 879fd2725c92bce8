/*
 * Checks the limiter from two sides: the mapping that turns macro values and tuning offsets into
 * settings, and the stage that applies those settings to audio blocks in place. Helpers build a
 * stage with the rack's voicing and stereo blocks from plain vectors, and the expected output is
 * worked out in closed form or by a loop written out one sample at a time. The gain envelope and
 * the delay lines carry over from one process call to the next, so several tests feed consecutive
 * blocks to the same stage. The order of apply and prepare matters for the output delay, which
 * only a preparation takes up.
 */
#include "dsp/LimiterStage.h"
#include "shared/settings/Tuning.h"
#include "mapping/MacroMapping.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using zr::dsp::LimiterStage;
using LimiterTuning = zr::settings::LimiterTuning;

namespace
{
// Together with the soft value below and default tuning, this yields a threshold of -6.54032 dB, a
// release of 131.496 ms, no knee and no gain floor. Literals in the later tests are computed from
// those results, so changing either constant means working them out again.
constexpr float kRackMaximize = 0.535433f;
constexpr float kRackSoft = 0.416667f;

// A limiter voiced like the rack at the given zunk, then prepared at 48 kHz
// (the preparation takes the output delay of the voicing in place).
LimiterStage rackLimiter (float zunk = 1.0f, juce::uint32 channels = 2, const LimiterTuning& tuning = {})
{
    LimiterStage limiter;
    limiter.apply (zr::mapping::limiterVoicing (zunk, kRackMaximize, kRackSoft, tuning));
    limiter.prepare ({ 48000.0, 512, channels });
    return limiter;
}

LimiterTuning withOutputDelay (int samples)
{
    LimiterTuning t;
    t.outputDelaySamples = samples;
    return t;
}

// The length comes from the left vector alone and the right one is indexed without a check, so
// right must hold at least as many samples as left.
juce::AudioBuffer<float> blockOf (const std::vector<float>& left, const std::vector<float>& right)
{
    juce::AudioBuffer<float> b (2, (int) left.size());
    for (int i = 0; i < (int) left.size(); ++i)
    {
        b.setSample (0, i, left[(size_t) i]);
        b.setSample (1, i, right[(size_t) i]);
    }
    return b;
}
} // namespace

TEST (LimiterVoicing, TableAndItsBoundaries)
{
    struct Case
    {
        float maximize, soft, zunk;
        float thresholdDb, releaseMs, kneeDb, minGain, inputDb, outputDb;
    };

    const Case cases[] = {
        // First row up to 0.001, whatever soft says.
        { 0.001f, 0.5f, 1.0f, -4.012215f, 110.0f, 4.2f, 0.0f, 3.0f, -2.6f },
        { -0.5f, 0.0f, 1.0f, -4.0f, 110.0f, 4.2f, 0.0f, 3.0f, -2.6f }, // tested unclamped, T0 from the clamped value
        // Just above it, soft 0.5 and far from 100/127: the plain row.
        { 0.0011f, 0.5f, 1.0f, -0.0134367f, 259.736f, 0.0f, 0.0f, 0.0f, 0.0f },
        // Low soft.
        { 0.5f, 0.05f, 1.0f, -3.507458f, 100.0f, 3.8f, 0.994f, 5.85f, 0.0f },
        // Near 100/127: release min(71.024, 70).
        { 0.7874f, 0.5f, 1.0f, -14.759875f, 70.0f, 2.8f, 0.98f, 5.85f, 1.0f },
        // As the rack drives it, then with the zunk trim (p = 0.14 at zunk 0).
        { kRackMaximize, kRackSoft, 1.0f, -6.54032f, 131.49608f, 0.0f, 0.0f, 0.0f, 0.0f },
        { kRackMaximize, kRackSoft, 0.0f, -6.54032f, 131.49608f, 0.0f, 0.0f, 0.0f, -3.44f },
        { 1.0f, 0.5f, 1.0f, -24.0f, 20.0f, 0.0f, 0.0f, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "maximize " << c.maximize << " soft " << c.soft << " zunk " << c.zunk);
        const auto v = zr::mapping::limiterVoicing (c.zunk, c.maximize, c.soft);

        EXPECT_NEAR (v.thresholdDb, c.thresholdDb, 2.0e-4f);
        EXPECT_NEAR (v.releaseMs, c.releaseMs, 1.0e-3f);
        EXPECT_FLOAT_EQ (v.kneeDb, c.kneeDb);
        EXPECT_FLOAT_EQ (v.minGain, c.minGain);
        EXPECT_FLOAT_EQ (v.inputDb, c.inputDb);
        EXPECT_NEAR (v.outputDb, c.outputDb, 1.0e-5f);
        EXPECT_FLOAT_EQ (v.ceilingDb, -0.3f);
        EXPECT_EQ (v.dryBlend, 0.0f);

        // The stage derives its release coefficient from it at its rate.
        LimiterStage limiter;
        // Prepared first and voiced second, the reverse of rackLimiter, so the coefficient has to
        // follow a voicing that arrives once the rate is known.
        limiter.prepare ({ 48000.0, 512, 2 });
        limiter.apply (v);
        // The coefficient is the share of the remaining gain reduction kept per sample. For 110 ms
        // at 48 kHz that is exp(-1 / 5280), about 0.99981, so the reduction falls to roughly 37 %
        // after 5280 samples.
        EXPECT_NEAR (limiter.design().releaseCoeff, std::exp (-1.0 / (48000.0 * c.releaseMs * 0.001)), 1.0e-7);
    }
}

TEST (LimiterVoicing, TuningAdjustsTheWorkingSettings)
{
    using zr::settings::LimiterSettings;
    // Each case pairs a function that changes one tuning field with a member pointer to the one
    // setting that must show it, so a single loop can check different fields.
    struct Case
    {
        const char* what;
        void (*tune) (LimiterTuning&);
        float LimiterSettings::*field;
        float expected;
    };

    // Rack voicing at zunk 1: threshold -6.54032, release 131.496, no knee.
    const Case cases[] = {
        { "ceiling 1", [] (LimiterTuning& t) { t.ceilingDb = 1.0f; }, &LimiterSettings::ceilingDb, 0.7f },
        { "ceiling 0", [] (LimiterTuning& t) { t.ceilingDb = 0.0f; }, &LimiterSettings::ceilingDb, -0.3f },
        { "threshold", [] (LimiterTuning& t) { t.thresholdDb = -3.45968f; }, &LimiterSettings::thresholdDb, -10.0f },
        { "input", [] (LimiterTuning& t) { t.inputDb = 2.5f; }, &LimiterSettings::inputDb, 2.5f },
        { "output", [] (LimiterTuning& t) { t.outputDb = -1.0f; }, &LimiterSettings::outputDb, -1.0f },
        { "release scale", [] (LimiterTuning& t) { t.releaseScale = 2.0f; }, &LimiterSettings::releaseMs, 262.99216f },
        { "release -5000", [] (LimiterTuning& t) { t.releaseMs = -5000.0f; }, &LimiterSettings::releaseMs, 1.0f },
        { "release 9000", [] (LimiterTuning& t) { t.releaseMs = 9000.0f; }, &LimiterSettings::releaseMs, 2000.0f },
        { "knee -10", [] (LimiterTuning& t) { t.kneeDb = -10.0f; }, &LimiterSettings::kneeDb, 0.0f },
        { "knee 6", [] (LimiterTuning& t) { t.kneeDb = 6.0f; }, &LimiterSettings::kneeDb, 6.0f },
        { "min gain", [] (LimiterTuning& t) { t.minGrOffset = 1.5f; }, &LimiterSettings::minGain, 1.0f },
        { "dry blend 0.9", [] (LimiterTuning& t) { t.dryBlendOffset = 0.9f; }, &LimiterSettings::dryBlend, 0.25f },
        { "dry blend -1", [] (LimiterTuning& t) { t.dryBlendOffset = -1.0f; }, &LimiterSettings::dryBlend, 0.0f },
    };

    for (const auto& c : cases)
    {
        // A new tuning for each case keeps one case's offset from leaking into the next.
        LimiterTuning tuning;
        c.tune (tuning);
        const auto v = zr::mapping::limiterVoicing (1.0f, kRackMaximize, kRackSoft, tuning);
        // Most tuning fields add to the mapped value: -6.54032 plus -3.45968 gives a threshold of
        // -10, and a ceiling offset of 1 on -0.3 gives 0.7. The release scale multiplies instead,
        // 131.496 * 2 = 262.992. The extreme cases show the limits after the offset: release stays
        // within 1 to 2000 ms, dry blend within 0 to 0.25, the knee does not go below 0 and the
        // gain floor stops at 1.
        EXPECT_NEAR (v.*c.field, c.expected, 1.0e-3f) << c.what;
    }
}

TEST (LimiterStage, PeakIsCaughtAtOnceThenReleasesWithTheRackCoefficient)
{
    auto limiter = rackLimiter();
    const float ceiling = std::pow (10.0f, -0.3f / 20.0f);

    std::vector<float> input (400, 0.1f); // well below the -6.54 dB threshold
    input[0] = 2.0f;
    auto block = blockOf (input, input);
    limiter.process (block);

    // f = 0.966 / 2.0 = 0.483, taken on the peak itself.
    EXPECT_NEAR (block.getSample (0, 0), ceiling, 1.0e-6f);
    EXPECT_NEAR (block.getSample (1, 0), ceiling, 1.0e-6f);

    const double coeff = std::exp (-1.0 / (48000.0 * 0.131496078));
    for (int i = 1; i < 400; i += 37)
    {
        // With the target back at 1, each sample multiplies the distance from full gain by the
        // coefficient, which gives this closed form. The peak leaves a gain of 0.483, a distance
        // of 0.517; after 399 release steps about 0.485 of it remains, so the gain is near 0.515.
        const double gain = 1.0 - (1.0 - ceiling / 2.0) * std::pow (coeff, i);
        EXPECT_NEAR (block.getSample (0, i), 0.1 * gain, 2.0e-6) << i;
    }

    EXPECT_NEAR (limiter.gainEnvelope(), 1.0 - (1.0 - ceiling / 2.0) * std::pow (coeff, 399), 1.0e-5); // float steps add up
}

TEST (LimiterStage, KneeSoftensTheGainReductionInsideItsWidth)
{
    // Threshold -10 dB, a 6 dB knee and a ceiling of 0.2 (below the peaks).
    LimiterTuning tuning;
    tuning.thresholdDb = -3.45968f;
    tuning.kneeDb = 6.0f;
    // Added to the mapped ceiling of -0.3 dB this makes -13.9794 dB, a gain of 0.2. The ceiling
    // has to lie below the test peaks, because otherwise the full reduction would be none at all
    // and the knee would have nothing to scale.
    tuning.ceilingDb = -13.6794f;

    struct Case
    {
        float overDb;
        // The level over the threshold divided by the knee width, capped at 1: 3 / 6 = 0.5, 1.5 /
        // 6 = 0.25, and 7 dB lies beyond the knee.
        float kneeShare; // how much of the full reduction applies
    };

    for (const auto& c : { Case { 3.0f, 0.5f }, Case { 1.5f, 0.25f }, Case { 7.0f, 1.0f } })
    {
        // A new limiter starts at full gain, so the single sample below gets its reduction at once
        // with no release mixed in.
        auto limiter = rackLimiter (1.0f, 2, tuning);
        ASSERT_NEAR (limiter.design().ceilingGain, 0.2f, 1.0e-6f);
        const float peak = std::pow (10.0f, (-10.0f + c.overDb) / 20.0f);
        auto block = blockOf ({ peak }, { -0.5f * peak }); // the louder channel sets the gain for both
        limiter.process (block);

        const float full = 0.2f / peak;
        // For 3 dB over, the peak is 0.4467 and the full gain 0.4477; half of that reduction gives
        // 0.7239 and an output of about 0.323. Inside the knee the output may therefore lie above
        // the ceiling.
        const float f = 1.0f + c.kneeShare * (full - 1.0f);
        EXPECT_NEAR (block.getSample (0, 0), peak * f, 2.0e-6f) << c.overDb;
        EXPECT_NEAR (block.getSample (1, 0), -0.5f * peak * f, 2.0e-6f) << c.overDb;
    }
}

TEST (LimiterStage, LoudInputNeverPassesTheCeilingBeforeTheTrim)
{
    // Peaks of +12 dBFS, with the settings the rack's mapping gives the limiter.
    juce::Random rng (7);
    const float loud = std::pow (10.0f, 12.0f / 20.0f);

    for (const float zunk : { 0.78740156f, 0.3f, 1.0f, 0.0f })
    {
        zr::mapping::MacroState macros;
        for (std::size_t i = 0; i < zr::mapping::macroSpecs.size(); ++i)
            macros[i] = zr::mapping::macroSpecs[i].defaultValue;
        macros[zr::mapping::kZunk] = zunk;

        // The chain's limiter on its own, prepared and set as the graph does it.
        LimiterStage limiter;
        limiter.prepare ({ 48000.0, 512, 2 });
        limiter.apply (zr::mapping::mapMacros (macros, zr::settings::Tuning {}).limiter);
        // The ceiling holds before the output trim, so the bound on the finished block is the
        // ceiling gain times the trim. The factor just above 1 allows for float rounding.
        const float bound = limiter.design().ceilingGain * juce::Decibels::decibelsToGain (limiter.settings().outputDb) * (1.0f + 1.0e-6f);
        float worst = 0.0f;

        // Every third block, starting with the first, is ten times quieter, with peaks up to about
        // 0.4 instead of 3.98. The gain can recover there, so the next loud block has to be caught
        // afresh.
        for (int block = 0; block < 40; ++block)
        {
            juce::AudioBuffer<float> buffer (2, 512);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (ch, i, loud * (rng.nextFloat() * 2.0f - 1.0f) * (block % 3 == 0 ? 0.1f : 1.0f));

            limiter.process (buffer);
            worst = std::max ({ worst, buffer.getMagnitude (0, 0, 512), buffer.getMagnitude (1, 0, 512) });
        }

        EXPECT_LE (worst, bound) << "zunk " << zunk;
        // Without this lower bound a stage that muted its output would pass the check above.
        EXPECT_GT (worst, 0.9f * bound) << "zunk " << zunk; // the limiter is working at its ceiling
    }
}

TEST (LimiterStage, OutputDelayClampsAndDelaysBothChannels)
{
    struct Case
    {
        int value;
        int expected;
    };

    // The requested delay is limited to 0 to 1024 samples, and latencySamples reports the limited
    // value.
    for (const auto& c : { Case { 0, 0 }, Case { 2000, 1024 }, Case { -5, 0 }, Case { 7, 7 } })
    {
        auto limiter = rackLimiter (1.0f, 2, withOutputDelay (c.value));
        ASSERT_EQ (limiter.latencySamples(), c.expected) << c.value;

        // Quiet impulses (no limiting) cross a block boundary on their way.
        std::vector<float> outL, outR;
        // Three blocks of five samples give 15 outputs. With a delay of 7, the left impulse sent
        // at sample 0 leaves at 7, in the second block, and the right one sent at sample 1 leaves
        // at 8.
        for (int b = 0; b < 3; ++b)
        {
            auto block = blockOf ({ b == 0 ? 0.25f : 0.0f, 0, 0, 0, 0 }, { 0, b == 0 ? -0.125f : 0.0f, 0, 0, 0 });
            limiter.process (block);
            for (int i = 0; i < 5; ++i)
            {
                outL.push_back (block.getSample (0, i));
                outR.push_back (block.getSample (1, i));
            }
        }

        // A delay of 1024 cannot bring an impulse out within the 15 collected samples, so only its
        // reported latency is checked.
        if (c.expected > 14)
            continue;

        for (int i = 0; i < 15; ++i)
        {
            // Exact equality holds because 0.25 is under the threshold gain of about 0.471: the
            // samples pass at unity gain and are only moved in time.
            EXPECT_EQ (outL[(size_t) i], i == c.expected ? 0.25f : 0.0f) << i;
            EXPECT_EQ (outR[(size_t) i], i == c.expected + 1 ? -0.125f : 0.0f) << i;
        }
    }
}

// The delay sets the latency the host was told, so a voicing with another
// delay waits for the next preparation; before the first one the stage
// reports the delay that preparation will take.
TEST (LimiterStage, OutputDelayChangesOnlyWithAPreparation)
{
    const auto voicing = [] (int delay) { return zr::mapping::limiterVoicing (1.0f, kRackMaximize, kRackSoft, withOutputDelay (delay)); };
    LimiterStage limiter;
    limiter.apply (voicing (5));
    EXPECT_EQ (limiter.latencySamples(), 5);
    limiter.prepare ({ 48000.0, 512, 2 });
    EXPECT_EQ (limiter.latencySamples(), 5);
    limiter.apply (voicing (9));
    EXPECT_EQ (limiter.latencySamples(), 5);
    // The voicing with a delay of 9 was kept aside, not dropped, so this preparation takes it
    // without another apply.
    limiter.prepare ({ 48000.0, 512, 2 });
    EXPECT_EQ (limiter.latencySamples(), 9);
}

TEST (LimiterStage, MonoBlockWritesOneChannelAndFeedsBothDelayLines)
{
    auto limiter = rackLimiter (1.0f, 1, withOutputDelay (3));

    juce::AudioBuffer<float> mono (1, 5);
    // All values stay below the threshold gain of about 0.471, so the gain remains 1 and the
    // outputs can be compared exactly.
    const float in[] = { 0.1f, 0.2f, 0.3f, 0.4f, 0.45f };
    for (int i = 0; i < 5; ++i)
        mono.setSample (0, i, in[i]);
    limiter.process (mono);

    // Three zeros come from the empty delay line, then the first two inputs. The values 0.3, 0.4
    // and 0.45 are still waiting in it, and the stereo block of silence further down pushes them
    // out.
    const float expected[] = { 0.0f, 0.0f, 0.0f, 0.1f, 0.2f };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (mono.getSample (0, i), expected[i]) << i;

    // Both lines took the mono samples: a following stereo block releases
    // them on both sides.
    auto stereo = blockOf ({ 0, 0, 0 }, { 0, 0, 0 });
    limiter.process (stereo);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (stereo.getSample (0, i), in[i + 2]) << i;
        EXPECT_EQ (stereo.getSample (1, i), in[i + 2]) << i;
    }

    // A mono peak is limited by its own level.
    auto limiterNoDelay = rackLimiter (1.0f, 1);
    ASSERT_EQ (limiterNoDelay.latencySamples(), 0);
    juce::AudioBuffer<float> peak (1, 1);
    peak.setSample (0, 0, -4.0f);
    limiterNoDelay.process (peak);
    // The gain comes from the absolute level, 0.966 / 4, so the negative peak lands on the ceiling
    // with its sign kept.
    EXPECT_NEAR (peak.getSample (0, 0), -limiterNoDelay.design().ceilingGain, 1.0e-6f);
}

TEST (LimiterStage, ResetClearsTheEnvelopeAndTheDelayLines)
{
    auto limiter = rackLimiter (1.0f, 2, withOutputDelay (2));
    auto loud = blockOf ({ 3.0f, 3.0f }, { 3.0f, 3.0f });
    limiter.process (loud);
    // The gain is now about 0.966 / 3 = 0.322, and the two loud samples fill the two-sample delay.
    // Both states must be non-trivial here or the reset would prove nothing.
    ASSERT_LT (limiter.gainEnvelope(), 0.5f);

    limiter.reset();
    EXPECT_EQ (limiter.gainEnvelope(), 1.0f);
    auto quiet = blockOf ({ 0.1f, 0.1f, 0.1f }, { 0.1f, 0.1f, 0.1f });
    limiter.process (quiet);
    // These zeros show that the loud samples are gone from the delay lines; the first new input
    // appears only at index 2.
    EXPECT_EQ (quiet.getSample (0, 0), 0.0f);
    EXPECT_EQ (quiet.getSample (1, 1), 0.0f);
    EXPECT_EQ (quiet.getSample (0, 2), 0.1f); // at full gain again
}

// The block step against the limiter written out one sample at a time, bit
// for bit: bursts over the threshold with quiet stretches long enough for the
// gain to come back to exactly 1 between them, with and without the knee and
// the floor, stereo and mono, over several blocks of a few lengths.
TEST (LimiterStage, BlockStepMatchesTheLimiterSampleBySample)
{
    struct Case
    {
        float kneeDb, minGain, outputDb;
        int channels, blockLength;
    };
    const Case cases[] { { 0.0f, 0.0f, 0.0f, 2, 512 }, { 4.0f, 0.0f, -1.0f, 2, 64 }, { 0.0f, 0.6f, 0.0f, 2, 333 },
                         { 4.0f, 0.6f, 0.0f, 1, 512 }, { 0.0f, 0.0f, 0.0f, 1, 1 } };

    for (const auto& c : cases)
    {
        zr::settings::LimiterSettings s;
        s.inputDb = 2.0f;
        s.thresholdDb = -6.0f;
        s.ceilingDb = -0.5f;
        s.outputDb = c.outputDb;
        // A release of 1 ms is 48 samples, so the 1460 quiet samples after each burst last about
        // 30 time constants, enough for the gain to recover before the next one.
        s.releaseMs = 1.0f;
        s.kneeDb = c.kneeDb;
        s.minGain = c.minGain;
        s.dryBlend = 0.1f;
        LimiterStage limiter;
        limiter.apply (s);
        limiter.prepare ({ 48000.0, 512, (juce::uint32) c.channels });

        const float t = std::pow (10.0f, s.thresholdDb * 0.05f);
        const float gi = std::pow (10.0f, s.inputDb * 0.05f);
        const float ceiling = std::pow (10.0f, s.ceilingDb * 0.05f);
        const float trim = std::pow (10.0f, s.outputDb * 0.05f);
        // Taken from the stage, so that the loop is compared on an identical coefficient; a
        // difference in its last bit would spread through the envelope and break the bitwise
        // match.
        const float coeff = limiter.design().releaseCoeff;
        // Declared outside the block loop because the envelope must continue across block
        // boundaries, as it does in the stage.
        float g = 1.0f;

        juce::Random random (7);
        // Runs at least 6000 samples whatever the block length, which covers four full burst
        // periods: 12 blocks of 512, or 6001 blocks of one sample.
        for (int blockIndex = 0; blockIndex < 6000 / c.blockLength + 1; ++blockIndex)
        {
            juce::AudioBuffer<float> block (c.channels, c.blockLength);
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < c.blockLength; ++i)
                {
                    // The position counts across blocks, so the bursts fall on the same samples
                    // for every block length. The first 40 of each 1500 reach up to 1.4, or about
                    // 1.76 after the 2 dB input gain, against a threshold of 0.501.
                    const int at = (blockIndex * c.blockLength + i) % 1500;
                    const float level = at < 40 ? 1.4f : 0.05f;
                    block.setSample (ch, i, level * (2.0f * random.nextFloat() - 1.0f));
                }

            auto expected = block;
            for (int i = 0; i < c.blockLength; ++i)
            {
                const float a = gi * expected.getSample (0, i);
                // In mono this reads channel 0 again, so the peak is simply that channel's own
                // level.
                const float b = gi * expected.getSample (c.channels - 1, i);
                const float pk = std::max (std::abs (a), std::abs (b));
                float f = 1.0f;
                if (pk > t + 1.0e-9f)
                {
                    // The threshold lies below the ceiling, so a level between them would give a
                    // ratio above 1; at 0.8 it is 0.944 / 0.8 = 1.18. The cap keeps such samples
                    // from being amplified.
                    f = std::min (ceiling / pk, 1.0f);
                    if (s.kneeDb > 0.0f)
                    {
                        const float v = 20.0f * std::log10 (pk / t);
                        if (v > 0.0f && v < s.kneeDb)
                            f = 1.0f + (v / s.kneeDb) * (f - 1.0f);
                    }
                }
                // A lower gain than the current one is taken at once, while a higher or equal one
                // is approached gradually. From 0.5 towards 1 with a coefficient of 0.9794, the
                // next gain is about 0.5103.
                if (f >= g)
                    f = f + coeff * (g - f);
                g = f;
                if (s.minGain > 0.0f)
                {
                    f = std::max (f, s.minGain);
                    // The floored gain goes back into the envelope, so release starts from the
                    // floor. At the loudest burst level, 0.944 / 1.76 = 0.536 becomes 0.6.
                    g = f;
                }
                // The blend is left out of the envelope and mixes in the signal after input gain.
                // A gain of 0.536 with a blend of 0.1 becomes about 0.582.
                const float h = f * (1.0f - s.dryBlend) + s.dryBlend;
                expected.setSample (0, i, a * h);
                if (c.channels > 1)
                    expected.setSample (1, i, b * h);
            }
            // The trim is a separate pass over the finished block, skipped near 0 dB. Folding it
            // into the gain above would round differently and lose the bitwise match.
            if (std::abs (s.outputDb) > 1.0e-4f)
                for (int ch = 0; ch < c.channels; ++ch)
                    juce::FloatVectorOperations::multiply (expected.getWritePointer (ch), trim, c.blockLength);

            limiter.process (block);
            for (int ch = 0; ch < c.channels; ++ch)
                ASSERT_EQ (std::memcmp (block.getReadPointer (ch), expected.getReadPointer (ch), sizeof (float) * (std::size_t) c.blockLength), 0)
                    << "knee " << c.kneeDb << ", floor " << c.minGain << ", " << c.channels << " channels, block " << blockIndex;
            // Comparing the envelope after each block also catches a state difference that has not
            // yet reached the output.
            ASSERT_EQ (limiter.gainEnvelope(), g);
        }
    }
}
