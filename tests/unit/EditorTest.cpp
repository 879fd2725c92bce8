/*
 * Builds the plug-in's editor without putting it on the desktop and checks its layout, knob texts,
 * fading, zoom and preset row. Changes go in through the processor's parameters or the editor's
 * own calls and are read back from the components straight away, because the test thread acts as
 * the message thread. Separate tests cover the link between a parameter and a slider, and the
 * knob's drawing, which is probed pixel by pixel in an off-screen image.
 */
#include "KnobAttachment.h"
#include "MacroKnobComponent.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "UserFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace zr::mapping;

namespace
{
// Components need JUCE's message machinery; the test thread becomes the
// message thread, so parameter attachments update their sliders at once.
class EditorTest : public ::testing::Test
{
protected:
    // Takes the host's 0..1 value and goes through the parameter, so the editor learns of it as it
    // would of a host's move.
    void setZunk (float normalised)
    {
        processor.getParameters().getParameter ("zunk")->setValueNotifyingHost (normalised);
    }

    // The user's default zoom and presets start out unset for every test.
    zr::test::ScopedEmptyUserFolder clean;

    // The order of these members matters, since they are built from the top down and destroyed in
    // reverse. The user folder is emptied before the processor or editor could read it, JUCE is
    // running before both and outlives them, and the editor is gone before the processor it was
    // built on.
    juce::ScopedJuceInitialiser_GUI gui;
    ZRZunkRackAudioProcessor processor;
    ZRZunkRackAudioProcessorEditor editor { processor };
};

TEST_F (EditorTest, LayoutAtTheFixedSize)
{
    // Asserted, not just expected: the bounds below belong to this size and would say nothing at
    // another.
    ASSERT_EQ (editor.getWidth(), 960);
    ASSERT_EQ (editor.getHeight(), 400);

    using R = juce::Rectangle<int>;
    EXPECT_EQ (editor.getChainLabel().getBounds(), R (24, 178, 912, 16));
    EXPECT_EQ (editor.getChainArea(), R (14, 194, 932, 94));
    EXPECT_EQ (editor.getRackLabel().getBounds(), R (16, 292, 928, 16));
    EXPECT_EQ (editor.getInputKnob()->getBounds(), R (129, 49, 80, 124));
    EXPECT_EQ (editor.getOutputKnob()->getBounds(), R (750, 49, 80, 124));

    const struct { std::size_t index; R bounds; const char* caption; } knobs[] = {
        { kZunk, { 431, 49, 96, 124 }, "ZUNK" },
        { kShift, { 24, 196, 456, 90 }, "SHIFT" },
        { kShiftXFreq, { 480, 196, 456, 90 }, "Shift X-Freq." },
        { kDry, { 73, 298, 68, 98 }, "DRY" },
        { kWide, { 259, 298, 68, 98 }, "WIDE" },
        { kBuzz, { 445, 298, 68, 98 }, "BUZZ" },
        { kDispers, { 631, 298, 68, 98 }, "DISPERS" },
        { kDispersFreq, { 817, 298, 68, 98 }, "Disp. Freq." },
    };

    for (const auto& k : knobs)
    {
        auto* knob = editor.getMacroKnob (k.index);
        // Stops the test here, as the lines below go through the pointer.
        ASSERT_NE (knob, nullptr) << k.caption;
        EXPECT_EQ (knob->getBounds(), k.bounds) << k.caption;
        EXPECT_EQ (knob->label.getText(), k.caption);
    }

    // Macros from kAir upwards have no knob in the window. getMacroKnob returns null for them, so
    // a loop over the macro indices has to check.
    for (std::size_t hidden = kAir; hidden < kNumMacros; ++hidden)
        EXPECT_EQ (editor.getMacroKnob (hidden), nullptr) << hidden;
}

TEST_F (EditorTest, KnobsShowWhatTheRackMakesOfTheParameters)
{
    auto text = [] (MacroKnobComponent* knob) { return knob->slider.getTextFromValue (knob->slider.getValue()); };

    EXPECT_EQ (text (editor.getInputKnob()), "+0.0 dB");
    EXPECT_EQ (text (editor.getMacroKnob (kZunk)), "62%");
    EXPECT_EQ (text (editor.getMacroKnob (kDry)), "7%");
    EXPECT_EQ (text (editor.getMacroKnob (kShift)), "0 Hz");
    EXPECT_EQ (text (editor.getMacroKnob (kShiftXFreq)), "420 Hz");
    EXPECT_EQ (text (editor.getMacroKnob (kDispersFreq)), "1.5 kHz");

    // A host moving a gain moves the knob and its text in dB.
    auto* output = processor.getParameters().getParameter ("output_gain_db");
    // A host speaks in 0..1, so the dB value is converted to the parameter's range first.
    output->setValueNotifyingHost (output->convertTo0to1 (-6.5f));
    EXPECT_EQ (text (editor.getOutputKnob()), "-6.5 dB");
}

TEST_F (EditorTest, ChainGroupFadesWithZunk)
{
    auto* shift = editor.getMacroKnob (kShift);
    auto* crossover = editor.getMacroKnob (kShiftXFreq);

    // Default ZUNK (100/127): fully lit.
    EXPECT_NEAR (editor.getChainFade(), 0.45f + 0.62f * 0.55f / 0.12f, 1e-4f);
    // The fade itself is not held at 1: 0.45 + 0.62 * 0.55 / 0.12 is about 3.29. The alphas
    // derived from it still end at fully opaque.
    EXPECT_FLOAT_EQ (editor.getZunkRing(), 1.0f);
    EXPECT_EQ (editor.getChainFrameColour().getAlpha(), 255);
    EXPECT_EQ (editor.getZunkRingColour().getAlpha(), juce::roundToInt (0.40f * 255.0f));
    EXPECT_FLOAT_EQ (editor.getChainLabel().getAlpha(), 1.0f);

    setZunk (0.0f);
    EXPECT_FLOAT_EQ (editor.getChainFade(), 0.45f);
    EXPECT_FLOAT_EQ (editor.getZunkRing(), 0.0f);
    EXPECT_EQ (editor.getChainFrameColour().getAlpha(), juce::roundToInt (0.6425f * 255.0f));
    EXPECT_EQ (editor.getZunkRingColour().getAlpha(), juce::roundToInt (0.12f * 255.0f));
    for (const juce::Component* c : { (const juce::Component*) &editor.getChainLabel(),
                                      (const juce::Component*) &shift->label, (const juce::Component*) &shift->slider,
                                      (const juce::Component*) &crossover->label, (const juce::Component*) &crossover->slider })
        EXPECT_NEAR (c->getAlpha(), 0.45f, 1.0f / 255.0f); // components keep alpha in 8 bits
    EXPECT_FLOAT_EQ (editor.getMacroKnob (kZunk)->slider.getAlpha(), 1.0f);

    // A move worth less than 0.001 in fade and ring keeps the painted state.
    setZunk (1e-4f);
    // At the slope used above, about 4.58 per unit of ZUNK, this move is worth less than 0.0005 in
    // fade, so the old value has to remain exactly.
    EXPECT_FLOAT_EQ (editor.getChainFade(), 0.45f);
    EXPECT_FLOAT_EQ (editor.getZunkRing(), 0.0f);

    // Three times the move is worth just over 0.001 in fade, enough for the new state to be taken
    // up.
    setZunk (3e-4f);
    EXPECT_GT (editor.getChainFade(), 0.45f);
    EXPECT_GT (editor.getZunkRing(), 0.0f);
}

// The host's automation moves a parameter on its audio thread: the knob
// follows on the message thread's next refresh, and the audio thread posts no
// message (JUCE's own attachment would, taking the queue's lock). A move on
// the message thread shows at once, and the knob moves the parameter.
TEST (KnobAttachmentTest, AudioThreadMovesShowOnRefresh)
{
    juce::ScopedJuceInitialiser_GUI gui;

    juce::AudioParameterFloat parameter ("gain", "Gain", { -24.0f, 24.0f, 0.1f }, 0.0f);
    juce::Slider slider;
    KnobAttachment attachment (parameter, slider);
    EXPECT_DOUBLE_EQ (slider.getValue(), 0.0);

    std::thread audio ([&] { parameter.setValueNotifyingHost (parameter.convertTo0to1 (6.0f)); });
    // Joining first makes sure the parameter already holds 6 dB when the slider is read. The
    // slider still at 0 then shows that the move was left for refresh() to pick up.
    audio.join();
    EXPECT_DOUBLE_EQ (slider.getValue(), 0.0);
    attachment.refresh();
    EXPECT_NEAR (slider.getValue(), 6.0, 1e-6);

    parameter.setValueNotifyingHost (parameter.convertTo0to1 (-3.0f));
    EXPECT_NEAR (slider.getValue(), -3.0, 1e-6);

    // The synchronous notification makes the slider tell its listeners within this call, so the
    // parameter can be read on the next line.
    slider.setValue (12.0, juce::sendNotificationSync);
    EXPECT_NEAR (parameter.get(), 12.0f, 1e-5f);
}

//==============================================================================
struct KnobPicture
{
    // Draws through the knob's look-and-feel alone, without the caption or value box, at the
    // proportional position `pos` from 0 to 1. The image starts out transparent, so a pixel with
    // any alpha was painted by the knob.
    KnobPicture (int width, int height, float pos) : image (juce::Image::ARGB, width, height, true)
    {
        juce::Graphics g (image);
        knob.slider.getLookAndFeel().drawRotarySlider (g, 0, 0, width, height, pos, MacroKnobComponent::kStartAngle,
                                                       MacroKnobComponent::kEndAngle, knob.slider);
    }

