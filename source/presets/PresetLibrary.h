#pragma once

#include "presets/PresetFile.h"

#include <juce_core/juce_core.h>

namespace zr::presets
{
// The user's presets: one file each in one folder. Every call reports what
// went wrong in a sentence for the window; nothing is written outside the
// folder, and a save replaces a file only once the new one is whole.
// Message thread only (it reads and writes files).
class PresetLibrary
{
public:
    PresetLibrary (juce::File folder, ParameterRanges ranges);

    const juce::File& getFolder() const noexcept { return folder; }
    const ParameterRanges& getRanges() const noexcept { return ranges; }

    // The user's presets by name, sorted as people sort (case aside, numbers
    // by value); the built-in one is not among them.
    juce::StringArray getUserPresetNames() const;

    bool contains (const juce::String& name) const;

    juce::Result load (const juce::String& name, Preset& preset) const;

    // Writes a preset, replacing one of the same name.
    juce::Result save (const Preset& preset) const;

    juce::Result rename (const juce::String& from, const juce::String& to) const;
    juce::Result remove (const juce::String& name) const;

private:
    juce::File fileFor (const juce::String& name) const;
    juce::Result makeFolder() const;

    juce::File folder;
    ParameterRanges ranges;
};

} // namespace zr::presets
