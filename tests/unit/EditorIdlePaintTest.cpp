// The open window on a real (private) X display: once drawn, it paints
// nothing while nothing changes.

#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#if ZUNK_TEST_X_DISPLAY
 #include "PrivateXServer.h"

 #include <cstdlib>

namespace
{
// Runs the message loop once: at `startMs` it notes the paints so far, at
// `endMs` it stops.
struct PaintWatch : juce::Timer
{
    PaintWatch (ZRZunkRackAudioProcessorEditor& e, int start, int end) : editor (e), startMs (start), endMs (end) {}

    void timerCallback() override
    {
        elapsedMs += 100;
        if (elapsedMs == startMs)
            paintsAtStart = editor.getPaintCount();
        if (elapsedMs >= endMs)
        {
            stopTimer();
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }
    }

    ZRZunkRackAudioProcessorEditor& editor;
    int startMs, endMs, elapsedMs = 0;
    int paintsAtStart = -1;
};
} // namespace

TEST (EditorOnScreen, PaintsNothingWhileIdle)
{
    zunk_x::PrivateXServer server;
    if (! server.start (1280, 800))
        GTEST_SKIP() << "no Xvfb to open the window on (scripts/setup.sh installs it)";
    setenv ("DISPLAY", server.displayName().c_str(), 1);

    juce::ScopedJuceInitialiser_GUI gui;
    ZRZunkRackAudioProcessor processor;
    {
        ZRZunkRackAudioProcessorEditor editor (processor);
        editor.addToDesktop (0);
        editor.setVisible (true);

        // Two seconds to draw and settle, then ten seconds idle with the
        // window's timers running.
        PaintWatch watch (editor, 2000, 12000);
        watch.startTimer (100);
        juce::MessageManager::getInstance()->runDispatchLoop();

        EXPECT_GT (watch.paintsAtStart, 0) << "the window was never drawn";
        EXPECT_EQ (editor.getPaintCount(), watch.paintsAtStart) << "paints while idle";
        editor.removeFromDesktop();
    }
}
#endif
