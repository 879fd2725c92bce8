#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

namespace zunk_x
{
class PrivateXServer;
}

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
    EditorDisplay();
    ~EditorDisplay();

    // The private server's screen: room for the window at 200 % (1920 × 800)
    // with a menu open below it.
    static constexpr int screenWidth = 2048;
    static constexpr int screenHeight = 1280;

    /** Makes a display available; on failure returns a one-line reason. */
    juce::Result open();

    /** Whether open() started a private Xvfb server. */
    bool isPrivateServer() const noexcept    { return server != nullptr; }

    juce::String getName() const             { return name; }

private:
    std::unique_ptr<zunk_x::PrivateXServer> server;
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
struct SnapshotOptions
{
    // Asks for the window at this zoom, as a host resizes it (0: the size
    // the plug-in opens at).
    int zoomPercent = 0;
    // Clicks here (in the pixels of the window at 100 %) once it is drawn,
    // and pictures every window then on screen (a menu the click opened).
    std::optional<juce::Point<int>> click;
};

juce::Result takeEditorSnapshot (juce::AudioPluginInstance& plugin, juce::Image& picture, const SnapshotOptions& options = {});

/** Writes an image as a PNG file. */
juce::Result writePngFile (const juce::File& file, const juce::Image& picture);

} // namespace zunkhost
