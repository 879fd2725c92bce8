// The user's presets, the A/B slots and the window's zoom as the processor
// keeps them: the preset files (good, damaged and hostile), the names a
// preset may have, and how all of it rides in the saved state.

#include "PluginProcessor.h"
#include "presets/EditorZoom.h"
#include "presets/NumberText.h"
#include "presets/PresetFile.h"
#include "presets/UserSettings.h"
#include "StateBlobs.h"
#include "UserFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace
{
using zr::presets::kBuiltInPresetName;

// The pointer is followed without a check, so `id` must be one of the processor's parameters;
// getParameter() returns null for any other.
juce::RangedAudioParameter& param (ZRZunkRackAudioProcessor& p, const char* id)
{
    return *p.getParameters().getParameter (id);
}

// Converts from the host's 0 to 1 range into the parameter's own units, so a gain reads in dB.
float plain (ZRZunkRackAudioProcessor& p, const char* id)
{
    auto& parameter = param (p, id);
    return parameter.convertFrom0to1 (parameter.getValue());
}

// Takes the value in the parameter's own units and sends it by the route that notifies listeners
// and the host, as moving a knob would.
void setPlain (ZRZunkRackAudioProcessor& p, const char* id, float value)
{
    auto& parameter = param (p, id);
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
}

// The normalised values in the processor's order. Tests compare the whole vector exactly, so a
// change to any parameter shows.
std::vector<float> allValues (ZRZunkRackAudioProcessor& p)
{
    std::vector<float> values;
    for (auto* parameter : p.getParameters().processor.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

juce::MemoryBlock stateOf (ZRZunkRackAudioProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return blob;
}

juce::String stateText (const juce::MemoryBlock& blob)
{
    // JUCE's binary form of XML puts 8 bytes, a marker and a length, before the text and a zero
    // byte after it. A blob of 109 bytes thus holds 100 bytes of text.
    return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9);
}

using zr::test::blobFromXml;
using zr::test::loadState;

// A preset file as the plug-in writes it, with the values given (plain), in
// the preset's parameter order, and `extra` children appended.
juce::String presetXml (const std::array<const char*, 10>& values, const juce::String& extra = {}, const char* format = "1")
{
    // The tests refer to entries by position in this list: 0 is "zunk", 1 is "dry", 8 and 9 are
    // the two gains. Changing the order would make them spoil other values than their names say.
    static const char* ids[] = { "zunk", "dry", "wide", "buzz", "dispers", "dispers_freq",
                                 "shift", "shift_x_freq", "input_gain_db", "output_gain_db" };
    juce::String text = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZUNKPRESET format=\"") + format
                        + "\" name=\"x\">\n";
    // A null pointer leaves out the whole element, which is how a test makes a preset that lacks a
    // value.
    for (std::size_t i = 0; i < 10; ++i)
        if (values[i] != nullptr)
            text << "  <PARAM id=\"" << ids[i] << "\" value=\"" << values[i] << "\"/>\n";
    return text + extra + "</ZUNKPRESET>\n";
}

// All values are within their ranges. Tests copy the array and spoil one entry, so a refusal can
// only come from that entry.
const std::array<const char*, 10> kGoodValues { "0.5", "0.1", "0.2", "0.3", "0.4", "0.6", "0.7", "0.8", "-3.5", "2" };

// The order of the members matters. The empty user folder and JUCE's message thread must exist
// before the processor is built, and they must outlast it, since members are destroyed in reverse
// order.
struct PresetFixture : ::testing::Test
{
    zr::test::ScopedEmptyUserFolder clean;
    juce::File folder() { return processor.getPresetManager().getLibrary().getFolder(); }

    // Writes the text straight to the file, past the plug-in's own saving, so that damaged
    // contents can be put there. The folder is created first because a fresh user folder does not
    // have it yet.
    void writePreset (const juce::String& name, const juce::String& text)
    {
        folder().createDirectory();
        ASSERT_TRUE (folder().getChildFile (name + ".zunkpreset").replaceWithText (text));
    }

    juce::ScopedJuceInitialiser_GUI gui;
    ZRZunkRackAudioProcessor processor;
};
} // namespace

