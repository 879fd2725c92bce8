#include "dsp/HybridReverbStage.h"
#include "shared/dsp/MonoFreeverb.h"
#include "NoiseBlock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>
#include <vector>

using zr::dsp::HybridReverbStage;

namespace
{
juce::Reverb::Parameters reverbParameters (float wet, float dry)
{
    juce::Reverb::Parameters p;
    p.roomSize = 0.6092067f;
    p.damping = 0.6166664f;
    p.wetLevel = wet;
    p.dryLevel = dry;
    p.width = 0.9015748f;
    p.freezeMode = 0.0f;
    return p;
}

juce::AudioBuffer<float> noise (int channels, int n, int seed) { return zr::test::noiseBuffer (channels, n, seed, 0.5f); }

// The chain's reverb stage, prepared as the graph prepares it, settled on the
// given levels (the reverb ramps its gains for 10 ms after a change; silence
// leaves its state empty).
void settle (HybridReverbStage& reverb, juce::Reverb& reference, float wet, float dry)
{
    reverb.prepare ({ 48000.0, 512, 2 });
    reference.setSampleRate (48000.0);
    const auto p = reverbParameters (wet, dry);
    reverb.apply ({ p.roomSize, p.damping, p.wetLevel, p.dryLevel, p.width });
    reference.setParameters (p);

    // One channel of silence runs the shared reverb exactly 1024 samples.
    juce::AudioBuffer<float> silence (1, 1024);
    silence.clear();
    reverb.process (silence);
    silence.clear();
    reference.processMono (silence.getWritePointer (0), 1024);
}
} // namespace

TEST (HybridReverb, GateAtOneHundredThousandth)
{
    HybridReverbStage reverb;
    juce::Reverb reference;
    settle (reverb, reference, 1.0e-5f, 0.99999f);
    EXPECT_FALSE (reverb.engaged (512));

    // Just above the gate the block runs; JUCE's reverb mixes in its own dry
    // path at twice its dry level, so an impulse leaves at about 3x (+9.5 dB)
    // before the faint tail arrives.
    settle (reverb, reference, 1.1e-5f, 0.99999f);
    ASSERT_TRUE (reverb.engaged (512));
    juce::AudioBuffer<float> impulse (2, 512);
    impulse.clear();
    impulse.setSample (0, 10, 0.5f);
    impulse.setSample (1, 10, -0.25f);
    reverb.process (impulse);
    EXPECT_NEAR (impulse.getSample (0, 10), 1.5f * 0.99999f, 1.0e-6f);
    EXPECT_NEAR (impulse.getSample (1, 10), -0.75f * 0.99999f, 1.0e-6f);
    EXPECT_LT (std::abs (impulse.getSample (0, 200)), 1.0e-6f);
}

TEST (HybridReverb, ChannelsShareOneMonoReverbInOrder)
{
    for (const int channels : { 1, 2 })
    {
        HybridReverbStage reverb;
        juce::Reverb reference;
        settle (reverb, reference, 0.3f, 0.8f);

        // Two blocks, so the second starts from what the last channel left.
        for (int block = 0; block < 2; ++block)
        {
            auto input = noise (channels, 512, block + 1);
            auto processed = input;
            reverb.process (processed);

            for (int ch = 0; ch < channels; ++ch)
            {
                juce::AudioBuffer<float> expected (1, 512);
                expected.copyFrom (0, 0, input, ch, 0, 512);
                reference.processMono (expected.getWritePointer (0), 512);

                for (int i = 0; i < 512; ++i)
                    ASSERT_NEAR (processed.getSample (ch, i), 0.8f * input.getSample (ch, i) + expected.getSample (0, i), 1.0e-6f)
                        << channels << " channels, block " << block << ", channel " << ch << ", sample " << i;
            }
        }
    }
}

