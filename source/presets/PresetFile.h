#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace zr::presets
{
// One saved parameter: its ID and the range its plain value lies in.
struct ParameterRange
{
    juce::String id;
    float minimum = 0.0f;
    float maximum = 1.0f;
};

using ParameterRanges = std::vector<ParameterRange>;

// A preset: its name and one plain value per parameter, in the order of the
// ranges it was read or is written with.
struct Preset
{
    juce::String name;
    std::vector<float> values;
};

// The built-in preset: always first in the list, never renamed or deleted.
inline constexpr const char* kBuiltInPresetName = "ADG Rack Default";

// What the presets folder holds: one file a preset, an XML document whose
// root "ZUNKPRESET" carries the format version and the name, with one
// "PARAM" child (id, value) a parameter.
inline constexpr const char* kPresetExtension = ".zunkpreset";
inline constexpr int kPresetFormatVersion = 1;
inline constexpr juce::int64 kMaxPresetFileBytes = 1024 * 1024;
inline constexpr int kMaxPresetNameLength = 64;

// Whether a name can be a preset's (and so a file's) name on every system the
// plug-in runs on; the failure says why not, for the window to show.
juce::Result checkPresetName (const juce::String& name);

// The file's text for a preset.
juce::String presetToText (const Preset& preset, const ParameterRanges& ranges);

// Reads a preset file's bytes. Refused (nothing read): more than 1 MB, empty,
// not a preset, damaged, from a newer format, a parameter missing or holding
// something other than a finite number. Values outside their range are
// clamped; parameters the plug-in does not have are ignored.
juce::Result presetFromBytes (const juce::MemoryBlock& bytes, const ParameterRanges& ranges, Preset& preset);
} // namespace zr::presets
