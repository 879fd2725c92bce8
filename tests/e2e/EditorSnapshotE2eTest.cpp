// The plug-in's window, opened from the built bundle by zunkhost and read
// back as a picture.

#include "E2eSupport.h"

#include <cstdlib>
#include <sys/wait.h>

namespace
{

juce::String shellQuoted (const juce::String& text)
{
    return "'" + text.replace ("'", "'\\''") + "'";
}

/** Runs zunkhost without a DISPLAY, so that it draws on a private Xvfb server
    of its own whatever screen the machine has; returns its exit code and
    fills in its stderr.
*/
int runHostHeadless (const zunk_e2e::ScratchFolder& scratch, const juce::String& arguments, juce::String& err)
{
    const auto errFile = scratch / "stderr.txt";
    const auto command = "cd " + shellQuoted (scratch.folder.getFullPathName()) + " && env -u DISPLAY "
                           + shellQuoted (ZUNK_E2E_HOST_EXECUTABLE) + " " + arguments
                           + " >/dev/null 2>" + shellQuoted (errFile.getFullPathName()) + " </dev/null";

    const auto status = std::system (command.toRawUTF8());
    err = errFile.loadFileAsString();
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

bool hasXvfb()
{
    return std::system ("command -v Xvfb >/dev/null 2>&1") == 0;
}

bool near (juce::Colour a, juce::uint32 argb, int tolerance)
{
    const juce::Colour b (argb);
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

TEST (EditorSnapshot, WindowFromTheBundleShowsBackgroundAndChainFrame)
{
    if (! hasXvfb())
        GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it); no X server to open the window on";

    // Kept in the build folder so that the picture can be looked at afterwards.
    const juce::File picture (ZUNK_E2E_EDITOR_PICTURE);
    picture.deleteFile();

    zunk_e2e::ScratchFolder scratch;
    juce::String err;
    ASSERT_EQ (runHostHeadless (scratch, "--snapshot-editor " + shellQuoted (picture.getFullPathName()), err), 0) << err;

    const auto image = juce::ImageFileFormat::loadFrom (picture);
    ASSERT_TRUE (image.isValid()) << picture.getFullPathName();
    ASSERT_EQ (image.getWidth(), 960);
    ASSERT_EQ (image.getHeight(), 400);

    // Away from every control and text: the background.
    const juce::Point<int> background[] = { { 4, 4 }, { 955, 395 }, { 300, 100 }, { 650, 110 }, { 300, 190 }, { 480, 291 } };
    for (auto p : background)
        EXPECT_TRUE (near (image.getPixelAt (p.x, p.y), 0xff141414, 0))
            << p.toString() << ": " << image.getPixelAt (p.x, p.y).toDisplayString (true);

    // The chain group's frame, fully lit at the default ZUNK: its straight
    // sides cover whole pixel rows and columns (top 194, bottom 287, left 14,
    // right 945).
    const juce::Point<int> frame[] = { { 100, 194 }, { 480, 194 }, { 900, 194 }, { 100, 287 }, { 700, 287 },
                                       { 14, 220 },  { 14, 260 },  { 945, 220 }, { 945, 260 } };
    for (auto p : frame)
        EXPECT_TRUE (near (image.getPixelAt (p.x, p.y), 0xff5a8a5a, 2))
            << p.toString() << ": " << image.getPixelAt (p.x, p.y).toDisplayString (true);
}

TEST (EditorSnapshot, MissingFolderForThePictureFailsBeforeOpeningAnything)
{
    zunk_e2e::ScratchFolder scratch;
    juce::String err;
    EXPECT_EQ (runHostHeadless (scratch, "--snapshot-editor no/such/folder/editor.png", err), 1);
    EXPECT_TRUE (err.startsWith ("zunkhost: error: folder for the picture does not exist")) << err;
}

} // namespace
