#include "zunkhost/EditorSnapshot.h"

#if JUCE_LINUX || JUCE_BSD
 #include "PrivateXServer.h"

 #include <X11/Xlib.h>
 #include <X11/Xutil.h>
 #include <X11/extensions/XTest.h>

 #include <cmath>
 #include <cstdlib>
#endif

namespace zunkhost
{

#if JUCE_LINUX || JUCE_BSD

namespace
{
constexpr int drawTimeoutMs = 15000;
// The plug-in's window at 100 %.
constexpr int widthAt100 = 960;
constexpr int heightAt100 = 400;
constexpr int pollIntervalMs = 100;
constexpr int settleMs = 400;

/** Where a window is on screen, or an empty rectangle while it is not shown. */
juce::Rectangle<int> screenArea (Display* display, Window window)
{
    XWindowAttributes attributes;

    if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return {};

    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child);
    return { x, y, attributes.width, attributes.height };
}

/** The area covered by every window on screen: the plug-in's and any menu it
    opened.
*/
juce::Rectangle<int> areaOfAllWindows (Display* display)
{
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    juce::Rectangle<int> area;

    if (XQueryTree (display, DefaultRootWindow (display), &rootReturn, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
            if (const auto shown = screenArea (display, children[i]); ! shown.isEmpty())
                area = area.isEmpty() ? shown : area.getUnion (shown);

        XFree (children);
    }

    return area;
}

/** The screen contents of an area (read from the root window: what is on
    screen there is what a user sees, whatever depth the plug-in's own child
    window has), or an invalid image if X can't provide them.
*/
juce::Image grabArea (Display* display, juce::Rectangle<int> wanted)
{
    const auto root = DefaultRootWindow (display);
    const auto screenWidth = DisplayWidth (display, DefaultScreen (display));
    const auto screenHeight = DisplayHeight (display, DefaultScreen (display));
    const auto area = wanted.getIntersection ({ 0, 0, screenWidth, screenHeight });

    if (area.isEmpty())
        return {};

    auto* xImage = XGetImage (display, root, area.getX(), area.getY(), (unsigned) area.getWidth(),
                              (unsigned) area.getHeight(), AllPlanes, ZPixmap);

    if (xImage == nullptr)
        return {};

    auto channel = [] (unsigned long pixel, unsigned long mask) -> juce::uint8
    {
        if (mask == 0)
            return 0;

        int shift = 0;
        while (((mask >> shift) & 1) == 0)
            ++shift;

        const auto maximum = mask >> shift;
        return (juce::uint8) (((pixel & mask) >> shift) * 255 / maximum);
    };

    juce::Image picture (juce::Image::RGB, area.getWidth(), area.getHeight(), false);

    for (int py = 0; py < area.getHeight(); ++py)
    {
        for (int px = 0; px < area.getWidth(); ++px)
        {
            const auto pixel = XGetPixel (xImage, px, py);
            picture.setPixelAt (px, py, juce::Colour (channel (pixel, xImage->red_mask),
                                                      channel (pixel, xImage->green_mask),
                                                      channel (pixel, xImage->blue_mask)));
        }
    }

    XDestroyImage (xImage);
    return picture;
}

bool isUniform (const juce::Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    const auto first = data.getPixelColour (0, 0);

    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
            if (data.getPixelColour (x, y) != first)
                return false;

    return true;
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
        return false;

    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < da.height; ++y)
        for (int x = 0; x < da.width; ++x)
            if (da.getPixelColour (x, y) != db.getPixelColour (x, y))
                return false;

    return true;
}

/** Presses and releases the first mouse button at a point of the screen, as a
    user's click would (through the server's test extension).
*/
bool clickAt (Display* display, juce::Point<int> point)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;

    if (! XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor))
        return false;

    XTestFakeMotionEvent (display, DefaultScreen (display), point.x, point.y, CurrentTime);
    XTestFakeButtonEvent (display, 1, True, 30);
    XTestFakeButtonEvent (display, 1, False, 30);
    XFlush (display);
    return true;
}

/** Runs the message loop (the plug-in draws from it) and watches the window
    until two looks in a row show the same, non-blank picture. With a click to
    make, it then clicks and watches the whole screen's windows (a menu the
    click opened among them) until they settle again.
*/
class DrawWatcher : private juce::Timer
{
public:
    DrawWatcher (Display* d, juce::Component& w, std::optional<juce::Point<int>> c) : display (d), window (w), click (c) {}

    juce::Result run()
    {
        startTimer (pollIntervalMs);
        juce::MessageManager::getInstance()->runDispatchLoop();
        return result;
    }

