// The CLAP build of the plug-in, loaded from its file by the tests' own CLAP
// host and checked against the plug-in's processor itself (the code every
// format wraps): what a CLAP host sees, the output bit for bit, the state, the
// host's modulation of the macros, hostile orders, the audio thread, and the
// window through the GUI extension.

#include "ClapHost.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#if ZUNK_TEST_X_DISPLAY
 #include "PrivateXServer.h"
 #include <X11/Xlib.h>
 #include <cstdlib>
#endif

namespace
{
using zunk_clap::ParamEvent;

// Plain settings by parameter ID.
using Settings = std::vector<std::pair<std::string, float>>;

// Empty, so eventsFor yields no events at all and the render runs on the parameters' default
// values.
const Settings kDefault {};
// Plain values, not normalised ones: both renderers convert them per parameter, so an entry keeps
// its meaning whatever the parameter's range.
const Settings kHeaviest { { "zunk", 1.0f }, { "dry", 1.0f }, { "wide", 1.0f }, { "buzz", 1.0f }, { "dispers", 1.0f },
                           { "dispers_freq", 0.05f }, { "shift", 1.0f }, { "shift_x_freq", 1.0f } };
// Changes a few settings, a gain in dB among them, and leaves the others at their defaults; the
// state and damage tests use it as a recognisable non-default state.
const Settings kMixed { { "zunk", 0.4f }, { "wide", 0.7f }, { "buzz", 0.3f }, { "input_gain_db", 6.0f } };

// GoogleTest builds a new fixture for each test, so the instance, the reference processor and the
// ID map start fresh and no test inherits another's parameter values.
struct ClapFixture : ::testing::Test
{
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so the tests may take a loaded
        // library, an initialised instance and a filled ID map for granted.
        ASSERT_TRUE (library.isLoaded()) << ZUNK_CLAP_FILE << ": " << library.error();
        ASSERT_NE (plugin.plugin(), nullptr);
        ASSERT_TRUE (plugin.init());
        // Parameter names are the bridge between the two worlds, since the CLAP side has numeric
        // IDs and the processor string IDs. Names therefore have to be unique: a duplicate would
        // overwrite the earlier entry.
        for (const auto& info : plugin.params())
            ids[info.name] = info.id;
    }

    // The CLAP's ID of a parameter, by the processor's parameter ID.
    clap_id idOf (const std::string& parameterId)
    {
        // Goes from string ID to the processor's parameter, to its name, to the CLAP ID. A name
        // the CLAP does not list throws from at(); an ID the processor does not know has no
        // parameter to ask, so pass existing ones only.
        return ids.at (reference.getParameters().getParameter (parameterId)->getName (64).toStdString());
    }

    // Turns a plain value into the 0 to 1 range in which the CLAP exposes its parameters.
    double normalised (const std::string& parameterId, float plain)
    {
        auto* p = reference.getParameters().getParameter (parameterId);
        return p->convertTo0to1 (plain);
    }

    std::vector<ParamEvent> eventsFor (const Settings& settings)
    {
        std::vector<ParamEvent> events;
        // The events keep the order of the settings and the ParamEvent defaults: automation rather
        // than modulation, with the cookie.
        for (const auto& [id, plain] : settings)
            events.push_back ({ idOf (id), normalised (id, plain) });
        return events;
    }

