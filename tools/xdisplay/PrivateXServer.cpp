/*
 * Launches Xvfb as a child process, learns over a pipe which display it serves, and creates
 * window-manager atoms there. The start method tries display numbers in turn, storing the process
 * ID and name only once a child has reported its number, and then interns the atoms over a
 * short-lived connection. The stored process ID also tells the destructor whether there is a child
 * to stop.
 */
#include "PrivateXServer.h"

#include <X11/Xlib.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zunk_x
{
namespace
{
// Limits each attempt, not the whole search through display numbers.
constexpr int serverStartTimeoutMs = 10000;

const char* const windowManagerAtoms[] = {
    "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_PING",
    "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_ALLOWED_ACTIONS", "_NET_FRAME_EXTENTS",
    "_NET_WORKAREA", "_MOTIF_WM_HINTS",
};

// Starts Xvfb on display `number`; its process ID, or -1 (the number taken,
// for one).
pid_t startXvfbOn (int number, const std::string& screen, int& displayNumber)
{
    const auto displayName = ":" + std::to_string (number);
    int fds[2];

    if (pipe (fds) != 0)
        return -1;

    const auto child = fork();

    if (child == 0)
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

        // The descriptor has no close-on-exec flag, so it stays open in Xvfb, which gets its
        // number as text.
        const auto fd = std::to_string (fds[1]);
        execlp ("Xvfb", "Xvfb", displayName.c_str(), "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp",
                "-screen", "0", screen.c_str(), (char*) nullptr);
        // Reached only if exec fails; _exit skips the exit handlers and stdio buffers copied from
        // the parent.
        _exit (127);
    }

    // With a write end still open here, read would never report end of file after Xvfb exits, and
    // a failed attempt would last until the deadline.
    close (fds[1]);

    if (child < 0)
    {
        close (fds[0]);
        return -1;
    }

    // Xvfb writes the display number it chose, then a newline.
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (serverStartTimeoutMs);

    while (text.find ('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline)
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
        // The child may still be running after a timeout. If it has already exited, it stays a
        // zombie until waitpid, so its ID can't have passed to another process.
        kill (child, SIGTERM);
        waitpid (child, nullptr, 0);
        return -1;
    }

    displayNumber = std::atoi (text.c_str());
    return child;
}
} // namespace

bool internWindowManagerAtoms (const std::string& displayName)
{
    auto* display = XOpenDisplay (displayName.c_str());

    if (display == nullptr)
        return false;

    for (auto* atom : windowManagerAtoms)
        XInternAtom (display, atom, False);

    XSync (display, False);
    XCloseDisplay (display);
    return true;
}

PrivateXServer::~PrivateXServer()
{
    if (pid > 0)
    {
        kill (pid, SIGTERM);
        waitpid (pid, nullptr, 0);
    }
}

bool PrivateXServer::start (int screenWidth, int screenHeight)
{
    const auto screen = std::to_string (screenWidth) + "x" + std::to_string (screenHeight) + "x24";
    // Spreads concurrent programs over different starting points: process ID 1000 gives 40, so
    // displays 104 to 127 are tried first, then 64 to 103.
    const int first = (int) (getpid() % 64);

    for (int i = 0; i < 64 && pid <= 0; ++i)
    {
        int number = 0;
        if (const auto started = startXvfbOn (64 + (first + i) % 64, screen, number); started > 0)
        {
            pid = started;
            name = ":" + std::to_string (number);
        }
    }

    return pid > 0 && internWindowManagerAtoms (name);
}
} // namespace zunk_x
