// Huge but finite input. Such a sample used to enter the chain as it came: it
// overflowed a downstream gain or squared level at once (the block came out
// silent), or settled in a long recursive state (the reverb's combs hold it
// for seconds, and keep it while the reverb is gated off) to overflow later.
// The entry guard holds it to a headroom the states can carry.

#include "PluginProcessor.h"
#include "RobustnessChecks.h"
#include "dsp/SignalGuards.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{
using zr::soak::NoiseSource;

void setGain (ZRZunkRackAudioProcessor& p, const char* id, float db)
{
    auto* parameter = p.getParameters().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (db));
}
} // namespace

TEST (HugeInput, FiniteSamplesOfAnySizeNeverSilenceTheChain)
{
    // Noise at 48 kHz in blocks of 512 (seed 17), one block with every
    // seventh sample at +-hostile, then two seconds of the same noise. The
    // output gain is at its top, where an overflow shows first.
    struct Case { const char* corner; float inDb; float hostile; };
    const Case cases[] = {
        { "defaults", 0.0f, FLT_MAX },   // overflowed in the reverb's dry sum at once
        { "defaults", -24.0f, FLT_MAX },
        { "all at 1", 0.0f, 1.0e38f },
        { "all at 1", -24.0f, FLT_MAX },
        { "defaults", 0.0f, 1.0e30f },
        { "all at 0", 24.0f, 1.0e20f },
    };

    // The peak of the output from one second after the burst to the end, and
    // whether anything went wrong on the way.
    const auto latePeak = [] (const Case& c, bool withBurst)
    {
        ZRZunkRackAudioProcessor p;
        for (const auto& corner : zr::soak::macroCorners())
            if (corner.name == c.corner)
                zr::soak::setMacros (p, corner.values);
        setGain (p, "input_gain_db", c.inDb);
        setGain (p, "output_gain_db", 24.0f);
        constexpr double rate = 48000.0;
        constexpr int block = 512;
        p.prepareToPlay (rate, block);

        NoiseSource noise (17);
        juce::AudioBuffer<float> b (2, block);
        juce::MidiBuffer midi;
        constexpr int hostileAt = 20;
        float peak = 0.0f;

        for (int k = 0; k < hostileAt + 1 + (int) (2.0 * rate) / block; ++k)
        {
            noise.fill (b, block, 0.5f);
            if (withBurst && k == hostileAt)
                for (int i = 0; i < block; i += 7)
                    b.setSample (i % 2, i, (i % 3 == 0) ? -c.hostile : c.hostile);

            p.processBlock (b, midi);

            EXPECT_FALSE (zr::dsp::hasNonFinite (b)) << "block " << k;
            if (k > hostileAt + (int) rate / block)
                peak = std::max (peak, b.getMagnitude (0, block));
        }

        EXPECT_EQ (p.getNonFiniteBlockCount(), 0);
        return peak;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.corner) + ", input " + std::to_string (c.inDb) + " dB, hostile " + std::to_string (c.hostile));
        // A second after the burst, ordinary noise sounds as it would have
        // without it (within 6 dB: the reverb may still ring a little).
        EXPECT_LT (latePeak (c, true), 2.0f * latePeak (c, false));
    }
}

TEST (SignalGuards, InputGuardKeepsSaneSamplesAndPullsTheRestIn)
{
    constexpr float h = zr::dsp::kInputHeadroom;
    struct Case { float in, out; };
    const Case cases[] = {
        { 0.0f, 0.0f }, { -0.0f, -0.0f }, { 0.5f, 0.5f }, { -15.85f, -15.85f }, { h, h }, { -h, -h },
        { std::nextafter (h, 2.0f * h), h }, { 1.0e30f, h }, { -FLT_MAX, -h }, { FLT_MAX, h },
        { INFINITY, 0.0f }, { -INFINITY, 0.0f }, { NAN, 0.0f }, { FLT_TRUE_MIN, FLT_TRUE_MIN },
    };

    for (const auto& c : cases)
        for (const int length : { 1, 67 })
        {
            juce::AudioBuffer<float> b (2, length);
            NoiseSource noise (5);
            noise.fill (b, length, 1.0f);
            juce::AudioBuffer<float> before (b);
            b.setSample (1, length - 1, c.in);

            const bool changed = zr::dsp::guardInput (b);
            const float got = b.getSample (1, length - 1);
            EXPECT_EQ (std::memcmp (&got, &c.out, sizeof (float)), 0) << c.in << " gave " << got;
            EXPECT_EQ (changed, std::memcmp (&c.in, &c.out, sizeof (float)) != 0) << c.in;

            // Everything else keeps its bits.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < length - (ch == 1 ? 1 : 0); ++i)
                    EXPECT_EQ (b.getSample (ch, i), before.getSample (ch, i));
        }
}