//==============================================================================
TEST (PresetNames, RefusedNamesSayWhy)
{
    // Each `why` is a piece of the expected message, so a name refused for the wrong reason fails
    // as well. Device names are matched in any case and also before an extension, as in
    // "LPT1.backup", and the built-in name is refused in any case too.
    const struct { const char* name; const char* why; } refused[] = {
        { "", "needs a name" },
        { "0123456789012345678901234567890123456789012345678901234567890123456789", "at most 64" },
        { "a/b", "cannot hold /" },
        { "a\\b", "cannot hold /" },
        { "a..b", "cannot hold /" },
        { ".hidden", "begin with a dot" },
        { "tab\there", "control characters" },
        { "bell\x07", "control characters" },
        { "CON", "keeps for itself" },
        { "nul", "keeps for itself" },
        { "Com7", "keeps for itself" },
        { "LPT1.backup", "keeps for itself" },
        { "dot.", "end with a dot or a space" },
        { "space ", "end with a dot or a space" },
        { "adg rack default", "built-in" },
    };

    for (const auto& r : refused)
    {
        const auto result = zr::presets::checkPresetName (juce::String::fromUTF8 (r.name));
        EXPECT_TRUE (result.failed()) << r.name;
        EXPECT_TRUE (result.getErrorMessage().contains (r.why)) << r.name << ": " << result.getErrorMessage();
    }

    // Near misses of the rules above: a device name with a number that is not reserved, a longer
    // word that begins like one, a single dot inside the name, letters outside ASCII and a name
    // just at the length limit.
    for (const char* fine : { "Bass 2", "COM0", "CONSOLE", "Lead v1.2", "Größer", "0123456789012345678901234567890123456789012345678901234567890123" })
        EXPECT_TRUE (zr::presets::checkPresetName (juce::String::fromUTF8 (fine)).wasOk()) << fine;
}

//==============================================================================
TEST_F (PresetFixture, SaveLoadAndTheListKeepTheBuiltInFirst)
{
    auto& presets = processor.getPresetManager();
    EXPECT_EQ (presets.getCurrentPresetName(), kBuiltInPresetName);
    EXPECT_FALSE (presets.isModified());

    setPlain (processor, "zunk", 0.25f);
    setPlain (processor, "output_gain_db", -4.5f);
    EXPECT_TRUE (presets.isModified());
    EXPECT_TRUE (presets.saveCurrent().failed()) << "the built-in preset is never overwritten";

    ASSERT_TRUE (presets.saveAs ("b sound").wasOk());
    ASSERT_TRUE (presets.saveAs ("A sound 10").wasOk());
    ASSERT_TRUE (presets.saveAs ("A sound 9").wasOk());
    // The built-in preset comes first and the rest are sorted without regard to case and with
    // numbers by value: 9 comes before 10, and "A" before "b". The current preset is the one saved
    // last, not the last in the list.
    EXPECT_EQ (presets.getPresetNames(), juce::StringArray ({ kBuiltInPresetName, "A sound 9", "A sound 10", "b sound" }));
    EXPECT_EQ (presets.getCurrentPresetName(), "A sound 9");
    EXPECT_FALSE (presets.isModified());

    // Back to the built-in values, then the user's preset again: the values
    // jump, the macros take them without a ramp.
    ASSERT_TRUE (presets.loadPreset (kBuiltInPresetName).wasOk());
    // Loading the built-in preset means going back to each parameter's default, so the default is
    // what the value is compared with.
    EXPECT_EQ (plain (processor, "zunk"), param (processor, "zunk").convertFrom0to1 (param (processor, "zunk").getDefaultValue()));
    ASSERT_TRUE (presets.loadPreset ("b sound").wasOk());
    EXPECT_FLOAT_EQ (plain (processor, "zunk"), 0.25f);
    EXPECT_FLOAT_EQ (plain (processor, "output_gain_db"), -4.5f);
    // No audio block has been processed since the load, so an exact match shows that the macro was
    // set at once and is not on its way to the new value.
    EXPECT_EQ (processor.getMacroState()[zr::mapping::kZunk], param (processor, "zunk").getValue());

    // Next and previous go round the list.
    ASSERT_TRUE (presets.loadNeighbour (1).wasOk());
    EXPECT_EQ (presets.getCurrentPresetName(), kBuiltInPresetName);
    ASSERT_TRUE (presets.loadNeighbour (-1).wasOk());
    EXPECT_EQ (presets.getCurrentPresetName(), "b sound");

    // Rename and delete; the built-in one allows neither.
    setPlain (processor, "dry", 0.9f);
    // "dry" was moved just before, so the rename happens with unsaved changes. It must move the
    // file without writing those values into it.
    ASSERT_TRUE (presets.renameCurrent ("c sound").wasOk());
    EXPECT_FALSE (folder().getChildFile ("b sound.zunkpreset").exists());
    EXPECT_TRUE (presets.isModified()) << "a rename does not save the changed values";
    EXPECT_TRUE (presets.renameCurrent ("A sound 9").failed()) << "an existing name is not overwritten";
    // Deleting leaves no file for the current name, so the built-in preset becomes current. Three
    // names remain: the built-in one, "A sound 9" and "A sound 10".
    ASSERT_TRUE (presets.deleteCurrent().wasOk());
    EXPECT_EQ (presets.getCurrentPresetName(), kBuiltInPresetName);
    EXPECT_EQ (presets.getPresetNames().size(), 3);
    EXPECT_TRUE (presets.deleteCurrent().failed());
    EXPECT_TRUE (presets.renameCurrent ("x").failed());

    // The folder holds the preset files and nothing else.
    EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 2);
    // The count above takes in every visible entry and this one only preset files. Both being 2
    // shows that no other visible file or folder was left there.
    EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*.zunkpreset"), 2);
}