    static void fillInput (std::vector<float>& left, std::vector<float>& right)
    {
        // The fixed seed makes each call produce the same signal, so separately filled buffers can
        // be compared bit for bit. Left and right draw in turn from this one generator, so
        // changing the order of the draws changes both channels.
        juce::Random rng (5);
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            // Time is counted at 48 kHz whatever rate the plug-in runs at; at 96 kHz the 110 Hz
            // sine simply sounds at 220 Hz.
            const double t = (double) i / 48000.0;
            // A sine of 0.3 plus noise between -0.4 and 0.4 keeps the input within 0.7 of zero.
            // The right channel differs in pitch and noise, so swapped or merged channels would
            // show. Both vectors must have the same length, as the loop counts by the left one.
            left[i] = (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t)) + 0.4f * (rng.nextFloat() * 2.0f - 1.0f);
            right[i] = (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 165.0 * t)) + 0.4f * (rng.nextFloat() * 2.0f - 1.0f);
        }
    }

    // The processor itself, given the same values at the same block starts.
    static void renderReference (std::vector<float>& left, std::vector<float>& right, int blockSize,
                                 const std::map<std::size_t, Settings>& changes)
    {
        // A new processor for each render, so no reverb tail or gliding value from an earlier one
        // leaks into the comparison.
        ZRZunkRackAudioProcessor p;
        // Preparing comes before the first changes are set, as renderClap activates first and
        // sends block 0's events with the first process call. Setting them earlier could start the
        // processor at the new values instead of letting it move there.
        p.prepareToPlay (48000.0, blockSize);
        juce::MidiBuffer midi;

        // The last block may be short: 48000 samples in blocks of 512 make 93 full blocks and one
        // of 384, while blocks of 64 divide evenly into 750. A change for a block past the end is
        // never applied.
        for (std::size_t start = 0, block = 0; start < left.size(); start += (std::size_t) blockSize, ++block)
        {
            if (const auto found = changes.find (block); found != changes.end())
                for (const auto& [id, plain] : found->second)
                {
                    auto* param = p.getParameters().getParameter (id);
                    // The same conversion as in normalised(), so both renders receive the same
                    // value for the same setting.
                    param->setValueNotifyingHost (param->convertTo0to1 (plain));
                }

            // The buffer only refers to the caller's samples, so processBlock writes its output
            // straight over the input.
            float* channels[2] = { left.data() + start, right.data() + start };
            juce::AudioBuffer<float> view (channels, 2, (int) std::min<std::size_t> ((std::size_t) blockSize, left.size() - start));
            p.processBlock (view, midi);
        }
    }

    // A fresh CLAP instance's output for the same changes, sent as parameter
    // events at the starts of those blocks.
    void renderClap (std::vector<float>& left, std::vector<float>& right, std::uint32_t blockSize,
                     const std::map<std::size_t, Settings>& changes)
    {
        // Converted up front with the fixture's ID map; the IDs hold for the fresh instance too,
        // as it comes from the same library.
        std::map<std::size_t, std::vector<ParamEvent>> events;
        for (const auto& [block, settings] : changes)
            events[block] = eventsFor (settings);

        // A separate instance leaves the fixture's own untouched and begins without history. A
        // failed ASSERT in this function returns only from here: the calling test goes on and
        // compares buffers that were never processed.
        zunk_clap::Plugin fresh (library);
        ASSERT_TRUE (fresh.init());
        fresh.params();
        ASSERT_TRUE (fresh.activate (48000.0, 1, blockSize));
        fresh.render (left, right, blockSize, events);
        fresh.deactivate();
    }

    // The order of these members matters. The plug-in is built from the library, so it comes after
    // it, and as members are destroyed in reverse it is gone before the library is unloaded.
    // Likewise the reference processor lives entirely within the lifetime of the JUCE initialiser.
    zunk_clap::Library library { ZUNK_CLAP_FILE };
    zunk_clap::Plugin plugin { library };
    juce::ScopedJuceInitialiser_GUI gui;
    ZRZunkRackAudioProcessor reference;
    std::map<std::string, clap_id> ids;
};

// Stricter than comparing floats: 0.0 and -0.0 count as different, and a NaN equals a NaN with the
// same bits. The sizes are compared first so that memcmp cannot read past the shorter vector.
bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}
} // namespace