// The chain's reverb is a faster copy of juce::Reverb's mono path; JUCE's own
// class, with the state rounding JUCE gives it on this processor, is its plain
// twin. Sample rates from the lowest a host offers (lines shorter than a run)
// to 192 kHz, block lengths around the run length, parameter changes while the
// ramps are still moving, freezing, reset and a new sample rate part way
// through.
TEST (HybridReverb, MonoFreeverbMatchesJuceReverbBitForBit)
{
    const double rates[] = { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
    const int lengths[] = { 1, 7, 63, 64, 65, 200, 512, 1500 };

    std::mt19937 rng (99);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    for (const double rate : rates)
    {
        shared::dsp::MonoFreeverb fast { shared::dsp::MonoFreeverb::kJuceReverbUndenormalises };
        juce::Reverb reference;
        fast.setSampleRate (rate);
        reference.setSampleRate (rate);

        for (int step = 0; step < 40; ++step)
        {
            if (step % 5 == 0)
            {
                juce::Reverb::Parameters p;
                p.roomSize = unit (rng);
                p.damping = unit (rng);
                p.wetLevel = unit (rng);
                p.dryLevel = unit (rng);
                p.width = unit (rng);
                p.freezeMode = step == 20 ? 1.0f : 0.0f;
                fast.setParameters (p);
                reference.setParameters (p);
            }
            if (step == 25)
            {
                fast.reset();
                reference.reset();
            }
            if (step == 30)
            {
                fast.setSampleRate (rate * 0.5);
                reference.setSampleRate (rate * 0.5);
            }

            const int n = lengths[(std::size_t) step % std::size (lengths)];
            auto a = noise (1, n, step + (int) rate);
            auto b = a;
            fast.processMono (a.getWritePointer (0), n);
            reference.processMono (b.getWritePointer (0), n);

            for (int i = 0; i < n; ++i)
            {
                const float x = a.getSample (0, i), y = b.getSample (0, i);
                ASSERT_EQ (std::memcmp (&x, &y, sizeof x), 0)
                    << rate << " Hz, step " << step << ", sample " << i << ": " << x << " vs " << y;
            }
        }
    }
}

// The chain's reverb rounds its states as JUCE's reverb does on Intel, on
// every processor, so that it sounds the same everywhere; and the rounding
// reaches the output, or the choice would make no difference.
TEST (HybridReverb, ChainReverbRoundsItsStatesOnEveryProcessor)
{
    shared::dsp::MonoFreeverb chain, rounding { true }, plain { false };
    const auto input = noise (1, 2048, 7);
    std::vector<juce::AudioBuffer<float>> outputs;

    for (auto* reverb : { &chain, &rounding, &plain })
    {
        reverb->setSampleRate (48000.0);
        reverb->setParameters (reverbParameters (0.3f, 0.8f));
        outputs.push_back (input);
        reverb->processMono (outputs.back().getWritePointer (0), 2048);
    }

    const auto same = [&] (std::size_t a, std::size_t b)
    { return std::memcmp (outputs[a].getReadPointer (0), outputs[b].getReadPointer (0), 2048 * sizeof (float)) == 0; };
    EXPECT_TRUE (same (0, 1));
    EXPECT_FALSE (same (0, 2));
}

// A reset means a clean start on the settings in place: a reset taken while
// the ramps are still gliding from earlier settings (a few samples after a
// change) sounds exactly like a fresh stage given the new settings.
TEST (HybridReverb, ResetMidGlideStartsCleanOnTheNewSettings)
{
    const zr::settings::ReverbSettings earlier { 0.25f, 0.15f, 0.35f, 0.77f, 2.0f };
    const zr::settings::ReverbSettings later { 0.98f, 1.0f, 0.05f, 1.0f, 0.5f };
    const juce::dsp::ProcessSpec spec { 48000.0, 512, 2 };

    // Fresh as the graph makes one: the settings before the preparation
    // (which puts the ramps on them) and again after it.
    zr::dsp::HybridReverbStage fresh, used;
    fresh.apply (later);
    fresh.prepare (spec);
    fresh.apply (later);

    used.prepare (spec);
    used.apply (earlier);
    auto warmUp = noise (2, 512, 11);
    used.process (warmUp);
    used.apply (later);
    auto fewSamples = noise (2, 16, 12); // 32 of the 480 ramp steps
    used.process (fewSamples);
    used.reset();

    auto expected = noise (2, 2048, 13);
    auto actual = expected;
    fresh.process (expected);
    used.process (actual);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (expected.getReadPointer (ch), actual.getReadPointer (ch), 2048 * sizeof (float)), 0) << "channel " << ch;
}