TEST_F (PresetFixture, LoadingTellsTheHostEachChangeInsideAGesture)
{
    // Writes down values and gestures in the order they arrive, together with the parameter's
    // index. One list therefore shows the order of calls and also any call for a parameter that
    // did not change.
    struct Recorder : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int index, float) override { events.add ("value " + juce::String (index)); }
        void parameterGestureChanged (int index, bool starting) override
        {
            events.add ((starting ? "begin " : "end ") + juce::String (index));
        }
        juce::StringArray events;
    } recorder;

    // Only ZUNK differs from the built-in values in this preset.
    auto& zunk = param (processor, "zunk");
    // `values` below keeps raw pointers into these strings, so they must stay alive and unchanged
    // until the file is written.
    std::array<juce::String, 10> texts;
    {
        int i = 0;
        // The same order as the ids in presetXml(). The defaults go through the plug-in's own
        // number text so that they read back as the values already set and cause no event.
        for (auto* parameter : { &param (processor, "zunk"), &param (processor, "dry"), &param (processor, "wide"),
                                 &param (processor, "buzz"), &param (processor, "dispers"), &param (processor, "dispers_freq"),
                                 &param (processor, "shift"), &param (processor, "shift_x_freq"),
                                 &param (processor, "input_gain_db"), &param (processor, "output_gain_db") })
            texts[(std::size_t) i++] = zr::presets::floatToText (parameter->convertFrom0to1 (parameter->getDefaultValue()));
    }
    texts[0] = "0.5";
    std::array<const char*, 10> values {};
    for (std::size_t i = 0; i < 10; ++i)
        values[i] = texts[i].toRawUTF8();
    writePreset ("zunk only", presetXml (values));

    for (auto* parameter : processor.getParameters().processor.getParameters())
        parameter->addListener (&recorder);

    ASSERT_TRUE (processor.getPresetManager().loadPreset ("zunk only").wasOk());

    // The recorder is local to this test while the processor belongs to the fixture and lives
    // longer, so the listeners must be removed before the recorder goes.
    for (auto* parameter : processor.getParameters().processor.getParameters())
        parameter->removeListener (&recorder);

    const auto index = juce::String (zunk.getParameterIndex());
    // Exactly one change, enclosed by its gesture. A "value" event from any of the nine unchanged
    // parameters would make the lists differ.
    juce::StringArray wanted;
    wanted.add ("begin " + index);
    wanted.add ("value " + index);
    wanted.add ("end " + index);
    EXPECT_EQ (recorder.events, wanted);
}

