/*
 * Checks the texts shown for macro positions, frequencies and gains. The tests pass table inputs
 * to a formatter and compare the whole string, so rounding, sign, unit and spacing count. The last
 * one supplies its own disperser tuning, because the displayed frequency has to follow that
 * tuning's sweep.
 */
#include "mapping/MacroDisplay.h"
#include "mapping/MacroSpecs.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace zr::mapping;

namespace
{
// UTF-8 bytes of the multiplication sign; the encoding has to be named because the text is not
// ASCII.
const juce::String times (juce::CharPointer_UTF8 ("\xc3\x97"));

TEST (MacroDisplay, HzAndDbTexts)
{
    struct Case { float value; const char* text; };

    // Unit and decimals are chosen from the unrounded size: 999.6 stays in Hz and prints as 1000
    // Hz, while 9999.6 keeps its decimal as 10.0 kHz. The sign is dropped.
    const Case hz[] = {
        { 9999.6f, "10.0 kHz" }, { 10000.0f, "10 kHz" }, { 12345.0f, "12 kHz" }, { 2500.0f, "2.5 kHz" },
        { 999.6f, "1000 Hz" },   { 420.0f, "420 Hz" },   { 99.96f, "100.0 Hz" }, { 70.0f, "70.0 Hz" },
        { -420.0f, "420 Hz" },
    };
    for (const auto& c : hz)
        EXPECT_EQ (formatHz (c.value), c.text) << c.value;

    const Case db[] = {
        { 0.0f, "+0.0 dB" }, { -0.04f, "-0.0 dB" }, { 12.0f, "+12.0 dB" }, { -6.5f, "-6.5 dB" },
        { -0.0f, "+0.0 dB" }, // a negative zero is still a zero gain
    };
    for (const auto& c : db)
        EXPECT_EQ (formatDb (c.value), c.text) << c.value;

    // The gain knobs' slider value is already in dB.
    EXPECT_EQ (formatGainValue (-24.0), "-24.0 dB");
    EXPECT_EQ (formatGainValue (3.3), "+3.3 dB");
}

TEST (MacroDisplay, MacroTextsTable)
{
    struct Case { std::size_t index; float position; juce::String text; };

    // Texts show the curve's result, not the position: zunk at 100/127 is scaled by 100/127 again,
    // giving 0.62. Shift's lower side is not monotonic: 0 gives 0 Hz, 0.2 gives -216 Hz and 0.25
    // just -140 Hz.
    const Case cases[] = {
        { kZunk, 100.0f / 127.0f, "62%" },   { kZunk, 1.0f, "79%" },        { kZunk, -0.5f, "0%" },
        { kDry, 0.25f, "7%" },               { kDry, 1.0f, "33%" },
        { kWide, 64.0f / 127.0f, "1.05" + times }, { kWide, 0.01f, "1.00" + times }, { kWide, 1.0f, "1.10" + times },
        { kBuzz, 0.5f, "50%" },              { kBuzz, 25.0f / 127.0f, "10%" },
        { kDispers, 0.0f, "0%" },            { kDispers, 0.5f, "72%" },     { kDispers, 1.0f, "100%" },
        { kDispersFreq, 0.0f, "70.0 Hz" },   { kDispersFreq, 1.0f, "18 kHz" }, { kDispersFreq, 0.5495263f, "1.5 kHz" },
        { kShift, 64.0f / 127.0f, "0 Hz" },  { kShift, 0.5f, "0 Hz" },      { kShift, 0.2f, "-216 Hz" },
        { kShift, 0.25f, "-140 Hz" },        { kShift, 1.0f, "+1.0 kHz" },  { kShift, 0.75f, "+496 Hz" },
        { kShift, 0.0f, "0 Hz" },
        { kShiftXFreq, 0.349485f, "420 Hz" }, { kShiftXFreq, 0.0f, "134 Hz" }, { kShiftXFreq, 1.0f, "1.3 kHz" },
        { kAir, 0.492064f, "49%" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (formatMacroValue (c.index, c.position), c.text) << "macro " << c.index << " at " << c.position;
}

TEST (MacroDisplay, DispersFrequencyFollowsTheTuningsSweep)
{
    zr::settings::DisperserTuning tuning;
    tuning.phaserMinHz = 100.0f;
    tuning.phaserMaxHz = 10000.0f;
    EXPECT_EQ (formatMacroValue (kDispersFreq, 0.0f, tuning), "100 Hz");
    // Halfway up a logarithmic sweep is the geometric mean: sqrt(100 * 10000) = 1000 Hz.
    EXPECT_EQ (formatMacroValue (kDispersFreq, 0.5f, tuning), "1.0 kHz");
    EXPECT_EQ (formatMacroValue (kDispersFreq, 1.0f, tuning), "10 kHz");

    // 0.5^2 = 0.25 of the way up the logarithmic sweep from 70 Hz.
    zr::settings::DisperserTuning curved;
    curved.phaserCfPow = 2.0f;
    EXPECT_NEAR (dispersFrequencyHzForMacro (0.5f, curved), 70.0f * std::pow (18500.0f / 70.0f, 0.25f), 0.01f);
}
} // namespace