    bool anythingDrawn() const
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                    return true;
        return false;
    }

    // The pixel at `radius` from the centre, `angle` clockwise from the top.
    juce::Colour at (float angle, float radius) const
    {
        // The width gives the centre for both axes, so this suits square pictures. Angle 0 lands
        // straight above the centre, at (c, c - radius).
        const float c = 0.5f * (float) image.getWidth();
        return image.getPixelAt ((int) std::floor (c + radius * std::sin (angle)),
                                 (int) std::floor (c - radius * std::cos (angle)));
    }

    // Built before the constructor's body runs, although the initialiser list names just the
    // image, so the body can draw with it.
    MacroKnobComponent knob { "K" };
    juce::Image image;
};

bool isArcGreen (juce::Colour c)
{
    // Half opaque or more, with green clearly ahead of red. The white pointer has about as much
    // red as green and so does not pass for the arc.
    return c.getAlpha() > 0x80 && c.getGreen() > c.getRed() + 20;
}

bool isPointerWhite (juce::Colour c)
{
    return c.getAlpha() > 0x80 && c.getRed() > 0xc0 && c.getGreen() > 0xc0 && c.getBlue() > 0xc0;
}

TEST (MacroKnobTest, TooSmallAKnobDrawsNothing)
{
    juce::ScopedJuceInitialiser_GUI gui;

    // Either side under 18 pixels is enough to suppress the drawing, so width and height are tried
    // separately; 18 x 18 is the smallest size that draws.
    EXPECT_FALSE (KnobPicture (17, 100, 0.5f).anythingDrawn());
    EXPECT_FALSE (KnobPicture (100, 17, 0.5f).anythingDrawn());
    EXPECT_TRUE (KnobPicture (18, 18, 0.5f).anythingDrawn());
}