TEST_F (PresetFixture, BadPresetFilesAreRefusedWithAMessageAndChangeNothing)
{
    std::array<const char*, 10> missingDry = kGoodValues;
    missingDry[1] = nullptr;
    std::array<const char*, 10> nanDry = kGoodValues;
    nanDry[1] = "nan";
    std::array<const char*, 10> infGain = kGoodValues;
    infGain[9] = "inf";
    std::array<const char*, 10> wordy = kGoodValues;
    wordy[2] = "loud";
    std::array<const char*, 10> trailing = kGoodValues;
    trailing[2] = "0.2x";
    std::array<const char*, 10> hugeExponent = kGoodValues;
    hugeExponent[3] = "1e99999999999";

    const auto good = presetXml (kGoodValues);
    juce::MemoryBlock truncatedUtf8;
    {
        const auto text = presetXml (kGoodValues, "<!-- \xc3\xa4 -->").toStdString();
        // Cutting just before the byte \xa4, the last of a two-byte character, leaves the text
        // ending in the middle of that character.
        truncatedUtf8.append (text.data(), text.find ("\xa4"));
    }

    // Each row breaks the file in one way and names a piece of the message it must give. Where a
    // value is at fault, the message has to name the parameter, so the user can find it in the
    // file.
    const struct { const char* what; juce::String text; const char* message; } cases[] = {
        { "empty", {}, "is empty" },
        { "truncated", good.substring (0, good.length() / 2), "damaged or is not a ZUNK VST preset" },
        { "not XML", "hello", "damaged or is not a ZUNK VST preset" },
        { "another root", "<PARAMS/>", "damaged or is not a ZUNK VST preset" },
        { "newer format", presetXml (kGoodValues, {}, "2"), "newer version" },
        { "format not a number", presetXml (kGoodValues, {}, "one"), "damaged" },
        { "missing a value", presetXml (missingDry), "no value for \"dry\"" },
        { "NaN", presetXml (nanDry), "\"dry\" is not a number" },
        { "infinity", presetXml (infGain), "\"output_gain_db\" is not a number" },
        { "a word", presetXml (wordy), "\"wide\" is not a number" },
        { "a number and more", presetXml (trailing), "\"wide\" is not a number" },
        { "an exponent too large", presetXml (hugeExponent), "\"buzz\" is not a number" },
    };

    auto& presets = processor.getPresetManager();
    // Moved away from the default so that a failed load which fell back to the defaults would show
    // as a change.
    setPlain (processor, "zunk", 0.125f);
    const auto before = allValues (processor);
    // The saved state also holds the preset's name and the slots, so comparing it later covers
    // more than the parameter values.
    const auto blobBefore = stateOf (processor);

    for (const auto& c : cases)
    {
        // Each case overwrites the same file, so the name stays valid and only the contents can be
        // the reason for the refusal.
        writePreset ("bad", c.text);
        const auto result = presets.loadPreset ("bad");
        EXPECT_TRUE (result.failed()) << c.what;
        EXPECT_TRUE (result.getErrorMessage().contains (c.message)) << c.what << ": " << result.getErrorMessage();
        EXPECT_EQ (allValues (processor), before) << c.what;
        EXPECT_EQ (presets.getCurrentPresetName(), kBuiltInPresetName) << c.what;
    }

    // Text that is not whole UTF-8, and a file over 1 MB, are refused unread.
    ASSERT_TRUE (folder().getChildFile ("bad.zunkpreset").replaceWithData (truncatedUtf8.getData(), truncatedUtf8.getSize()));
    EXPECT_TRUE (presets.loadPreset ("bad").getErrorMessage().contains ("damaged"));
    // Spaces after the root element are allowed in XML, so apart from its size this file is a good
    // preset.
    writePreset ("bad", good + juce::String::repeatedString (" ", 1024 * 1024));
    EXPECT_TRUE (presets.loadPreset ("bad").getErrorMessage().contains ("larger than 1 MB"));
    EXPECT_TRUE (presets.loadPreset ("not there").getErrorMessage().contains ("not in the presets folder"));
    // The name itself is refused here, so a path that leaves the presets folder is turned away by
    // the naming rule and not for lack of a file.
    EXPECT_TRUE (presets.loadPreset ("../escape").getErrorMessage().contains ("cannot hold"));

    EXPECT_EQ (allValues (processor), before);
    EXPECT_EQ (stateOf (processor), blobBefore);
}

