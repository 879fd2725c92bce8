// Pins the plug-in's output, state blob and mapping trace to checked-in
// hashes, so that a change meant to keep behaviour as it is (a refactor, a
// speed-up that must stay exact) proves it did, bit for bit.
//
// The chain's high-Q, low-frequency filters turn a one-ulp difference
// anywhere upstream into a clearly measurable error at the output, so these
// hashes catch even the smallest change of arithmetic or order.
//
// Refreshing the table is a deliberate act: only when a change is meant to
// alter the sound, the state or the trace. Run
//     ZUNK_GOLDEN_PRINT=1 build/tests/zunk_unit_tests --gtest_filter='GoldenRender.*'
// paste the printed rows over kExpected below, and say in the commit why
// the output changed.

#include "PluginProcessor.h"
#include "debug/ParityTrace.h"
#include "dsp/ZRZunkRackGraph.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace
{
struct Fnv64
{
    std::uint64_t value = 0xcbf29ce484222325ull;

    void add (const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*> (data);
        for (std::size_t i = 0; i < size; ++i)
        {
            value ^= bytes[i];
            value *= 0x100000001b3ull;
        }
    }
};

using Settings = std::map<std::string, float>; // parameter ID -> plain value

struct Scenario
{
    const char* name;
    int blockSize;
    Settings start;
    // Applied after a third and after two thirds of the blocks, so the
    // smoothers ramp and the mapping moves while audio runs.
    Settings second;
    Settings third;
    // Samples of input, then silence to the end; 0: input all the way.
    int burstSamples = 0;
    int totalSamples = 48 * 512;
};

const Settings kHeaviest { { "zunk", 1.0f }, { "wide", 1.0f }, { "buzz", 1.0f }, { "dispers", 1.0f },
                           { "dispers_freq", 0.05f }, { "shift", 1.0f }, { "shift_x_freq", 1.0f } };
const Settings kAllZero { { "zunk", 0.0f }, { "dry", 0.0f }, { "wide", 0.0f }, { "buzz", 0.0f }, { "dispers", 0.0f },
                          { "dispers_freq", 0.0f }, { "shift", 0.0f }, { "shift_x_freq", 0.0f } };
const Settings kAllOne { { "zunk", 1.0f }, { "dry", 1.0f }, { "wide", 1.0f }, { "buzz", 1.0f }, { "dispers", 1.0f },
                         { "dispers_freq", 1.0f }, { "shift", 1.0f }, { "shift_x_freq", 1.0f } };
const Settings kMidMix { { "zunk", 0.3f }, { "dry", 1.0f }, { "wide", 0.2f }, { "buzz", 0.6f }, { "dispers", 0.5f },
                         { "dispers_freq", 0.7f }, { "shift", 0.2f }, { "shift_x_freq", 0.4f },
                         { "input_gain_db", 6.0f }, { "output_gain_db", -3.0f } };
const Settings kDryTopShiftDown { { "zunk", 0.0f }, { "dry", 0.99f }, { "wide", 0.03f }, { "buzz", 0.0f },
                                  { "dispers", 0.95f }, { "dispers_freq", 1.0f }, { "shift", 0.0f },
                                  { "shift_x_freq", 0.0f } };

const Settings kLoudBurst { { "zunk", 0.6f }, { "wide", 0.5f }, { "dispers", 0.6f }, { "input_gain_db", 6.0f } };

const std::vector<Scenario>& scenarios()
{
    static const std::vector<Scenario> list {
        { "default_512", 512, {}, {}, {} },
        { "default_64", 64, {}, {}, {} },
        { "all_zero", 512, kAllZero, {}, {} },
        { "all_one", 512, kAllOne, {}, {} },
        { "heaviest", 512, kHeaviest, {}, {} },
        { "mid_mix", 512, kMidMix, {}, {} },
        { "dry_top_shift_down", 512, kDryTopShiftDown, {}, {} },
        { "automation", 256, {}, kHeaviest, kMidMix },
        // A loud burst, then two seconds of silence: the tail settles around
        // -136 dB, where the filters snap their quiet states to zero (without
        // the snap this scenario's audio hash changes, and no other's does),
        // which must happen alike on every processor.
        { "quiet_tail", 512, kLoudBurst, {}, {}, 12 * 1024, 200 * 512 },
    };
    return list;
}

struct Hashes
{
    std::uint64_t audio, state, trace;
};

// Expected hashes (audio, state blob, trace), in scenario order.
const std::map<std::string, Hashes> kExpected {
    { "default_512", { 0x026bbcfd72493418ull, 0x71c7bc40777995efull, 0x90586c3b62bcd6ecull } },
    { "default_64", { 0x6c8836bf711635f3ull, 0x71c7bc40777995efull, 0x2dc4758877e5708cull } },
    { "all_zero", { 0x2e6de0f433e0d7e0ull, 0x4eacf18960384253ull, 0x5b804126c87980edull } },
    { "all_one", { 0x7a44358e711aed6aull, 0xa5525557a4ec4373ull, 0xaf212370cd83d683ull } },
    { "heaviest", { 0x0d63b76c65220cc1ull, 0x48a65dfb388049b9ull, 0xf4e2d5682649040cull } },
    { "mid_mix", { 0x50f8b269bd8f01e6ull, 0xd4b05d56915e1464ull, 0xb6f265316e054a1aull } },
    { "dry_top_shift_down", { 0xaeb5a7a4ec56fb70ull, 0x15ddf5f45414c01aull, 0x4b2d321548753d6eull } },
    { "automation", { 0x747ff797dfb25552ull, 0xd4b05d56915e1464ull, 0xf5e7ba1368786d2bull } },
    { "quiet_tail", { 0x807518b002832282ull, 0x11722e46f272b3a4ull, 0x458104a3787c6c4cull } },
};

void apply (ZRZunkRackAudioProcessor& p, const Settings& settings)
{
    for (const auto& [id, plain] : settings)
    {
        auto* param = p.getParameters().getParameter (id);
        ASSERT_NE (param, nullptr) << id;
        param->setValueNotifyingHost (param->convertTo0to1 (plain));
    }
}

// Noise with a low sine under it, a different tone per channel: broadband
// for the dynamics and filters, steady low end for the shifter and disperser.
void fillInput (juce::AudioBuffer<float>& block, juce::Random& rng, juce::int64 startSample)
{
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
    {
        const double hz = ch == 0 ? 110.0 : 165.0;
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            const double t = (double) (startSample + i) / 48000.0;
            const float tone = (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * hz * t));
            block.setSample (ch, i, tone + 0.4f * (rng.nextFloat() * 2.0f - 1.0f));
        }
    }
}

