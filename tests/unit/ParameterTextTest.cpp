// The host parameters' texts: what a DAW's automation lane or generic editor
// shows, and how typed text is read back.

#include "MacroKnobComponent.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace zr::mapping;

namespace
{
// The multiplication sign as UTF-8 bytes. The explicit CharPointer_UTF8 is needed because a
// juce::String built from a plain char pointer expects ASCII.
const juce::String times (juce::CharPointer_UTF8 ("\xc3\x97"));

// GoogleTest builds a new fixture for each test, so every test gets its own processor and editor,
// and parameter values set by one test do not carry over to the next.
class ParameterTextTest : public ::testing::Test
{
protected:
    juce::RangedAudioParameter& parameter (const char* id)
    {
        auto* p = processor.getParameters().getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    // Maps a parameter id to the editor knob that shows it. An id without a knob gives null, which
    // the caller has to check before using the slider.
    MacroKnobComponent* knobFor (const juce::String& id)
    {
        if (id == "input_gain_db")
            return editor.getInputKnob();

        if (id == "output_gain_db")
            return editor.getOutputKnob();

        for (std::size_t i = 0; i < kNumMacros; ++i)
            if (id == macroSpecs[i].id)
                return editor.getMacroKnob (i);

        return nullptr;
    }

    std::vector<juce::RangedAudioParameter*> allParameters()
    {
        std::vector<juce::RangedAudioParameter*> all;

        // The qualified call reaches the base class's flat parameter list. The plain
        // getParameters() used in parameter() returns a different object, one that looks
        // parameters up by id.
        for (auto* p : processor.juce::AudioProcessor::getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                all.push_back (ranged);

        return all;
    }

    // Declaration order matters: JUCE's GUI must be up before the processor and editor exist and
    // outlive them both, and the editor refers to the processor, so it is built last and destroyed
    // first.
    juce::ScopedJuceInitialiser_GUI gui;
    ZRZunkRackAudioProcessor processor;
    ZRZunkRackAudioProcessorEditor editor { processor };
};

// Values in the parameters' own units (dB for the gains).
TEST_F (ParameterTextTest, HostTextIsTheKnobText)
{
    // The dispers_freq texts in the table hold for the default sweep, so settings from the
    // surrounding environment must not reach this test.
    zr::test::ScopedEnv lo ("ZR_ZUNK_DISPERS_PHASER_MIN_HZ", nullptr);
    zr::test::ScopedEnv hi ("ZR_ZUNK_DISPERS_PHASER_MAX_HZ", nullptr);
    zr::test::ScopedEnv pw ("ZR_ZUNK_DISPERS_PHASER_CF_POW", nullptr);

    struct Case { const char* id; float value; juce::String text; };

    // The percentages are not knob positions: zunk tops out at 79%, so 100/127 = 0.787 of the
    // travel shows 0.787 * 79 = 62%.
    const Case cases[] = {
        { "zunk", 100.0f / 127.0f, "62%" },     { "zunk", 1.0f, "79%" },              { "zunk", 0.0f, "0%" },
        { "dry", 0.25f, "7%" },                 { "dry", 1.0f, "33%" },
        { "wide", 64.0f / 127.0f, "1.05" + times }, { "wide", 0.01f, "1.00" + times }, { "wide", 1.0f, "1.10" + times },
        { "buzz", 25.0f / 127.0f, "10%" },      { "dispers", 0.5f, "72%" },            { "dispers", 1.0f, "100%" },
        { "dispers_freq", 0.0f, "70.0 Hz" },    { "dispers_freq", 1.0f, "18 kHz" },    { "dispers_freq", 0.5495263f, "1.5 kHz" },
        { "shift", 64.0f / 127.0f, "0 Hz" },    { "shift", 0.2f, "-216 Hz" },          { "shift", 0.25f, "-140 Hz" },
        { "shift", 1.0f, "+1.0 kHz" },          { "shift", 0.75f, "+496 Hz" },
        { "shift_x_freq", 0.349485f, "420 Hz" }, { "shift_x_freq", 0.0f, "134 Hz" },   { "shift_x_freq", 1.0f, "1.3 kHz" },
        { "input_gain_db", 0.0f, "+0.0 dB" },   { "output_gain_db", -6.5f, "-6.5 dB" }, { "input_gain_db", 24.0f, "+24.0 dB" },
        { "output_gain_db", -24.0f, "-24.0 dB" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " at " + juce::String (c.value));
        auto& p = parameter (c.id);
        auto* knob = knobFor (c.id);
        ASSERT_NE (knob, nullptr);

        p.setValueNotifyingHost (p.convertTo0to1 (c.value));
        EXPECT_EQ (p.getCurrentValueAsText(), c.text);
        // No message loop runs after the notification, so the slider must already have followed
        // the parameter by the time its text is read here.
        EXPECT_EQ (knob->slider.getTextFromValue (knob->slider.getValue()), c.text);
        // Asks for the text of a given normalised value, independent of the current one. The 1024
        // is a maximum length, far above what these texts need, so nothing is cut off.
        EXPECT_EQ (p.getText (p.convertTo0to1 (c.value), 1024), c.text);
    }

    // The sweep's ends are read on every call, from whatever thread asks.
    zr::test::ScopedEnv lo2 ("ZR_ZUNK_DISPERS_PHASER_MIN_HZ", "100");
    // Nested over lo and hi. Scope exit destroys in reverse order, so the inner values are undone
    // before the outer ones restore the original environment.
    zr::test::ScopedEnv hi2 ("ZR_ZUNK_DISPERS_PHASER_MAX_HZ", "10000");
    // The sweep is geometric, so half way between 100 and 10000 Hz lies sqrt (100 * 10000) = 1000
    // Hz, not the arithmetic middle of 5050 Hz.
    EXPECT_EQ (parameter ("dispers_freq").getText (0.5f, 1024), "1.0 kHz");
    EXPECT_EQ (parameter ("dispers_freq").getText (1.0f, 1024), "10 kHz");
}

// The text of any value reads back to a value showing that text; with the knob
// already there, it stays exactly where it is.
TEST_F (ParameterTextTest, EveryTextReadsBackToItself)
{
    // Besides the ends and values close to them, 0.499937 and 0.507937 lie 0.004 either side of
    // the centre 64/127, around which shift shows 0 Hz.
    std::vector<float> values { 0.0f, 1.0f, 64.0f / 127.0f, 0.2f, 0.3f, 0.4f, 0.349485f, 0.99f, 0.99999f, 0.499937f, 0.507937f };

    // Adds 47 evenly spread positions. The offset keeps them off round fractions, and the last,
    // 47/48 + 0.0013 = 0.9805, is still inside the range.
    for (int k = 1; k < 48; ++k)
        values.push_back ((float) k / 48.0f + 0.0013f);

    for (auto* p : allParameters())
    {
        const bool isMacro = ! p->getParameterID().endsWith ("_db");

        for (const float v : values)
        {
            const auto text = p->getText (v, 1024);

            // Several positions can share one text, and the answer then depends on where the knob
            // stands. For wide, 0.0221 shows 1.00: from there it must come back as exactly 0.0221,
            // while from 1.0 another position showing 1.00 will do.
            for (const float current : { v, 0.0f, 1.0f, 0.5f })
            {
                // Must come before getValueForText, which takes the parameter's current value as
                // its starting point.
                p->setValue (current);
                const auto readBack = p->getValueForText (text);
                ASSERT_EQ (p->getText (readBack, 1024), text) << p->getParameterID() << " at " << v << " from " << current;

                if (isMacro && current == v)
                    EXPECT_EQ (readBack, v) << p->getParameterID() << " " << text;
            }
        }
    }
}

TEST_F (ParameterTextTest, TypedTextsInTheUsualForms)
{
    zr::test::ScopedEnv lo ("ZR_ZUNK_DISPERS_PHASER_MIN_HZ", nullptr);
    zr::test::ScopedEnv hi ("ZR_ZUNK_DISPERS_PHASER_MAX_HZ", nullptr);
    zr::test::ScopedEnv pw ("ZR_ZUNK_DISPERS_PHASER_CF_POW", nullptr);

    struct Case
    {
        const char* id;
        float current; // normalised
        const char* typed;
        juce::String shows;
        // The default range accepts any position that shows the right text. A narrower one pins
        // down which of several positions with the same text is chosen.
        float from = 0.0f, to = 1.0f; // where the answer must lie
    };

    const float centre = 64.0f / 127.0f;

    // The minus sign U+2212 is a separate literal from "35 Hz" because a hex escape takes in every
    // hex digit that follows, so the 3 and 5 would otherwise become part of it. Shift also shows 0
    // Hz at the very bottom, which is why a typed 0 from 0.05 goes there and not to the centre.
    const Case cases[] = {
        { "zunk", 0.0f, "62 %", "62%" }, { "zunk", 1.0f, "62%", "62%" }, { "zunk", 0.0f, " 62 ", "62%" },
        { "zunk", 0.3f, "100%", "79%", 0.99f, 1.0f }, // beyond the top: the nearest it can show
        { "dry", 0.0f, "7 %", "7%" },
        { "wide", 0.9f, "1.05x", "1.05" + times }, { "wide", 0.0f, "1.05\xc3\x97", "1.05" + times },
        { "wide", 0.0f, "1.05", "1.05" + times },
        // The floor: every position up to 4 % of the centre shows 1.00, so from
        // inside it nothing moves and from above it the top of it is taken.
        { "wide", 0.01f, "1.00x", "1.00" + times, 0.01f, 0.01f },
        { "wide", 0.9f, "1.00x", "1.00" + times, 0.05f, 0.055f },
        { "dispers_freq", 0.0f, "1.5 kHz", "1.5 kHz" }, { "dispers_freq", 1.0f, "1500 Hz", "1.5 kHz" },
        { "dispers_freq", 0.0f, "1500", "1.5 kHz" },    { "dispers_freq", 0.0f, "1.5k", "1.5 kHz" },
        { "dispers_freq", 0.0f, "10.0 kHz", "10.0 kHz" }, { "dispers_freq", 1.0f, "10 kHz", "10 kHz" },
        { "dispers_freq", 0.5f, "5 Hz", "70.0 Hz", 0.0f, 0.001f },
        { "shift_x_freq", 0.0f, "420 Hz", "420 Hz" },
        // 1 kHz is shown as "1000 Hz" just below it and "1.0 kHz" from there on.
        { "shift_x_freq", 0.0f, "1 kHz", "1.0 kHz" }, { "shift_x_freq", 1.0f, "1000Hz", "1000 Hz" },
        // SHIFT shows -35 Hz twice below the centre: the nearer one wins.
        { "shift", centre, "-35 Hz", "-35.0 Hz", 0.3f, 0.4f }, { "shift", 0.1f, "-35 Hz", "-35.0 Hz", 0.0f, 0.2f },
        { "shift", centre, "-35", "-35.0 Hz", 0.3f, 0.4f },
        { "shift", centre, "\xe2\x88\x92" "35 Hz", "-35.0 Hz", 0.3f, 0.4f },
        { "shift", 0.0f, "+496 Hz", "+496 Hz" },
        // The dead band: inside it nothing moves, from above it its top edge.
        { "shift", 0.505f, "0 Hz", "0 Hz", 0.505f, 0.505f }, { "shift", 0.8f, "0 Hz", "0 Hz", centre, centre + 0.0043f },
        { "shift", 0.05f, "0", "0 Hz", 0.0f, 0.001f },
        { "input_gain_db", 0.5f, "+3 dB", "+3.0 dB" }, { "output_gain_db", 0.5f, "-6.5dB", "-6.5 dB" },
        { "output_gain_db", 0.0f, "3", "+3.0 dB" },    { "input_gain_db", 0.5f, "30 dB", "+24.0 dB" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " '" + juce::String (juce::CharPointer_UTF8 (c.typed)) + "' from "
                      + juce::String (c.current));
        auto& p = parameter (c.id);
        p.setValue (c.current);
        // Decoded as UTF-8 because some typed texts contain a multiplication or minus sign outside
        // ASCII.
        const float answer = p.getValueForText (juce::String (juce::CharPointer_UTF8 (c.typed)));
        EXPECT_EQ (p.getText (answer, 1024), c.shows);
        EXPECT_GE (answer, c.from);
        EXPECT_LE (answer, c.to);
    }
}

TEST_F (ParameterTextTest, TextThatDoesNotReadLeavesTheValue)
{
    // Covers empty text, words, a unit without a number, another parameter's unit, a doubled sign
    // and a space between digits.
    const struct { const char* id; const char* typed; } cases[] = {
        { "zunk", "" },            { "zunk", "loud" },         { "zunk", "62 Hz" }, { "zunk", "%" },
        { "zunk", "1.5 kHz" },     { "zunk", "6 2%" },         { "wide", "1.05 dB" },
        { "shift", "35 %" },       { "shift", "--35 Hz" },     { "dispers_freq", "1.5 MHz" },
        { "input_gain_db", "3 Hz" }, { "input_gain_db", "+-3 dB" }, { "output_gain_db", "dB" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " '" + c.typed + "'");
        auto& p = parameter (c.id);
        p.setValue (0.3125f);
        // Read back rather than taken as 0.3125, since a parameter may keep its value in its own
        // units and return it slightly rounded. The comparison below is exact.
        const float before = p.getValue();
        EXPECT_EQ (p.getValueForText (c.typed), before);
    }
}
} // namespace