TEST_F (PresetFixture, ExtraValuesAreIgnoredAndValuesOutOfRangeClamped)
{
    // Numbers that can be read but lie outside the range are brought to the nearest limit, while
    // text that is no number refuses the whole file, as the test before this one shows.
    std::array<const char*, 10> wild = kGoodValues;
    wild[0] = "7";          // zunk above 1
    wild[1] = "-0.5";       // dry below 0
    wild[8] = "+99";        // input gain above +24 dB
    // Also checks that spaces around a number are accepted. A number too small for the type counts
    // as 0, unlike one too large, which is refused.
    wild[9] = " 1e-400 ";   // underflows to 0
    writePreset ("wild", presetXml (wild, "  <PARAM id=\"from_the_future\" value=\"3\"/>\n  <OTHER/>\n"));

    ASSERT_TRUE (processor.getPresetManager().loadPreset ("wild").wasOk());
    EXPECT_EQ (plain (processor, "zunk"), 1.0f);
    EXPECT_EQ (plain (processor, "dry"), 0.0f);
    EXPECT_EQ (plain (processor, "input_gain_db"), 24.0f);
    EXPECT_EQ (plain (processor, "output_gain_db"), 0.0f);
    EXPECT_FLOAT_EQ (plain (processor, "wide"), 0.2f);
    // The loaded values are compared as the parameters hold them. Compared with the file's own 7
    // for "zunk", the preset would look changed as soon as it was loaded.
    EXPECT_FALSE (processor.getPresetManager().isModified());
}

TEST_F (PresetFixture, FoldersThatCannotBeUsedGiveAMessage)
{
    // The presets folder's place is taken by a file: nothing can be created,
    // listed or written there.
    folder().getParentDirectory().createDirectory();
    ASSERT_TRUE (folder().replaceWithText ("not a folder"));

    auto& presets = processor.getPresetManager();
    const auto saved = presets.saveAs ("new");
    EXPECT_TRUE (saved.failed());
    EXPECT_TRUE (saved.getErrorMessage().contains ("cannot be created")) << saved.getErrorMessage();
    // A folder that cannot be listed counts as empty, so the built-in preset alone is still
    // offered.
    EXPECT_EQ (presets.getPresetNames(), juce::StringArray (kBuiltInPresetName));
    EXPECT_EQ (presets.getCurrentPresetName(), kBuiltInPresetName);
    EXPECT_EQ (folder().loadFileAsString(), "not a folder");

    // A preset whose file cannot be replaced (a folder stands in its place)
    // keeps what was there.
    folder().deleteFile();
    ASSERT_TRUE (folder().getChildFile ("stuck.zunkpreset").createDirectory());
    // Something inside the folder keeps it from being removed or replaced by a simple rename, so
    // the save has to fail.
    ASSERT_TRUE (folder().getChildFile ("stuck.zunkpreset").getChildFile ("inside").replaceWithText ("kept"));
    const auto stuck = presets.saveAs ("stuck");
    EXPECT_TRUE (stuck.failed());
    EXPECT_TRUE (folder().getChildFile ("stuck.zunkpreset").getChildFile ("inside").existsAsFile());
    // No temporary file is left behind.
    EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    // The count above leaves out hidden entries, and this one leaves out folders but not hidden
    // files. Together they would show a left-over temporary file whether it is hidden or not.
    EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFiles, "*"), 0);
}

//==============================================================================
TEST_F (PresetFixture, ABSwitchesBetweenTwoSlotsAndCopies)
{
    auto& presets = processor.getPresetManager();
    setPlain (processor, "zunk", 0.2f);

    // The first switch finds B empty: it starts as a copy of A.
    presets.switchToSlot (PresetManager::Slot::b);
    EXPECT_FLOAT_EQ (plain (processor, "zunk"), 0.2f);
    // These two edits belong to B only. The values seen after going back to A show whether the
    // slots are really separate.
    setPlain (processor, "zunk", 0.9f);
    setPlain (processor, "input_gain_db", 5.0f);

    presets.switchToSlot (PresetManager::Slot::a);
    EXPECT_FLOAT_EQ (plain (processor, "zunk"), 0.2f);
    // The gain was never touched in A, so it returns to its default of 0 dB and not to the 5 dB
    // set in B.
    EXPECT_FLOAT_EQ (plain (processor, "input_gain_db"), 0.0f);
    EXPECT_EQ (processor.getMacroState()[zr::mapping::kZunk], param (processor, "zunk").getValue()) << "no ramp";

    presets.switchToSlot (PresetManager::Slot::b);
    EXPECT_FLOAT_EQ (plain (processor, "zunk"), 0.9f);
    EXPECT_FLOAT_EQ (plain (processor, "input_gain_db"), 5.0f);

    // B copied to A: both show B's values now.
    presets.copyToOtherSlot();
    presets.switchToSlot (PresetManager::Slot::a);
    // The copy goes from the shown slot to the hidden one, so A now gives 0.9 in place of its
    // earlier 0.2.
    EXPECT_FLOAT_EQ (plain (processor, "zunk"), 0.9f);
    EXPECT_EQ (presets.getActiveSlot(), PresetManager::Slot::a);
}