TEST (MacroKnobTest, ArcAndPointerRunFromLowerLeftToLowerRight)
{
    juce::ScopedJuceInitialiser_GUI gui;

    // 200 x 200: centre 100, ring radius 0.88 * 97, arc at 0.92 of that.
    const float rr = 0.88f * 97.0f;
    // The ring radius comes to about 85.4 pixels and the arc to about 78.5. The pointer is probed
    // at half the ring radius, well inside the arc.
    const float arc = 0.92f * rr;
    const float start = MacroKnobComponent::kStartAngle, end = MacroKnobComponent::kEndAngle;
    // The top is written as a full turn because the arc passes it on the way from the start angle
    // to the end angle. For at() it is the same pixel as angle 0.
    const float top = juce::MathConstants<float>::twoPi;

    KnobPicture zero (200, 200, 0.0f);
    EXPECT_TRUE (isPointerWhite (zero.at (start, 0.5f * rr)));
    // An offset of 0.15 radians is about 12 pixels at this radius, which keeps the probe clear of
    // the arc's very end.
    EXPECT_FALSE (isArcGreen (zero.at (start + 0.15f, arc)));
    EXPECT_FALSE (isArcGreen (zero.at (top, arc)));

    KnobPicture full (200, 200, 1.0f);
    EXPECT_TRUE (isPointerWhite (full.at (end, 0.5f * rr)));
    EXPECT_FALSE (isPointerWhite (full.at (start, 0.5f * rr)));
    EXPECT_TRUE (isArcGreen (full.at (start + 0.15f, arc)));
    EXPECT_TRUE (isArcGreen (full.at (top, arc)));
    EXPECT_TRUE (isArcGreen (full.at (end - 0.15f, arc)));
    EXPECT_FALSE (isArcGreen (full.at (end + 0.15f, arc)));
}