//==============================================================================
TEST_F (ClapFixture, WhatAClapHostSees)
{
    const auto* descriptor = plugin.plugin()->desc;
    EXPECT_STREQ (descriptor->id, "com.quillmoor.zunkvst");
    EXPECT_STREQ (descriptor->name, "ZUNK VST");
    EXPECT_STREQ (descriptor->vendor, "Quillmoor");
    std::vector<std::string> features;
    // The feature list has no count; a null pointer ends it.
    for (const char* const* f = descriptor->features; f != nullptr && *f != nullptr; ++f)
        features.push_back (*f);
    EXPECT_NE (std::find (features.begin(), features.end(), "audio-effect"), features.end());
    EXPECT_NE (std::find (features.begin(), features.end(), "stereo"), features.end());

    for (const bool input : { true, false })
    {
        ASSERT_EQ (plugin.audioPortCount (input), 1u);
        clap_audio_port_info_t port {};
        ASSERT_TRUE (plugin.audioPort (0, input, port));
        EXPECT_EQ (port.channel_count, 2u);
        EXPECT_STREQ (port.port_type, CLAP_PORT_STEREO);
    }

    // The ten parameters, no bypass of the wrapper's own: names, defaults and
    // texts as the processor (and so the VST3) has them; the macros take the
    // host's modulation, the gains do not.
    const auto params = plugin.params();
    // Paired with the CLAP's list by name below, so the two may be in different orders.
    const auto& processorParams = reference.getParameters().processor.getParameters();
    ASSERT_EQ (params.size(), 10u);
    int modulatable = 0;

    for (const auto& info : params)
    {
        SCOPED_TRACE (info.name);
        const juce::AudioProcessorParameter* match = nullptr;
        for (auto* p : processorParams)
            if (p->getName (64).toStdString() == info.name)
                match = p;
        ASSERT_NE (match, nullptr);

        EXPECT_EQ (info.minimum, 0.0);
        EXPECT_EQ (info.maximum, 1.0);
        // The processor's default is a float. Widening it to double is exact, so equality is the
        // right check and any rounding by the wrapper would show.
        EXPECT_EQ (info.defaultValue, (double) match->getDefaultValue());
        EXPECT_NE (info.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u);
        // The name alone decides which rule applies, so a renamed gain, or a macro with "Gain" in
        // its name, would be held to the wrong one.
        const bool isGain = info.name.find ("Gain") != std::string::npos;
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_MODULATABLE) != 0, ! isGain);
        modulatable += (info.flags & CLAP_PARAM_IS_MODULATABLE) != 0 ? 1 : 0;

        // Both ends, the default and two values between, so that the texts at the limits are
        // covered too.
        for (const double v : { 0.0, 0.25, (double) match->getDefaultValue(), 0.8, 1.0 })
        {
            std::string text;
            ASSERT_TRUE (plugin.valueToText (info.id, v, text));
            EXPECT_EQ (text, match->getText ((float) v, 256).toStdString()) << v;

            // Starts outside the valid range, so a call that reports success without writing a
            // value is caught.
            double back = -1.0;
            ASSERT_TRUE (plugin.textToValue (info.id, text, back));
            // Compared with the processor's reading of the text, not with v: a text is rounded for
            // display and need not lead back to the exact value.
            EXPECT_EQ (back, (double) match->getValueForText (text)) << text;
        }
    }
    // Ten parameters less the two gains.
    EXPECT_EQ (modulatable, 8);

    std::string gainText;
    ASSERT_TRUE (plugin.valueToText (ids.at ("Output Gain"), 0.5, gainText));
    // The middle of the gain's range is no change in level, and the text carries an explicit plus
    // sign even for zero.
    EXPECT_EQ (gainText, "+0.0 dB");

    // Latency and tail are asked of an active plug-in, when sample rate and block size are
    // settled.
    ASSERT_TRUE (plugin.activate (48000.0, 1, 512));
    EXPECT_EQ (plugin.latency(), 15u);
    reference.prepareToPlay (48000.0, 512);
    // The tail is in samples, so at this rate 48000 is one second.
    EXPECT_GT (plugin.tail(), 48000u) << "the reverb rings for seconds";
    plugin.deactivate();
}