// Mapping trace lines of the run (from its "trace_ready" on) without their
// timestamps. Lines from before the run's preparation land in whichever log
// the trace had open then, which depends on what ran earlier in the process.
std::uint64_t traceHash (const juce::File& log)
{
    Fnv64 h;
    bool inRun = false;
    for (const auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
    {
        inRun = inRun || line.contains ("\"message\":\"trace_ready\"");

        if (! inRun || ! (line.contains ("\"message\":\"macros_in\"") || line.contains ("\"message\":\"mapped_snapshot\"")))
            continue;

        const auto body = line.upToLastOccurrenceOf (",\"timestamp\":", false, false);
        h.add (body.toRawUTF8(), (std::size_t) body.getNumBytesAsUTF8());
    }
    return h.value;
}

Hashes render (const Scenario& s)
{
    auto& trace = zr::debug::ParityTrace::instance();
    trace.flush();
    const auto log = juce::File::getCurrentWorkingDirectory().getNonexistentChildFile ("golden_trace", ".ndjson");
    zr::test::ScopedEnv logEnv ("ZR_ZUNK_PARITY_LOG", log.getFullPathName().toRawUTF8());

    // The trace reports macros only when they change, process-wide; a pass
    // with values no scenario uses makes the first report of the render
    // independent of whatever ran before.
    {
        zr::dsp::ZRZunkRackGraph primer;
        zr::mapping::MacroState odd;
        odd.values.fill (0.123f);
        primer.applyMacros (odd);
    }

    ZRZunkRackAudioProcessor p;
    apply (p, s.start);
    p.prepareToPlay (48000.0, s.blockSize);

    const int blocks = s.totalSamples / s.blockSize;

    juce::AudioBuffer<float> block (2, s.blockSize);
    juce::MidiBuffer midi;
    juce::Random rng (20261213);
    Fnv64 audio;

    for (int b = 0; b < blocks; ++b)
    {
        if (b == blocks / 3)
            apply (p, s.second);
        if (b == 2 * blocks / 3)
            apply (p, s.third);

        fillInput (block, rng, (juce::int64) b * s.blockSize);
        if (s.burstSamples > 0)
            for (int ch = 0; ch < 2; ++ch)
                for (int i = std::max (0, s.burstSamples - b * s.blockSize); i < s.blockSize; ++i)
                    block.setSample (ch, i, 0.0f);
        p.processBlock (block, midi);

        for (int ch = 0; ch < 2; ++ch)
            audio.add (block.getReadPointer (ch), sizeof (float) * (std::size_t) s.blockSize);
    }

    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    Fnv64 state;
    state.add (blob.getData(), blob.getSize());

    trace.flush();
    return { audio.value, state.value, traceHash (log) };
}
} // namespace

TEST (GoldenRender, OutputStateAndTraceMatchTheCheckedInHashes)
{
    const bool print = std::getenv ("ZUNK_GOLDEN_PRINT") != nullptr;

    for (const auto& s : scenarios())
    {
        const auto got = render (s);

        if (print)
        {
            std::printf ("    { \"%s\", { 0x%016llxull, 0x%016llxull, 0x%016llxull } },\n", s.name,
                         (unsigned long long) got.audio, (unsigned long long) got.state, (unsigned long long) got.trace);
            continue;
        }

        const auto expected = kExpected.find (s.name);
        ASSERT_NE (expected, kExpected.end()) << s.name << " has no checked-in hashes";
        EXPECT_EQ (got.audio, expected->second.audio) << s.name << ": audio output changed";
        EXPECT_EQ (got.state, expected->second.state) << s.name << ": state blob changed";
        EXPECT_EQ (got.trace, expected->second.trace) << s.name << ": mapping trace changed";
    }
}

// Exact maths routes every vectorised maths call back to the C library. Both
// forms must give the checked-in bits: the vector tanh reproduces glibc's
// tanhf exactly, and the vector pow and exp hand every result near a rounding
// boundary back to the C library, so the switch changes the cost, never the
// sound.
TEST (GoldenRender, ExactMathsSwitchGivesTheSameHashes)
{
    zr::test::ScopedEnv exact ("ZR_ZUNK_EXACT_MATH", "1");

    for (const auto& s : scenarios())
    {
        const auto got = render (s);
        const auto expected = kExpected.find (s.name);
        ASSERT_NE (expected, kExpected.end()) << s.name;
        EXPECT_EQ (got.audio, expected->second.audio) << s.name << ": audio output changed";
        EXPECT_EQ (got.state, expected->second.state) << s.name << ": state blob changed";
    }
}