TEST (MacroKnobTest, CaptionAboveReadOnlyValueBox)
{
    juce::ScopedJuceInitialiser_GUI gui;

    MacroKnobComponent knob ("Input");
    knob.setBounds (0, 0, 80, 124);
    EXPECT_EQ (knob.label.getBounds(), juce::Rectangle<int> (0, 0, 80, 16));
    // The slider gets what the 16-pixel caption leaves of the height, 124 - 16 = 108, and is set
    // in by one pixel on the left and right.
    EXPECT_EQ (knob.slider.getBounds(), juce::Rectangle<int> (1, 16, 78, 108));
    EXPECT_EQ (knob.slider.getTextBoxWidth(), 64);
    EXPECT_EQ (knob.slider.getTextBoxHeight(), 14);
    EXPECT_FALSE (knob.slider.isTextBoxEditable());

    // Lower than the caption's 16 pixels: the caption takes the 10 there are, and the slider's
    // height stops at 0 instead of going to -6.
    knob.setBounds (0, 0, 80, 10);
    EXPECT_EQ (knob.label.getHeight(), 10);
    EXPECT_EQ (knob.slider.getHeight(), 0);
}
} // namespace

//==============================================================================
// The window's zoom: the layout scaled as a whole, kept per instance, opened
// at the user's default otherwise.
TEST_F (EditorTest, ZoomScalesTheLayoutAsAWholeAndStaysWithTheInstance)
{
    EXPECT_EQ (editor.getZoom(), 1.0);
    EXPECT_FALSE (processor.getPresetManager().getInstanceZoom().has_value()) << "opening is not zooming";

    editor.setZoom (1.5);
    EXPECT_EQ (editor.getWidth(), 1440);
    EXPECT_EQ (editor.getHeight(), 600);
    // The rack view keeps its unscaled size and carries the zoom as a transform. Bounds inside it
    // therefore read the same at any zoom, while the editor's own size grows to 960 * 1.5 by 400 *
    // 1.5.
    EXPECT_EQ (editor.getRackView().getBounds(), juce::Rectangle<int> (0, 0, 960, 400));
    EXPECT_EQ (editor.getRackView().getTransform(), juce::AffineTransform::scale (1.5f));
    EXPECT_EQ (editor.getMacroKnob (kZunk)->getBounds(), juce::Rectangle<int> (431, 49, 96, 124)) << "the layout itself is unchanged";
    EXPECT_EQ (editor.getPresetBar().getZoomText(), "150 %");
    EXPECT_EQ (processor.getPresetManager().getInstanceZoom(), std::optional<double> (1.5));

    // A host's resize is the user's zoom too, after the size rule.
    editor.setBoundsConstrained ({ 0, 0, 1000, 900 });
    // The asked height of 900 is dropped and worked out from the width: 1000 * 400 / 960 = 416.7,
    // rounded to 417. The zoom is taken from the width as well, about 1.0417; the rounded height
    // would give 1.0425.
    EXPECT_EQ (editor.getHeight(), 417);
    EXPECT_NEAR (*processor.getPresetManager().getInstanceZoom(), 1000.0 / 960.0, 1.0e-9);

    // A new window of this instance opens at its zoom, whatever the default.
    ASSERT_TRUE (editor.saveZoomAsDefault().wasOk());
    // Zooming on after saving makes the instance's zoom (2.0) differ from the saved default (about
    // 1.04), so the sizes below show which of the two a window used.
    editor.setZoom (2.0);
    ZRZunkRackAudioProcessorEditor reopened (processor);
    EXPECT_EQ (reopened.getWidth(), 1920);
    EXPECT_EQ (reopened.getHeight(), 800);

    // Another instance, never zoomed, opens at the saved default (1000 wide).
    ZRZunkRackAudioProcessor other;
    ZRZunkRackAudioProcessorEditor otherEditor (other);
    EXPECT_EQ (otherEditor.getWidth(), 1000);
    EXPECT_FALSE (other.getPresetManager().getInstanceZoom().has_value());
}

