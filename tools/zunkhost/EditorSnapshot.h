#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <sys/types.h>

namespace zunkhost
{

//==============================================================================
/**
    The X display the plug-in's window opens on.

    With DISPLAY set, that display is used. Without it, a private Xvfb server
    is started (and stopped again by the destructor), so that a picture of the
    window can be taken on a machine without a screen.

    Create it before anything in the process connects to X (before the
    juce::ScopedJuceInitialiser_GUI): JUCE reads DISPLAY when it connects.
*/
class EditorDisplay
{
public:
    EditorDisplay() = default;
    ~EditorDisplay();

    /** Makes a display available; on failure returns a one-line reason. */
    juce::Result open();

    /** Whether open() started a private Xvfb server. */
    bool isPrivateServer() const noexcept    { return serverPid > 0; }

    juce::String getName() const             { return name; }

private:
    pid_t serverPid = -1;
    juce::String name;

    JUCE_DECLARE_NON_COPYABLE (EditorDisplay)
};

//==============================================================================
/** Opens the plug-in's own editor in a window, waits until the plug-in has
    drawn it, and returns the window's pixels as they are on screen (RGB).
    Needs an open EditorDisplay and must run on the JUCE message thread; it
    runs the message loop itself, which cannot be run again afterwards, so this
    is the last thing a process does with JUCE.
*/
juce::Result takeEditorSnapshot (juce::AudioPluginInstance& plugin, juce::Image& picture);

/** Writes an image as a PNG file. */
juce::Result writePngFile (const juce::File& file, const juce::Image& picture);

} // namespace zunkhost