//==============================================================================
TEST_F (ClapFixture, RendersTheProcessorsVeryBitsWithEventsAtBlockStarts)
{
    // Each case runs with large and small blocks, six renders in all.
    const struct { const char* name; Settings settings; } cases[] = {
        { "default", kDefault }, { "heaviest", kHeaviest }, { "mixed", kMixed },
    };

    for (const auto& c : cases)
        for (const std::uint32_t blockSize : { 512u, 64u })
        {
            SCOPED_TRACE (std::string (c.name) + " at " + std::to_string (blockSize));
            // Set at the first block, then ZUNK and the output gain moved
            // twice during the render.
            std::map<std::size_t, Settings> changes { { 0, c.settings } };
            // Block numbers, not times: at 512 samples a block these changes fall on samples 10240
            // and 20992, at 64 on 1280 and 2624. Both lie well inside the render, so the glide
            // after each is compared as well.
            changes[20] = { { "zunk", 0.1f }, { "output_gain_db", -3.0f } };
            changes[41] = { { "zunk", 0.9f }, { "dispers", 0.6f } };

            std::vector<float> left (48000), right (48000);
            fillInput (left, right);
            // Copied before either render, because both work in place and would otherwise feed
            // one's output to the other.
            auto refLeft = left, refRight = right;

            renderClap (left, right, blockSize, changes);
            renderReference (refLeft, refRight, (int) blockSize, changes);

            EXPECT_TRUE (sameBits (left, refLeft));
            EXPECT_TRUE (sameBits (right, refRight));
        }
}

//==============================================================================
TEST_F (ClapFixture, StateIsTheProcessorsOwnBlobBothWays)
{
    // Values set outside processing (params.flush), then saved.
    plugin.flush (eventsFor (kMixed));
    std::vector<std::uint8_t> saved;
    ASSERT_TRUE (plugin.saveState (saved));

    // The reference still has its defaults elsewhere, as the flushed instance does, so setting
    // these four makes the two states equal.
    for (const auto& [id, plain] : kMixed)
        reference.getParameters().getParameter (id)->setValueNotifyingHost (normalised (id, plain));
    juce::MemoryBlock blob;
    reference.getStateInformation (blob);
    // Asserted before the comparison, which reads as many bytes from the processor's blob as the
    // CLAP saved.
    ASSERT_EQ (saved.size(), blob.getSize());
    EXPECT_EQ (std::memcmp (saved.data(), blob.getData(), saved.size()), 0) << "the very blob inside the VST3's state";

    // A processor's blob loads into a fresh CLAP instance, every value with it.
    ZRZunkRackAudioProcessor moved;
    // One normalised value for all parameters.
    for (auto* p : moved.getParameters().processor.getParameters())
        p->setValueNotifyingHost (0.3f);
    juce::MemoryBlock movedBlob;
    moved.getStateInformation (movedBlob);

    zunk_clap::Plugin fresh (library);
    ASSERT_TRUE (fresh.init());
    const auto* bytes = static_cast<const std::uint8_t*> (movedBlob.getData());
    // The braces build a temporary byte vector from the begin and end pointers.
    ASSERT_TRUE (fresh.loadState ({ bytes, bytes + movedBlob.getSize() }));
    for (const auto& info : fresh.params())
    {
        double value = -1.0;
        ASSERT_TRUE (fresh.paramValue (info.id, value));
        // Only a starting value; the loop replaces it with the parameter of the same name.
        const auto* p = moved.getParameters().processor.getParameters()[0];
        for (auto* candidate : moved.getParameters().processor.getParameters())
            if (candidate->getName (64).toStdString() == info.name)
                p = candidate;
        // The tolerance leaves room for rounding on the way through the blob, which the bit
        // comparisons elsewhere do not allow.
        EXPECT_NEAR (value, (double) p->getValue(), 1.0e-6) << info.name;
    }
}

