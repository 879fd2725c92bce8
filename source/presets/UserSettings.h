#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace zr::presets
{
// Where the plug-in keeps what it saves for the user outside any project: the
// settings file and the presets folder share one folder of the user's
// application data (~/.config/Quillmoor/ZUNK VST on Linux,
// ~/Library/Application Support/Quillmoor/ZUNK VST on macOS).
juce::PropertiesFile::Options settingsFileOptions();
juce::File settingsFile();
juce::File userPresetFolder();

// The zoom a window opens at when its instance was never zoomed: 100 % until
// the user saves a default, and for a missing, unreadable or damaged one.
double readDefaultZoom (const juce::File& file = settingsFile());

// Makes a zoom the default of every instance never zoomed.
juce::Result saveDefaultZoom (double zoom, const juce::File& file = settingsFile());
} // namespace zr::presets