    juce::Image picture;

private:
    void timerCallback() override
    {
        elapsedMs += pollIntervalMs;

        if (elapsedMs < settleMs)
            return;

        juce::Image current;

        if (clicked)
            current = grabArea (display, areaOfAllWindows (display));
        else if (auto* peer = window.getPeer())
            current = grabArea (display, screenArea (display, (Window) (juce::pointer_sized_uint) peer->getNativeHandle()));

        if (current.isValid() && ! isUniform (current) && samePixels (current, previous))
        {
            if (click.has_value() && ! clicked)
            {
                // Given in the 100 % window's pixels, wherever the window's
                // zoom came from (the option or a state).
                auto* peer = window.getPeer();
                const auto origin = peer != nullptr ? screenArea (display, (Window) (juce::pointer_sized_uint) peer->getNativeHandle()).getPosition()
                                                    : juce::Point<int>();
                const double scale = (double) window.getWidth() / widthAt100;
                const juce::Point<int> point ((int) std::lround (click->x * scale), (int) std::lround (click->y * scale));

                if (! clickAt (display, origin + point))
                {
                    finish (juce::Result::fail ("the X server cannot click (no XTEST extension)"));
                    return;
                }

                clicked = true;
                elapsedMs = 0;
                previous = {};
                return;
            }

            picture = current;
            finish (juce::Result::ok());
            return;
        }

        previous = current;

        if (elapsedMs >= drawTimeoutMs)
            finish (juce::Result::fail ("the plug-in's window was not drawn within "
                                        + juce::String (drawTimeoutMs / 1000) + " s"));
    }

    void finish (const juce::Result& r)
    {
        stopTimer();
        result = r;
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }

    Display* display;
    juce::Component& window;
    std::optional<juce::Point<int>> click;
    bool clicked = false;
    juce::Image previous;
    int elapsedMs = 0;
    juce::Result result = juce::Result::ok();
};
} // namespace

EditorDisplay::EditorDisplay() = default;
EditorDisplay::~EditorDisplay() = default;

juce::Result EditorDisplay::open()
{
    const auto current = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});

    if (current.isNotEmpty())
    {
        name = current;
    }
    else
    {
        // Large enough for the window at its largest zoom, with a menu open.
        server = std::make_unique<zunk_x::PrivateXServer>();

        if (! server->start (screenWidth, screenHeight))
            return juce::Result::fail ("no X display: DISPLAY is not set and Xvfb could not be started "
                                       "(scripts/setup.sh installs it)");

        name = server->displayName();
        setenv ("DISPLAY", name.toRawUTF8(), 1);
    }

    if (! zunk_x::internWindowManagerAtoms (name.toStdString()))
        return juce::Result::fail ("cannot open X display " + name);

    return juce::Result::ok();
}

juce::Result takeEditorSnapshot (juce::AudioPluginInstance& plugin, juce::Image& picture, const SnapshotOptions& options)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return juce::Result::fail ("cannot open X display " + juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}));

    juce::Result result = juce::Result::ok();

    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());

        if (editor == nullptr)
        {
            result = juce::Result::fail ("the plug-in has no editor");
        }
        else
        {
            editor->addToDesktop (0);
            editor->setTopLeftPosition (0, 0);
            editor->setVisible (true);

            // As a host resizes a plug-in's window: it asks for a size, and
            // the plug-in says which one it takes.
            if (options.zoomPercent > 0)
                editor->setSize ((widthAt100 * options.zoomPercent + 50) / 100, (heightAt100 * options.zoomPercent + 50) / 100);

            DrawWatcher watcher (display, *editor, options.click);
            result = watcher.run();
            picture = watcher.picture;

            editor->setVisible (false);
        }
    }

    XCloseDisplay (display);
    return result;
}

#else

EditorDisplay::EditorDisplay() = default;
EditorDisplay::~EditorDisplay() = default;

juce::Result EditorDisplay::open()
{
    return juce::Result::fail ("pictures of the editor are only taken on Linux (X11)");
}

juce::Result takeEditorSnapshot (juce::AudioPluginInstance&, juce::Image&, const SnapshotOptions&)
{
    return juce::Result::fail ("pictures of the editor are only taken on Linux (X11)");
}

#endif

juce::Result writePngFile (const juce::File& file, const juce::Image& picture)
{
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;

    if (! stream.openedOk() || ! png.writeImageToStream (picture, stream))
        return juce::Result::fail ("cannot write " + file.getFullPathName());

    return juce::Result::ok();
}

} // namespace zunkhost