//==============================================================================
TEST_F (ClapFixture, ModulationAddsToTheMacroAndEndsWhereTheAutomationIs)
{
    const auto zunk = idOf ("zunk");
    const auto dispers = idOf ("dispers");

    // 0.25 automated, +0.5 modulated: exactly 0.75 set directly. DISPERS at
    // 0.75 modulated by +0.5 stops at the top. From block 30 the modulation
    // ends and the macros glide back to their automated values.
    std::map<std::size_t, std::vector<ParamEvent>> events;
    // A modulation is an offset on top of the automated value: 0.25 + 0.5 gives 0.75, while 0.75 +
    // 0.5 would be 1.25 and is held at 1.0. These fractions are exact in binary, so the sum can
    // match a directly set value to the last bit.
    events[0] = { { zunk, 0.25 }, { zunk, 0.5, true }, { dispers, 0.75 }, { dispers, 0.5, true } };
    // A new amount replaces the earlier one instead of adding to it, so zero ends the modulation.
    // At 512 samples a block this is sample 15360 of 32768, which leaves time to compare the glide
    // back.
    events[30] = { { zunk, 0.0, true }, { dispers, 0.0, true } };

    std::vector<float> left (32768), right (32768);
    fillInput (left, right);
    auto refLeft = left, refRight = right;

    ASSERT_TRUE (plugin.activate (48000.0, 1, 512));
    plugin.render (left, right, 512, events);
    plugin.deactivate();

    // The reference knows no modulation; it is simply set to the sums and later to the automated
    // values. The events above are normalised and these are plain, which agree because a macro's
    // plain range is 0 to 1 as well.
    renderReference (refLeft, refRight, 512, { { 0, { { "zunk", 0.75f }, { "dispers", 1.0f } } },
                                                { 30, { { "zunk", 0.25f }, { "dispers", 0.75f } } } });
    EXPECT_TRUE (sameBits (left, refLeft));
    EXPECT_TRUE (sameBits (right, refRight));

    // The parameters themselves kept their automated values throughout.
    double value = -1.0;
    ASSERT_TRUE (plugin.paramValue (zunk, value));
    // Not 0.75: a host's modulation must not end up in the parameter, or it would be saved with
    // the state.
    EXPECT_EQ (value, 0.25);
}

