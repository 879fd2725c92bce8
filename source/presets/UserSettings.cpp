#include "presets/UserSettings.h"

#include "presets/EditorZoom.h"

namespace zr::presets
{
namespace
{
constexpr const char* kZoomKey = "zoom";

// A damaged file must not reach JUCE's XML reader, which trusts its text to be
// whole UTF-8; a settings file this large is not ours either.
bool isSafeToParse (const juce::File& file)
{
    juce::MemoryBlock bytes;
    return file.getSize() <= 1024 * 1024 && file.loadFileAsData (bytes)
        && juce::CharPointer_UTF8::isValidString (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
}
} // namespace

juce::PropertiesFile::Options settingsFileOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "ZUNK VST";
    options.filenameSuffix = ".settings";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1; // written when asked, never from a timer
#if JUCE_MAC || JUCE_IOS
    options.osxLibrarySubFolder = "Application Support";
    options.folderName = "Quillmoor/ZUNK VST";
#else
    options.folderName = ".config/Quillmoor/ZUNK VST";
#endif
    return options;
}

juce::File settingsFile()
{
    return settingsFileOptions().getDefaultFile();
}

juce::File userPresetFolder()
{
    return settingsFile().getParentDirectory().getChildFile ("Presets");
}

double readDefaultZoom (const juce::File& file)
{
    if (! file.existsAsFile() || ! isSafeToParse (file))
        return 1.0;

    juce::PropertiesFile settings (file, settingsFileOptions());
    return zoomFromText (settings.getValue (kZoomKey, "1"));
}

juce::Result saveDefaultZoom (double zoom, const juce::File& file)
{
    if (! file.getParentDirectory().createDirectory())
        return juce::Result::fail ("The folder of the settings file " + file.getFullPathName() + " cannot be created.");

    // A damaged file is replaced rather than read.
    if (file.existsAsFile() && ! isSafeToParse (file))
        file.deleteFile();

    juce::PropertiesFile settings (file, settingsFileOptions());
    settings.setValue (kZoomKey, zoomToText (zoom));

    if (! settings.saveIfNeeded())
        return juce::Result::fail ("The settings file " + file.getFullPathName() + " cannot be written.");

    return juce::Result::ok();
}
} // namespace zr::presets
