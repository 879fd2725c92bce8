// The plug-in's window, opened from the built bundle by zunkhost and read
// back as a picture.

#include "E2eSupport.h"

#include <cstdlib>
#include <iostream>
#include <map>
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

// The picture of a zoom step, kept beside the 100 % one in the build folder.
juce::File zoomPicture (int percent)
{
    const juce::File first (ZUNK_E2E_EDITOR_PICTURE);
    return first.getSiblingFile (first.getFileNameWithoutExtension() + "_" + juce::String (percent) + ".png");
}

// The window at a zoom step, as a host resizes it through the bundle: the
// exact size of the step, and the same picture, only larger.
TEST (EditorSnapshot, EveryZoomStepHasItsExactSizeAndLooksTheSame)
{
    if (! hasXvfb())
        GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it); no X server to open the window on";

    zunk_e2e::ScratchFolder scratch;
    std::map<int, juce::Image> pictures;

    for (const int percent : { 75, 100, 150, 200 })
    {
        SCOPED_TRACE (percent);
        const auto file = zoomPicture (percent);
        file.deleteFile();

        juce::String err;
        ASSERT_EQ (runHostHeadless (scratch, "--snapshot-editor " + shellQuoted (file.getFullPathName()) + " --zoom "
                                                 + juce::String (percent), err), 0) << err;

        const auto image = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 960 * percent / 100);
        EXPECT_EQ (image.getHeight(), 400 * percent / 100);
        pictures[percent] = image;
    }

    // 200 % scaled down to 960 x 400 against 100 %: the same window, its
    // lines and letters drawn sharper.
    const auto& large = pictures[200];
    const auto& normal = pictures[100];
    ASSERT_TRUE (large.isValid() && normal.isValid());
    const auto reduced = large.rescaled (960, 400, juce::Graphics::highResamplingQuality);

    double difference = 0.0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 960; ++x)
        {
            const auto a = reduced.getPixelAt (x, y);
            const auto b = normal.getPixelAt (x, y);
            difference += std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
                        + std::abs (a.getBlue() - b.getBlue());
        }

    const double meanPerChannel = difference / (960.0 * 400.0 * 3.0);
    EXPECT_LE (meanPerChannel, 8.0) << "mean difference per channel, of 255";
    std::cout << "200 % scaled to 100 %: mean difference " << meanPerChannel << " / 255 per channel" << std::endl;
}

// A host's resize is the user's zoom: it is saved with the instance, and the
// window opens at it again from the saved state.
TEST (EditorSnapshot, TheZoomTravelsInTheState)
{
    if (! hasXvfb())
        GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it); no X server to open the window on";

    zunk_e2e::ScratchFolder scratch;
    const auto state = scratch / "zoomed.vst3state";
    juce::String err;
    ASSERT_EQ (runHostHeadless (scratch, "--snapshot-editor first.png --zoom 125 --save-state " + shellQuoted (state.getFullPathName()), err), 0) << err;
    ASSERT_EQ (runHostHeadless (scratch, "--snapshot-editor again.png --load-state " + shellQuoted (state.getFullPathName()), err), 0) << err;

    const auto image = juce::ImageFileFormat::loadFrom (scratch / "again.png");
    EXPECT_EQ (image.getWidth(), 1200);
    EXPECT_EQ (image.getHeight(), 500);
}

// The preset and zoom menus open where a user clicks, over the window.
TEST (EditorSnapshot, MenusOpenFromTheTitleRow)
{
    if (! hasXvfb())
        GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it); no X server to open the window on";

    zunk_e2e::ScratchFolder scratch;
    const auto plain = zoomPicture (100);
    juce::String err;
    if (! plain.existsAsFile())
        ASSERT_EQ (runHostHeadless (scratch, "--snapshot-editor " + shellQuoted (plain.getFullPathName()), err), 0) << err;
    const auto closed = juce::ImageFileFormat::loadFrom (plain);
    ASSERT_TRUE (closed.isValid());

    const struct { const char* name; const char* click; juce::Rectangle<int> menuArea; } menus[] = {
        { "preset", "165,17", { 40, 40, 200, 120 } },
        { "zoom", "909,17", { 820, 40, 120, 120 } },
    };

    for (const auto& m : menus)
    {
        SCOPED_TRACE (m.name);
        const auto file = juce::File (ZUNK_E2E_EDITOR_PICTURE).getSiblingFile (juce::String ("zunk_editor_") + m.name + "_menu.png");
        file.deleteFile();
        ASSERT_EQ (runHostHeadless (scratch, "--snapshot-editor " + shellQuoted (file.getFullPathName()) + " --click " + m.click, err), 0) << err;

        const auto open = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (open.isValid());
        ASSERT_GE (open.getWidth(), 960);
        ASSERT_GE (open.getHeight(), 400);

        // Under the button, where the window shows knobs' background, the
        // menu now covers it.
        int changed = 0;
        for (int y = m.menuArea.getY(); y < m.menuArea.getBottom(); ++y)
            for (int x = m.menuArea.getX(); x < m.menuArea.getRight(); ++x)
                changed += open.getPixelAt (x, y) != closed.getPixelAt (x, y) ? 1 : 0;

        EXPECT_GT (changed, m.menuArea.getWidth() * m.menuArea.getHeight() / 2);
    }
}

TEST (EditorSnapshot, MissingFolderForThePictureFailsBeforeOpeningAnything)
{
    zunk_e2e::ScratchFolder scratch;
    juce::String err;
    EXPECT_EQ (runHostHeadless (scratch, "--snapshot-editor no/such/folder/editor.png", err), 1);
    EXPECT_TRUE (err.startsWith ("zunkhost: error: folder for the picture does not exist")) << err;
}

} // namespace