//==============================================================================
TEST_F (ClapFixture, HostileOrdersGetRefusalsNotCrashes)
{
    std::vector<float> left (256, 0.1f), right (256, -0.1f);

    // Processing before activation is refused.
    EXPECT_EQ (plugin.processOnce (left.data(), right.data(), 256), CLAP_PROCESS_ERROR);

    // Activated twice: the wrapper's host checks report it and take the
    // second as a new activation after a deactivation; everything below
    // runs on that one.
    ASSERT_TRUE (plugin.activate (44100.0, 1, 256));
    // The rate differs from the first on purpose of the comparison below: the clean instance runs
    // at 48000, so the outputs can match only if this activation is the one in force.
    plugin.activate (48000.0, 1, 256);
    std::vector<float> quiet (256, 0.0f), quiet2 (256, 0.0f);
    // Active is not yet processing: processOnce makes the bare process call, while render brackets
    // its calls with start_processing and stop_processing.
    EXPECT_EQ (plugin.processOnce (quiet.data(), quiet2.data(), 256), CLAP_PROCESS_ERROR) << "not started yet";

    // Damaged state streams leave every value as it was.
    plugin.flush (eventsFor (kMixed));
    std::vector<std::uint8_t> good;
    ASSERT_TRUE (plugin.saveState (good));
    // Each case damages its own copy, so the good state stays intact as the yardstick.
    auto damaged = [&good] (auto&& change) { auto copy = good; change (copy); return copy; };
    // Bytes 4 to 7 hold a length with the highest byte last: all 0xff reads as -1, and 0x7f in
    // byte 7 as more than two thousand million. The six-byte case ends inside that length, the
    // half one inside the text. 0xc3 opens a two-byte UTF-8 character that the end of the text
    // leaves incomplete.
    const std::vector<std::vector<std::uint8_t>> cases {
        {},
        std::vector<std::uint8_t> (good.begin(), good.begin() + 6),
        std::vector<std::uint8_t> (good.begin(), good.begin() + (std::ptrdiff_t) good.size() / 2),
        damaged ([] (std::vector<std::uint8_t>& b) { b[0] = 'X'; }),
        damaged ([] (std::vector<std::uint8_t>& b) { b[4] = b[5] = b[6] = b[7] = 0xff; }),  // negative length
        damaged ([] (std::vector<std::uint8_t>& b) { b[7] = 0x7f; }),                        // far past the end
        damaged ([] (std::vector<std::uint8_t>& b) { b[4] = b[5] = b[6] = b[7] = 0; }),      // no text
        damaged ([] (std::vector<std::uint8_t>& b) { b[b.size() - 2] = 0xc3; }),             // UTF-8 cut off at the end
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        const auto& bytes = cases[i];
        SCOPED_TRACE ("damaged state " + std::to_string (i));
        // What counts is the state saved afterwards. It is not restored between cases, so one that
        // does get through makes the following ones fail as well.
        plugin.loadState (bytes);
        std::vector<std::uint8_t> now;
        ASSERT_TRUE (plugin.saveState (now));
        EXPECT_EQ (now, good) << bytes.size() << " bytes";
    }

    // Events for parameters it does not have, and a modulation of one that is
    // not modulatable, change nothing: the output equals a clean run's.
    std::vector<float> a (4096), b (4096), c (4096), d (4096);
    fillInput (a, b);
    c = a;
    d = b;
    // The two unknown IDs go without a cookie, so the plug-in has to look them up by ID; the
    // gain's modulation carries its cookie.
    const std::map<std::size_t, std::vector<ParamEvent>> hostile {
        { 0, { { 0xdeadbeef, 0.5, false, false }, { 12345, 0.5, true, false }, { idOf ("output_gain_db"), 0.9, true } } },
    };
    // Still active from the second activation and still set to the mixed values, which the damaged
    // states must not have touched.
    plugin.render (a, b, 256, hostile);
    plugin.deactivate();

    zunk_clap::Plugin clean (library);
    ASSERT_TRUE (clean.init());
    clean.params();
    // The same settings, here given before activation and above after it, so equal output also
    // means that this order leaves no trace.
    clean.flush (eventsFor (kMixed));
    ASSERT_TRUE (clean.activate (48000.0, 1, 256));
    clean.render (c, d, 256, {});
    clean.deactivate();
    EXPECT_TRUE (sameBits (a, c));
    EXPECT_TRUE (sameBits (b, d));
}