//==============================================================================
TEST_F (PresetFixture, StateKeepsOnlyWhatWasSetAndOldStatesLoad)
{
    // Untouched, and with moved knobs, the state is what it always was.
    const auto fresh = stateOf (processor);
    // The root element closes directly after its name, so an untouched instance adds no attributes
    // to it.
    EXPECT_TRUE (stateText (fresh).startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS>"));
    setPlain (processor, "buzz", 0.75f);
    ZRZunkRackAudioProcessor plainOne;
    setPlain (plainOne, "buzz", 0.75f);
    // Compared with a second instance whose presets, slots and zoom were never used, so a moved
    // knob alone must not bring any of the new attributes into the state.
    EXPECT_EQ (stateOf (processor), stateOf (plainOne));

    // Set: the zoom, the preset's name and both slots.
    auto& presets = processor.getPresetManager();
    ASSERT_TRUE (presets.saveAs ("Mine").wasOk());
    presets.setInstanceZoom (1.5);
    // A is left with the saved BUZZ of 0.75, and the 0.5 set next belongs to B. The two values
    // tell the slots apart after the state is restored.
    presets.switchToSlot (PresetManager::Slot::b);
    setPlain (processor, "buzz", 0.5f);
    const auto full = stateOf (processor);
    const auto text = stateText (full);
    for (const char* attribute : { "editorZoom=\"1.5\"", "presetName=\"Mine\"", "abActive=\"B\"", "abSlotA=\"zunk=", "abSlotB=\"" })
        EXPECT_TRUE (text.contains (attribute)) << attribute << " in " << text;

    ZRZunkRackAudioProcessor restored;
    loadState (restored, full);
    auto& r = restored.getPresetManager();
    EXPECT_EQ (allValues (restored), allValues (processor));
    EXPECT_EQ (r.getInstanceZoom(), std::optional<double> (1.5));
    EXPECT_EQ (r.getCurrentPresetName(), "Mine");
    EXPECT_TRUE (r.isModified()) << "BUZZ moved after the save";
    EXPECT_EQ (r.getActiveSlot(), PresetManager::Slot::b);
    // Slot A was hidden when the state was saved, so its 0.75 can only come from the slot text and
    // not from the parameter values beside it.
    r.switchToSlot (PresetManager::Slot::a);
    EXPECT_FLOAT_EQ (plain (restored, "buzz"), 0.75f);

    // Saved again by the restored instance, then by one that never saw them:
    // the attributes never leak into the parameter tree.
    EXPECT_EQ (stateText (stateOf (restored)).indexOf ("editorZoom"), stateText (stateOf (restored)).lastIndexOf ("editorZoom"));
    loadState (restored, fresh);
    EXPECT_EQ (stateOf (restored), fresh) << "a state without them unsets them";
    EXPECT_EQ (restored.getPresetManager().getCurrentPresetName(), kBuiltInPresetName);
    EXPECT_FALSE (restored.getPresetManager().getInstanceZoom().has_value());
}

// A host saving while the message thread moves the parameters: the tree is
// copied, then a preset loads, then the slots are written. The shown slot
// still holds the values saved beside it, so the state comes back whole.
TEST_F (PresetFixture, TheShownSlotInAStateHoldsTheValuesSavedBesideIt)
{
    auto& presets = processor.getPresetManager();
    presets.switchToSlot (PresetManager::Slot::b);
    setPlain (processor, "zunk", 0.25f);

    // Takes the first half of a save by hand, with "zunk" at 0.25. The change to 0.75 below then
    // falls between copying the tree and writing the slots.
    const auto xml = processor.getParameters().copyState().createXml();
    ASSERT_NE (xml, nullptr);
    setPlain (processor, "zunk", 0.75f);
    presets.writeState (*xml);
    // The shown slot has to follow the values in the XML and not the live 0.75. Otherwise the
    // restored state would disagree with itself about slot B.
    EXPECT_TRUE (xml->getStringAttribute ("abSlotB").startsWith ("zunk=0.25 ")) << xml->getStringAttribute ("abSlotB");

    // Written on a single line as the processor does it, so that the texts can be compared
    // directly at the end of the test.
    const auto saved = blobFromXml (xml->toString (juce::XmlElement::TextFormat().singleLine()));
    ZRZunkRackAudioProcessor restored;
    loadState (restored, saved);
    EXPECT_FLOAT_EQ (plain (restored, "zunk"), 0.25f);
    EXPECT_EQ (stateText (stateOf (restored)), stateText (saved));
}

TEST_F (PresetFixture, DamagedPartsOfAStateGiveDefaultsAndTheValuesStillLoad)
{
    // The same two good values stand in every state below, so each case also shows that damage in
    // an attribute does not keep the parameters from loading.
    const juce::String params = "<PARAM id=\"zunk\" value=\"0.5\"/><PARAM id=\"dry\" value=\"0.125\"/>";
    const auto slot = juce::String ("zunk=0.1 dry=0.2 wide=0.3 buzz=0.4 dispers=0.5 dispers_freq=0.6 shift=0.7 shift_x_freq=0.8 input_gain_db=1 output_gain_db=2");

    // A zoom that is present but unusable is expected as 1.0, and a refused name as the built-in
    // one. `slots` marks the one row whose slot text is whole; a slot with a bad or missing value
    // is not used.
    const struct { const char* what; juce::String attributes; double zoom; const char* name; bool slots; } cases[] = {
        { "NaN zoom", "editorZoom=\"nan\"", 1.0, kBuiltInPresetName, false },
        { "zero zoom", "editorZoom=\"0\"", 1.0, kBuiltInPresetName, false },
        { "negative zoom", "editorZoom=\"-1.5\"", 1.0, kBuiltInPresetName, false },
        { "huge zoom", "editorZoom=\"1e9\"", 1.0, kBuiltInPresetName, false },
        { "text zoom", "editorZoom=\"big\"", 1.0, kBuiltInPresetName, false },
        { "exponent overflow", "editorZoom=\"1e99999999999\"", 1.0, kBuiltInPresetName, false },
        { "good zoom", "editorZoom=\"1.75\"", 1.75, kBuiltInPresetName, false },
        { "hostile name", "presetName=\"../../x\"", 1.0, kBuiltInPresetName, false },
        { "slot with a NaN", "abActive=\"A\" abSlotB=\"" + slot.replace ("wide=0.3", "wide=nan") + "\"", 1.0, kBuiltInPresetName, false },
        { "slot missing one", "abActive=\"B\" abSlotB=\"" + slot.replace ("wide=0.3 ", "") + "\"", 1.0, kBuiltInPresetName, false },
        { "good slot", "abActive=\"B\" abSlotA=\"" + slot + "\"", 1.0, kBuiltInPresetName, true },
    };

    for (const auto& c : cases)
    {
        ZRZunkRackAudioProcessor p;
        loadState (p, blobFromXml ("<PARAMS " + c.attributes + ">" + params + "</PARAMS>"));
        EXPECT_FLOAT_EQ (plain (p, "zunk"), 0.5f) << c.what;
        EXPECT_FLOAT_EQ (plain (p, "dry"), 0.125f) << c.what;
        auto& presets = p.getPresetManager();
        // Only rows with a zoom attribute are checked. In the others the zoom stays unset, which
        // is not the same as 1.0.
        if (juce::String (c.what).contains ("zoom"))
            EXPECT_EQ (presets.getInstanceZoom(), std::optional<double> (c.zoom)) << c.what;
        EXPECT_EQ (presets.getCurrentPresetName(), c.name) << c.what;

        // A usable slot A comes back when A is shown again.
        if (c.slots)
        {
            presets.switchToSlot (PresetManager::Slot::a);
            // "wide" is not among the parameters in this state, so the 0.3 can only have come from
            // slot A.
            EXPECT_FLOAT_EQ (plain (p, "wide"), 0.3f) << c.what;
        }
    }
}

//==============================================================================
TEST (EditorZoomRule, HostSizesSnapToTheRatioByWidth)
{
    // The width is first held between 720 and 1920, then the height follows as width * 400 / 960,
    // rounded to the nearest: 1000 gives 416.7 and so 417, while 800 gives 333.3 and so 333.
    const struct { int asked; int width; int height; } cases[] = {
        { 800, 800, 333 }, { 3000, 1920, 800 }, { 1000, 1000, 417 }, { 100, 720, 300 }, { 960, 960, 400 },
        { 1441, 1441, 600 }, { 1199, 1199, 500 }, { 721, 721, 300 }, { -5, 720, 300 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (zr::presets::sizeForWidth (c.asked), (zr::presets::WindowSize { c.width, c.height })) << c.asked;

    // 100 percent is 960 by 400, and each step scales both sides: 150 percent gives 1440 by 600.
    // The smallest and largest steps are also the limits for the width above.
    const struct { int percent; int width; int height; } steps[] = {
        { 75, 720, 300 }, { 100, 960, 400 }, { 125, 1200, 500 }, { 150, 1440, 600 }, { 175, 1680, 700 }, { 200, 1920, 800 },
    };
    for (const auto& s : steps)
        EXPECT_EQ (zr::presets::sizeForZoom (s.percent / 100.0), (zr::presets::WindowSize { s.width, s.height })) << s.percent;

    // A zoom outside the range falls back to 1.0 and is not moved to the nearest limit: 0.5 does
    // not become 0.75, nor 2.5 become 2. Widths behave differently and are clamped.
    for (double damaged : { std::nan (""), 0.0, -1.0, 1.0e9, 0.5, 2.5, HUGE_VAL })
        EXPECT_EQ (zr::presets::sanitiseZoom (damaged), 1.0) << damaged;
}

TEST (EditorZoomRule, DefaultZoomFromTheSettingsFile)
{
    zr::test::ScopedEmptyUserFolder clean;
    const auto file = zr::presets::settingsFile();
    EXPECT_TRUE (file.getFullPathName().endsWith (".config/Quillmoor/ZUNK VST/ZUNK VST.settings")) << file.getFullPathName();
    // The presets folder lies beside the settings file, so redirecting the user folder moves both
    // together.
    EXPECT_EQ (zr::presets::userPresetFolder(), file.getParentDirectory().getChildFile ("Presets"));

    EXPECT_EQ (zr::presets::readDefaultZoom(), 1.0) << "no file yet";
    ASSERT_TRUE (zr::presets::saveDefaultZoom (1.25).wasOk());
    EXPECT_EQ (zr::presets::readDefaultZoom(), 1.25);

    // Values that are no usable zoom, XML that breaks off and bytes that are not text all have to
    // read as the default, so a spoiled settings file never gives the window a wrong size.
    const char* damaged[] = {
        "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"zoom\" val=\"nan\"/></PROPERTIES>",
        "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"zoom\" val=\"0\"/></PROPERTIES>",
        "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"zoom\" val=\"-2\"/></PROPERTIES>",
        "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"zoom\" val=\"1e9\"/></PROPERTIES>",
        "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"zoom\" val=\"wide\"/></PROPERTIES>",
        "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"zoom\"",
        "\xc3",
        "",
    };
    for (const char* text : damaged)
    {
        // Written as raw bytes and not as a juce::String, because a lone \xc3 is not valid UTF-8
        // and has to reach the file as it is.
        ASSERT_TRUE (file.replaceWithData (text, std::strlen (text)));
        EXPECT_EQ (zr::presets::readDefaultZoom(), 1.0) << text;
    }

    // A damaged file is replaced by the next save.
    ASSERT_TRUE (zr::presets::saveDefaultZoom (2.0).wasOk());
    EXPECT_EQ (zr::presets::readDefaultZoom(), 2.0);
}