TEST_F (EditorTest, HostAskedSizesSnapToTheRatioByWidth)
{
    ASSERT_NE (editor.getConstrainer(), nullptr);
    EXPECT_TRUE (editor.isResizable());

    // The width is held to 720..1920 and the height follows as width * 400 / 960, rounded. So 3000
    // x 100 becomes 1920 x 800, 500 x 1000 becomes 720 x 300, and a width of 1919 gives 799.6,
    // hence 800.
    const struct { int w, h, width, height; } cases[] = {
        { 800, 800, 800, 333 }, { 3000, 100, 1920, 800 }, { 1000, 417, 1000, 417 }, { 500, 1000, 720, 300 },
        { 1440, 10, 1440, 600 }, { 1919, 801, 1919, 800 },
    };

    for (const auto& c : cases)
    {
        juce::Rectangle<int> asked (0, 0, c.w, c.h);
        // checkBounds changes `asked` in place. The four flags stand for top, left, bottom and
        // right, so this is a drag of the lower right corner, and the origin stays at 0, 0.
        editor.getConstrainer()->checkBounds (asked, editor.getBounds(), {}, false, false, true, true);
        EXPECT_EQ (asked, juce::Rectangle<int> (0, 0, c.width, c.height)) << c.w << " x " << c.h;
    }
}

TEST_F (EditorTest, PresetRowShowsTheNameItsMarkAndWhatWentWrong)
{
    auto& bar = editor.getPresetBar();
    EXPECT_EQ (bar.getPresetText(), "ADG Rack Default");

    setZunk (0.1f);
    // The row is brought up to date by hand here, before the star for the changed sound is looked
    // for.
    bar.refresh();
    EXPECT_EQ (bar.getPresetText(), "ADG Rack Default *");

    // A refused name must leave both the preset name and its star as they were; the message alone
    // tells what went wrong.
    bar.saveAs ("My/Sound");
    EXPECT_TRUE (bar.getMessage().contains ("cannot hold /")) << bar.getMessage();
    EXPECT_EQ (bar.getPresetText(), "ADG Rack Default *");

    bar.saveAs ("Mine");
    EXPECT_EQ (bar.getPresetText(), "Mine");
    EXPECT_EQ (bar.getMessage(), "Saved \"Mine\".");

    // The menu: the actions, then the list with the built-in preset first.
    const auto menu = bar.makePresetMenu();
    // The tick is written into the text, so that one comparison covers the wording, the order and
    // which preset is current. Separators are left out.
    juce::StringArray items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            items.add (it.getItem().text + (it.getItem().isTicked ? " (ticked)" : ""));
    EXPECT_EQ (items, juce::StringArray ({ "Save", "Save as...", "Rename...", "Delete", "Show folder", "ADG Rack Default", "Mine (ticked)" }));

    juce::StringArray zoomItems;
    const auto zoomMenu = bar.makeZoomMenu();
    for (juce::PopupMenu::MenuItemIterator it (zoomMenu); it.next();)
        if (! it.getItem().isSeparator)
            zoomItems.add (it.getItem().text);
    EXPECT_EQ (zoomItems, juce::StringArray ({ "75 %", "100 %", "125 %", "150 %", "175 %", "200 %", "Save as default" }));

    // Asking for a name happens inside the window.
    bar.askForName ("Name?", "x", [] (const juce::String&) {});
    EXPECT_TRUE (bar.isAsking());
    // As a child of the rack view the prompt is scaled along with the layout, whereas a child of
    // the editor itself would stay at its plain size.
    EXPECT_EQ (bar.getPrompt().getParentComponent(), &editor.getRackView());
}
