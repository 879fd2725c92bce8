/*
 * Checks preset names and converts presets to and from their XML text. Values are matched to
 * parameters by ID in the file but by position in memory, so the same ranges list has to serve for
 * writing, reading and use. Reading goes from the cheap checks on the raw bytes to the XML, the
 * format version and then the values, and the caller's preset changes only when all of them pass.
 */
#include "presets/PresetFile.h"

#include "presets/NumberText.h"

#include <cmath>

namespace zr::presets
{
namespace
{
const juce::Identifier kRootTag ("ZUNKPRESET");
const juce::Identifier kParamTag ("PARAM");
const juce::Identifier kFormatAttribute ("format");
const juce::Identifier kNameAttribute ("name");
const juce::Identifier kIdAttribute ("id");
const juce::Identifier kValueAttribute ("value");

// Names Windows keeps for devices, whatever extension follows them.
bool isReservedDeviceName (const juce::String& name)
{
    // Cut at the first dot, not the last: "con.old.x" still means the device CON. The trim catches
    // a space before the dot, as in "aux .x".
    const auto stem = name.upToFirstOccurrenceOf (".", false, false).trimEnd().toUpperCase();

    for (const auto* reserved : { "CON", "PRN", "AUX", "NUL" })
        if (stem == reserved)
            return true;

    // COM1 to COM9 and LPT1 to LPT9; "COM0" and "COM10" pass.
    if (stem.length() == 4 && (stem.startsWith ("COM") || stem.startsWith ("LPT")))
        return stem[3] >= '1' && stem[3] <= '9';

    return false;
}
} // namespace

juce::Result checkPresetName (const juce::String& name)
{
    if (name.isEmpty())
        return juce::Result::fail ("A preset needs a name.");

    if (name.length() > kMaxPresetNameLength)
        return juce::Result::fail ("A preset name can have at most " + juce::String (kMaxPresetNameLength) + " characters.");

    // Walks whole characters rather than bytes, so the parts of a multi-byte character are not
    // tested one by one.
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return juce::Result::fail ("A preset name cannot hold control characters.");

    // The name becomes a file name in the presets folder; a separator or ".." could lead out of
    // it.
    if (name.containsAnyOf ("/\\") || name.contains (".."))
        return juce::Result::fail ("A preset name cannot hold /, \\ or \"..\".");

    if (name.startsWithChar ('.'))
        return juce::Result::fail ("A preset name cannot begin with a dot.");

    // Windows drops trailing dots and spaces, so two different names could end up as one file.
    if (name.endsWithChar ('.') || name.endsWithChar (' '))
        return juce::Result::fail ("A preset name cannot end with a dot or a space.");

    if (isReservedDeviceName (name))
        return juce::Result::fail ("\"" + name + "\" is a name the file system keeps for itself.");

    // Compared without case, because a file system may not tell the two spellings apart.
    if (name.equalsIgnoreCase (kBuiltInPresetName))
        return juce::Result::fail ("\"" + juce::String (kBuiltInPresetName) + "\" is the built-in preset.");

    return juce::Result::ok();
}

juce::String presetToText (const Preset& preset, const ParameterRanges& ranges)
{
    juce::XmlElement root (kRootTag);
    root.setAttribute (kFormatAttribute, kPresetFormatVersion);
    root.setAttribute (kNameAttribute, preset.name);

    // Stops at the shorter list. A preset with too few values gives a file that presetFromBytes
    // refuses, which is why PresetLibrary::save compares the sizes first.
    for (std::size_t i = 0; i < ranges.size() && i < preset.values.size(); ++i)
    {
        auto* param = root.createNewChildElement (kParamTag);
        param->setAttribute (kIdAttribute, ranges[i].id);
        param->setAttribute (kValueAttribute, floatToText (preset.values[i]));
    }

    return root.toString();
}

juce::Result presetFromBytes (const juce::MemoryBlock& bytes, const ParameterRanges& ranges, Preset& preset)
{
    // This limit also makes the casts of the size to int below lossless.
    if ((juce::int64) bytes.getSize() > kMaxPresetFileBytes)
        return juce::Result::fail ("The preset file is larger than 1 MB.");

    if (bytes.getSize() == 0)
        return juce::Result::fail ("The preset file is empty.");

    // JUCE's XML reader trusts its text to be whole UTF-8: a sequence cut off
    // at the end of a truncated file would make it read past the end.
    const auto* text = static_cast<const char*> (bytes.getData());
    if (! juce::CharPointer_UTF8::isValidString (text, (int) bytes.getSize()))
        return juce::Result::fail ("The preset file is damaged.");

    const auto xml = juce::parseXML (juce::String::fromUTF8 (text, (int) bytes.getSize()));

    if (xml == nullptr || ! xml->hasTagName (kRootTag.toString()))
        return juce::Result::fail ("The file is damaged or is not a ZUNK VST preset.");

    const auto format = parseNumber (xml->getStringAttribute (kFormatAttribute));

    // The comparison with floor refuses fractions such as 1.5 and also NaN, which equals nothing.
    if (! format.has_value() || *format < 1 || *format != std::floor (*format))
        return juce::Result::fail ("The preset file is damaged.");

    // Tested after the damage check, so a whole number above the known version is reported as
    // newer rather than as damaged.
    if (*format > kPresetFormatVersion)
        return juce::Result::fail ("The preset was saved by a newer version of ZUNK VST.");

    // Filled on the side, so a failure halfway leaves the caller's preset as it was.
    Preset read;
    read.name = xml->getStringAttribute (kNameAttribute);

    for (const auto& range : ranges)
    {
        const juce::XmlElement* param = nullptr;

        // The first child with the ID counts; later duplicates are ignored.
        for (auto* child : xml->getChildWithTagNameIterator (kParamTag.toString()))
            if (child->getStringAttribute (kIdAttribute) == range.id)
            {
                param = child;
                break;
            }

        if (param == nullptr || ! param->hasAttribute (kValueAttribute.toString()))
            return juce::Result::fail ("The preset has no value for \"" + range.id + "\".");

        const auto value = parseNumber (param->getStringAttribute (kValueAttribute));

        if (! value.has_value() || ! std::isfinite (*value))
            return juce::Result::fail ("The preset's value for \"" + range.id + "\" is not a number.");

        // Clamped as a double before the conversion: 1e300 becomes the maximum instead of
        // overflowing the float. Pushing in the order of the ranges is what ties each value to its
        // parameter.
        read.values.push_back ((float) juce::jlimit ((double) range.minimum, (double) range.maximum, *value));
    }

    preset = std::move (read);
    return juce::Result::ok();
}
} // namespace zr::presets
