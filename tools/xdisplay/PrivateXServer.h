#pragma once

#include <string>
#include <sys/types.h>

namespace zunk_x
{
// The window-manager atoms JUCE looks up without creating them. On a bare X
// server without a window manager nobody has created them, so a JUCE window
// would be set up with a null atom and X would end the connection (BadAtom).
// Creating them first makes a bare server look like a desktop. False when the
// display cannot be opened.
bool internWindowManagerAtoms (const std::string& displayName);

// A private Xvfb server (a display from :64 up, never :0, which JUCE programs
// without DISPLAY connect to on their own), started with -noreset so that the
// atoms above outlive the connection that made them. Stopped by the
// destructor.
class PrivateXServer
{
public:
    PrivateXServer() = default;
    ~PrivateXServer();

    // Starts the server with a screen of the given size and creates the atoms;
    // false when Xvfb is missing or does not start.
    bool start (int screenWidth, int screenHeight);

    bool isRunning() const noexcept { return pid > 0; }
    const std::string& displayName() const noexcept { return name; }

    PrivateXServer (const PrivateXServer&) = delete;
    PrivateXServer& operator= (const PrivateXServer&) = delete;

private:
    pid_t pid = -1;
    std::string name;
};
} // namespace zunk_x
