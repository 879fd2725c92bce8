#pragma once

#include "presets/PresetLibrary.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

// What a user keeps of a plug-in instance beside its ten values: the preset
// it came from (and whether the values still match it), the two A/B slots and
// the window's zoom. All of it travels in the saved state, each part only
// once it is set, so a state of an instance nobody touched this way keeps the
// very bytes it always had.
//
// Loading a preset or a slot sets the parameters as a host's automation would,
// each change inside a gesture so that the host's lanes and undo show it, then
// asks the processor to take the values without a ramp. Everything here runs
// on the message thread except the state calls, which a host may make from
// another thread; the audio thread never comes here.
class PresetManager
{
public:
    enum class Slot
    {
        a,
        b
    };

    // `saved` lists the parameters a preset holds, in the order it holds them;
    // `takeValues` makes the processor take the current values at once.
    PresetManager (std::vector<juce::RangedAudioParameter*> saved, std::function<void()> takeValues,
                   juce::File presetFolder);

    //==============================================================================
    // Built-in first, then the user's presets, sorted.
    juce::StringArray getPresetNames() const;
    juce::String getCurrentPresetName() const;
    bool isCurrentPresetBuiltIn() const;

    // Whether the ten values differ from the current preset's.
    bool isModified();

    juce::Result loadPreset (const juce::String& name);
    // The next (+1) or previous (-1) preset of the list, going round.
    juce::Result loadNeighbour (int step);
    // Writes the current values over the current user preset.
    juce::Result saveCurrent();
    juce::Result saveAs (const juce::String& name);
    juce::Result renameCurrent (const juce::String& name);
    // Deletes the current user preset; the built-in one becomes current.
    juce::Result deleteCurrent();

    const zr::presets::PresetLibrary& getLibrary() const noexcept { return library; }

    //==============================================================================
    Slot getActiveSlot() const;
    // Keeps the shown values in their slot and shows the other one's (the
    // same values, the first time).
    void switchToSlot (Slot slot);
    // Copies the shown values into the other slot.
    void copyToOtherSlot();

    //==============================================================================
    // The zoom this instance was given by its user, if it was.
    std::optional<double> getInstanceZoom() const;
    void setInstanceZoom (double zoom);

    //==============================================================================
    // The host's program change: the built-in preset's values are in place.
    void builtInProgramLoaded();

    // Adds what is set to a state's root element.
    void writeState (juce::XmlElement& root) const;
    // Takes what a state's root element holds (anything missing is unset);
    // damaged parts are dropped or, for the zoom, give 100 %.
    void readState (const juce::XmlElement& root);
    // The root attributes writeState adds, for a loaded tree to drop them.
    static const std::array<juce::Identifier, 5>& stateAttributes();

    // Goes up whenever the name, the slots or the zoom change, for the window
    // to refresh only then.
    juce::uint32 getChangeCount() const noexcept { return changeCount.load (std::memory_order_acquire); }

private:
    using Values = std::vector<float>;

    Values currentValues() const;
    // The parameters' values as a state element written from the parameter
    // tree holds them; nothing when one is missing.
    std::optional<Values> savedValues (const juce::XmlElement& state) const;
    Values builtInValues() const;
    void applyValues (const Values& plainValues);
    // The parameters' normalised values, or their defaults.
    Values normalisedValues (bool defaults) const;
    void setCurrent (const juce::String& name, Values normalisedReference);
    void makeCurrent (const juce::String& name, const Values& plainValues);
    void changed() noexcept { changeCount.fetch_add (1, std::memory_order_acq_rel); }

    std::vector<juce::RangedAudioParameter*> parameters;
    std::function<void()> takeValues;
    zr::presets::PresetLibrary library;

    mutable std::mutex lock;
    juce::String currentName { zr::presets::kBuiltInPresetName };
    // The current preset's values, normalised; empty until known (after a
    // state load that named a user preset, read from its file when asked).
    Values reference;
    bool referenceKnown = true;
    std::optional<double> instanceZoom;
    bool slotsUsed = false;
    Slot activeSlot = Slot::a;
    std::array<Values, 2> slots;

    std::atomic<juce::uint32> changeCount { 0 };
};
