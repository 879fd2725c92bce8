/*
 * Keeps the user's presets as files in one folder, with the preset's name as the file name. Names
 * pass checkPresetName before a path is built from them, and the content goes through presetToText
 * and presetFromBytes with the ranges given at construction. No list is cached: each call looks at
 * the folder again, so changes made by other programs show at once.
 */
#include "presets/PresetLibrary.h"


namespace zr::presets
{
PresetLibrary::PresetLibrary (juce::File f, ParameterRanges r) : folder (std::move (f)), ranges (std::move (r)) {}

juce::File PresetLibrary::fileFor (const juce::String& name) const
{
    // Expects a checked name: getChildFile would follow ".." or an absolute path out of the
    // folder.
    return folder.getChildFile (name + kPresetExtension);
}

juce::Result PresetLibrary::makeFolder() const
{
    if (folder.isDirectory() || folder.createDirectory().wasOk())
        return juce::Result::ok();

    return juce::Result::fail ("The presets folder " + folder.getFullPathName() + " cannot be created.");
}

juce::StringArray PresetLibrary::getUserPresetNames() const
{
    juce::StringArray names;

    // The false keeps the search out of subfolders.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, juce::String ("*") + kPresetExtension,
                                                            juce::File::findFiles))
    {
        const auto name = entry.getFile().getFileNameWithoutExtension();
        // A file whose name fails the check is left out, since load would refuse it too.
        if (checkPresetName (name).wasOk())
            names.add (name);
    }

    names.sortNatural();
    return names;
}

bool PresetLibrary::contains (const juce::String& name) const
{
    return checkPresetName (name).wasOk() && fileFor (name).existsAsFile();
}

juce::Result PresetLibrary::load (const juce::String& name, Preset& preset) const
{
    if (const auto valid = checkPresetName (name); valid.failed())
        return valid;

    const auto file = fileFor (name);

    if (! file.existsAsFile())
        return juce::Result::fail ("The preset \"" + name + "\" is not in the presets folder.");

    // Judged by its size before anything is read.
    if (file.getSize() > kMaxPresetFileBytes)
        return juce::Result::fail ("The preset file is larger than 1 MB.");

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return juce::Result::fail ("The preset \"" + name + "\" cannot be read.");

    // Parsed into a local preset, so the caller's stays untouched on failure.
    Preset read;
    if (const auto parsed = presetFromBytes (bytes, ranges, read); parsed.failed())
        return juce::Result::fail ("\"" + name + "\": " + parsed.getErrorMessage());

    // The file name wins over the name inside the file, so a file renamed or copied by hand shows
    // up under the name the list gives it.
    read.name = name;
    preset = std::move (read);
    return juce::Result::ok();
}

juce::Result PresetLibrary::save (const Preset& preset) const
{
    if (const auto valid = checkPresetName (preset.name); valid.failed())
        return valid;

    // Values have no IDs in memory; a list of another length could not be matched to the
    // parameters.
    if (preset.values.size() != ranges.size())
        return juce::Result::fail ("A preset holds every parameter.");

    if (const auto made = makeFolder(); made.failed())
        return made;

    const auto target = fileFor (preset.name);
    const auto failure = juce::Result::fail ("The preset \"" + preset.name + "\" cannot be written in "
                                             + folder.getFullPathName() + ".");

    // Written beside the target and renamed over it: a failed write leaves
    // the earlier file whole.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        // The inner scope closes the stream before the rename, as Windows does not replace a file
        // with one still open.
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk())
            return failure;

        // Written as UTF-8 without a byte order mark, the encoding presetFromBytes checks for.
        out.writeText (presetToText (preset, ranges), false, false, nullptr);
        out.flush();

        // Asked after the flush, because buffered data may fail to reach the disk only then, for
        // example when it is full.
        if (out.getStatus().failed())
            return failure;
    }

    return temporary.overwriteTargetFileWithTemporary() ? juce::Result::ok() : failure;
}

// Loads the old file, saves it under the new name and then deletes the old one. In this order a
// failure at any step leaves the preset in at least one file.
juce::Result PresetLibrary::rename (const juce::String& from, const juce::String& to) const
{
    if (const auto valid = checkPresetName (to); valid.failed())
        return valid;

    // Tests exists() rather than existsAsFile(), so a folder of that name blocks the rename as
    // well.
    if (to != from && fileFor (to).exists() && ! to.equalsIgnoreCase (from))
        return juce::Result::fail ("A preset named \"" + to + "\" already exists.");

    Preset preset;
    // Also checks the old name, which is why only the new one is checked above.
    if (const auto loaded = load (from, preset); loaded.failed())
        return loaded;

    preset.name = to;
    if (const auto saved = save (preset); saved.failed())
        return saved;

    // A change of case only is the same file on some file systems: the save
    // above already replaced it.
    if (! to.equalsIgnoreCase (from) && ! fileFor (from).deleteFile())
        return juce::Result::fail ("The old file of \"" + from + "\" cannot be removed.");

    return juce::Result::ok();
}

juce::Result PresetLibrary::remove (const juce::String& name) const
{
    if (const auto valid = checkPresetName (name); valid.failed())
        return valid;

    const auto file = fileFor (name);

    // Needed because deleteFile reports success for a file that does not exist.
    if (! file.existsAsFile())
        return juce::Result::fail ("The preset \"" + name + "\" is not in the presets folder.");

    return file.deleteFile() ? juce::Result::ok()
                             : juce::Result::fail ("The preset \"" + name + "\" cannot be deleted.");
}

} // namespace zr::presets