//==============================================================================
TEST_F (ClapFixture, TheAudioThreadAllocatesNothingAndStaysFiniteAtEveryRate)
{
    // One instance goes through all eight rates, so from the second on it begins with the heaviest
    // settings left by the round before and has to cope with being activated again.
    for (const double rate : { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        std::vector<float> left (8192), right (8192);
        fillInput (left, right);

        ASSERT_TRUE (plugin.activate (rate, 1, 512));

        // Empty process calls first, as hosts send them.
        std::vector<float> none (1, 0.0f);
        plugin.processOnce (none.data(), none.data(), 0);

        // Starts at -1, so a render that never reports a count fails instead of passing as zero.
        long allocations = -1;
        // The render has 16 blocks, so both changes fall inside it: the jump to the heaviest
        // settings and a modulation on top of a ZUNK already at its maximum. The event lists are
        // built here, before the audio thread starts.
        std::map<std::size_t, std::vector<ParamEvent>> events { { 3, eventsFor (kHeaviest) }, { 9, { { idOf ("zunk"), 0.2, true } } } };
        plugin.render (left, right, 512, events, &allocations);
        plugin.deactivate();

        EXPECT_EQ (allocations, 0) << "allocations on the thread that calls process";
        // Gathered into one flag, so a bad render gives one failure for its rate and not one per
        // sample.
        bool finite = true;
        for (std::size_t i = 0; i < left.size(); ++i)
            finite = finite && std::isfinite (left[i]) && std::isfinite (right[i]);
        EXPECT_TRUE (finite);
    }
}

//==============================================================================
#if ZUNK_TEST_X_DISPLAY
TEST_F (ClapFixture, TheWindowOpensShowsAndClosesThroughTheGuiExtension)
{
    // Outlives the plug-in's connection to it, which JUCE closes only when
    // the program ends.
    static zunk_x::PrivateXServer server;
    // The server is static, so a repeated run in the same process finds it running and does not
    // start it again.
    if (! server.isRunning() && ! server.start (2048, 1280))
        GTEST_SKIP() << "no Xvfb to open the window on";
    // The plug-in opens its own connection from this process, so the variable has to name the
    // private server before the window is created. The last argument replaces a value already set.
    setenv ("DISPLAY", server.displayName().c_str(), 1);

    // The test's own connection, playing the host; the plug-in's windows are seen through it from
    // outside.
    auto* display = XOpenDisplay (server.displayName().c_str());
    ASSERT_NE (display, nullptr);
    // As large as the biggest size the plug-in accepts below, so no allowed size is cut off by the
    // parent.
    const auto parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1920, 800, 0, 0, 0);
    XMapWindow (display, parent);
    // Waits until the server has handled the requests. The plug-in uses another connection, where
    // the parent's ID is of use only once the window exists.
    XSync (display, False);

    // Hides the fixture's member of the same name, which is the JUCE initialiser.
    const auto* gui = plugin.gui();
    ASSERT_NE (gui, nullptr);
    // The last argument asks for an embedded window, not a floating one.
    ASSERT_TRUE (gui->is_api_supported (plugin.plugin(), CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE (gui->create (plugin.plugin(), CLAP_WINDOW_API_X11, false));
    gui->set_scale (plugin.plugin(), 1.0);

    std::uint32_t width = 0, height = 0;
    ASSERT_TRUE (gui->get_size (plugin.plugin(), &width, &height));
    EXPECT_EQ (width, 960u);
    EXPECT_EQ (height, 400u);
    EXPECT_TRUE (gui->can_resize (plugin.plugin()));

    // The window issue's sizes: asked sizes snap by width to 12 : 5.
    const struct { std::uint32_t w, h, width, height; } asked[] = { { 800, 800, 800, 333 }, { 3000, 100, 1920, 800 }, { 1000, 417, 1000, 417 } };
    for (const auto& a : asked)
    {
        // adjust_size overwrites what it is given, so it works on copies and the failure messages
        // can still show the size asked for.
        std::uint32_t w = a.w, h = a.h;
        ASSERT_TRUE (gui->adjust_size (plugin.plugin(), &w, &h));
        EXPECT_EQ (w, a.width) << a.w << " x " << a.h;
        EXPECT_EQ (h, a.height) << a.w << " x " << a.h;
    }

    clap_window_t window {};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent;
    ASSERT_TRUE (gui->set_parent (plugin.plugin(), &window));
    // Already 12 : 5, so the plug-in has no reason to alter it and the exact size can be checked
    // below.
    ASSERT_TRUE (gui->set_size (plugin.plugin(), 1440, 600));
    ASSERT_TRUE (gui->show (plugin.plugin()));
    // The plug-in's timers and watched descriptors are served only while this runs, so the window
    // needs this time to appear and take its size.
    plugin.runMainLoop (1500);

    // The plug-in's window sits inside the host's, at the size it was given.
    Window rootReturn = 0, parentReturn = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    XSync (display, False);
    ASSERT_NE (XQueryTree (display, parent, &rootReturn, &parentReturn, &children, &count), 0);
    ASSERT_GE (count, 1u);
    XWindowAttributes attributes {};
    // The plug-in's window is a direct child of the parent it was given.
    XGetWindowAttributes (display, children[0], &attributes);
    EXPECT_EQ (attributes.width, 1440);
    EXPECT_EQ (attributes.height, 600);
    // Viewable means that the window and all its ancestors are mapped, which is why the parent was
    // mapped at the start.
    EXPECT_EQ (attributes.map_state, IsViewable);
    XFree (children);

    gui->hide (plugin.plugin());
    gui->destroy (plugin.plugin());
    // Lets work still pending after the destroy run before the host's window is inspected.
    plugin.runMainLoop (200);

    // Closed: nothing of the plug-in's is left in the host's window.
    XSync (display, False);
    // Overwrites the pointer freed above; Xlib sets it to null when there are no children, hence
    // the check before freeing.
    ASSERT_NE (XQueryTree (display, parent, &rootReturn, &parentReturn, &children, &count), 0);
    EXPECT_EQ (count, 0u);
    if (children != nullptr)
        XFree (children);

    // Comes after the check, since destroying the parent destroys its children too and would hide
    // a window left behind.
    XDestroyWindow (display, parent);
    XCloseDisplay (display);
}
#endif

//==============================================================================
#ifdef ZUNK_CLAP_INFO
// clap-info, a CLAP host nobody here wrote, loads the file, activates the
// plug-in and reports what it finds.
TEST (ClapInfo, ReportsTheDescriptorPortsParametersAndExtensions)
{
    const auto out = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("clap-info.json");
    // The JSON goes to the file given with -o and everything printed is discarded, so the exit
    // status and the file are all there is to judge by. The quotes keep paths with spaces whole.
    const juce::String command = juce::String (ZUNK_CLAP_INFO) + " '" + ZUNK_CLAP_FILE + "' -o '" + out.getFullPathName() + "' >/dev/null 2>&1";
    ASSERT_EQ (std::system (command.toRawUTF8()), 0) << command;

    const auto json = juce::JSON::parse (out.loadFileAsString());
    // Text that does not parse gives an empty value, not an object; the start of the file is then
    // shown to tell what was written instead.
    ASSERT_TRUE (json.isObject()) << out.loadFileAsString().substring (0, 400);
    const auto plugin = json["plugins"][0];
    EXPECT_EQ (plugin["descriptor"]["id"].toString(), "com.quillmoor.zunkvst");
    EXPECT_EQ (plugin["descriptor"]["name"].toString(), "ZUNK VST");

    const auto extensions = plugin["extensions"];
    // A property that is missing reads as an empty value and converts to 0, so an absent extension
    // fails the comparison.
    EXPECT_EQ ((int) extensions["clap.audio-ports"]["input-port-count"], 1);
    EXPECT_EQ ((int) extensions["clap.audio-ports"]["output-port-count"], 1);
    EXPECT_EQ ((int) extensions["clap.latency"]["latency"], 15);
    for (const char* ext : { "clap.state", "clap.tail", "clap.params", "clap.gui", "clap.latency" })
        EXPECT_TRUE ((bool) extensions[ext]["implemented"]) << ext;

    const auto params = extensions["clap.params"];
    EXPECT_EQ ((int) params["param-count"], 10);
    int modulatable = 0;
    // If the list or a parameter's flags are not arrays, nothing is counted and the total below
    // falls short.
    if (auto* list = params["param-info"].getArray())
        for (const auto& info : *list)
            if (auto* flags = info["flags"].getArray())
                modulatable += flags->contains ("mod") ? 1 : 0;
    EXPECT_EQ (modulatable, 8);
}
#endif
