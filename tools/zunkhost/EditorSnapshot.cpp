#include "zunkhost/EditorSnapshot.h"

#if JUCE_LINUX || JUCE_BSD
 #include <X11/Xlib.h>
 #include <X11/Xutil.h>

 #include <cctype>
 #include <csignal>
 #include <cstdlib>
 #include <fcntl.h>
 #include <poll.h>
 #include <string>
 #include <sys/wait.h>
 #include <unistd.h>
#endif

namespace zunkhost
{

#if JUCE_LINUX || JUCE_BSD

namespace
{
constexpr int serverStartTimeoutMs = 10000;
constexpr int drawTimeoutMs = 15000;
constexpr int pollIntervalMs = 100;
constexpr int settleMs = 400;

/** JUCE looks these window-manager atoms up without creating them, and on a
    bare X server without a window manager nobody has created them yet: the
    window would then be set up with a null atom and X kills the connection
    (BadAtom). Creating them first makes a bare server look like a desktop.
*/
const char* const windowManagerAtoms[] = {
    "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_PING",
    "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_ALLOWED_ACTIONS", "_NET_FRAME_EXTENTS",
    "_NET_WORKAREA", "_MOTIF_WM_HINTS",
};

bool internWindowManagerAtoms (const juce::String& displayName)
{
    auto* display = XOpenDisplay (displayName.toRawUTF8());

    if (display == nullptr)
        return false;

    for (auto* atom : windowManagerAtoms)
        XInternAtom (display, atom, False);

    XSync (display, False);
    XCloseDisplay (display);
    return true;
}

/** Starts Xvfb on display `number` and returns its process ID, or -1 (the
    number taken, for one).
*/
pid_t startXvfbOn (int number, int& displayNumber)
{
    const auto displayName = ":" + std::to_string (number);
    int fds[2];

    if (pipe (fds) != 0)
        return -1;

    const auto pid = fork();

    if (pid == 0)
    {
        close (fds[0]);

        // Its warnings about /tmp/.X11-unix are of no interest here.
        const auto devNull = ::open ("/dev/null", O_RDWR);
        if (devNull >= 0)
        {
            dup2 (devNull, STDIN_FILENO);
            dup2 (devNull, STDOUT_FILENO);
            dup2 (devNull, STDERR_FILENO);
        }

        const auto fd = std::to_string (fds[1]);
        // -noreset: the atoms created above must outlive the connection that
        // created them.
        execlp ("Xvfb", "Xvfb", displayName.c_str(), "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp",
                "-screen", "0", "1280x800x24", (char*) nullptr);
        _exit (127);
    }

    close (fds[1]);

    if (pid < 0)
    {
        close (fds[0]);
        return -1;
    }

    // Xvfb writes the display number it chose, then a newline.
    std::string text;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) serverStartTimeoutMs;

    while (text.find ('\n') == std::string::npos && juce::Time::getMillisecondCounter() < deadline)
    {
        pollfd p { fds[0], POLLIN, 0 };

        if (poll (&p, 1, 100) <= 0)
            continue;

        char buffer[32];
        const auto n = read (fds[0], buffer, sizeof (buffer));

        if (n <= 0)
            break;

        text.append (buffer, (size_t) n);
    }

    close (fds[0]);

    if (text.find ('\n') == std::string::npos || text.empty() || ! std::isdigit ((unsigned char) text[0]))
    {
        kill (pid, SIGTERM);
        waitpid (pid, nullptr, 0);
        return -1;
    }

    displayNumber = std::atoi (text.c_str());
    return pid;
}

/** Starts Xvfb on a free display number from 64 up and returns its process
    ID, or -1. Never :0: JUCE programs started without DISPLAY connect to :0
    on their own, so a private server there would be found by every plug-in
    host running beside this one (tests run in parallel), and its end would
    end them.
*/
pid_t startXvfb (int& displayNumber)
{
    const int first = 64 + (int) (getpid() % 64);

    for (int i = 0; i < 64; ++i)
        if (const auto pid = startXvfbOn (64 + (first - 64 + i) % 64, displayNumber); pid > 0)
            return pid;

    return -1;
}

/** The screen contents of a window (its children included), or an invalid
    image if X can't provide them.
*/
juce::Image grabWindow (Display* display, Window window)
{
    XWindowAttributes attributes;

    if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return {};

    const auto root = DefaultRootWindow (display);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates (display, window, root, 0, 0, &x, &y, &child);

    // Read from the root window: what is on screen there is what a user sees,
    // whatever depth the plug-in's own child window has.
    const auto screenWidth = DisplayWidth (display, DefaultScreen (display));
    const auto screenHeight = DisplayHeight (display, DefaultScreen (display));
    const auto area = juce::Rectangle<int> (x, y, attributes.width, attributes.height)
                          .getIntersection ({ 0, 0, screenWidth, screenHeight });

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

/** Runs the message loop (the plug-in draws from it) and watches the window
    until two looks in a row show the same, non-blank picture.
*/
class DrawWatcher : private juce::Timer
{
public:
    DrawWatcher (Display* d, juce::Component& w) : display (d), window (w) {}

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

        if (auto* peer = window.getPeer())
            current = grabWindow (display, (Window) (juce::pointer_sized_uint) peer->getNativeHandle());

        if (current.isValid() && ! isUniform (current) && samePixels (current, previous))
        {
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
    juce::Image previous;
    int elapsedMs = 0;
    juce::Result result = juce::Result::ok();
};
} // namespace

EditorDisplay::~EditorDisplay()
{
    if (serverPid > 0)
    {
        kill (serverPid, SIGTERM);
        waitpid (serverPid, nullptr, 0);
    }
}

juce::Result EditorDisplay::open()
{
    const auto current = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});

    if (current.isNotEmpty())
    {
        name = current;
    }
    else
    {
        int number = 0;
        serverPid = startXvfb (number);

        if (serverPid <= 0)
            return juce::Result::fail ("no X display: DISPLAY is not set and Xvfb could not be started "
                                       "(scripts/setup.sh installs it)");

        name = ":" + juce::String (number);
        setenv ("DISPLAY", name.toRawUTF8(), 1);
    }

    if (! internWindowManagerAtoms (name))
        return juce::Result::fail ("cannot open X display " + name);

    return juce::Result::ok();
}

juce::Result takeEditorSnapshot (juce::AudioPluginInstance& plugin, juce::Image& picture)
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

            DrawWatcher watcher (display, *editor);
            result = watcher.run();
            picture = watcher.picture;

            editor->setVisible (false);
        }
    }

    XCloseDisplay (display);
    return result;
}

#else

EditorDisplay::~EditorDisplay() = default;

juce::Result EditorDisplay::open()
{
    return juce::Result::fail ("pictures of the editor are only taken on Linux (X11)");
}

juce::Result takeEditorSnapshot (juce::AudioPluginInstance&, juce::Image&)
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
