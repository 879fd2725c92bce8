/*
 * Lays out the rack once at a fixed base size and fits it to the window with a single scale
 * transform, so layout and painting never deal with zoom. The constructor builds the knobs, ties
 * them to parameters, replaces their text formatters and then opens at a stored zoom. From there a
 * timer brings in parameter moves made off the message thread, and slider callbacks relight the
 * chain group. The width alone determines the zoom, which resized() derives and hands to the
 * preset manager.
 */
#include "PluginEditor.h"

#include "JuceCompat.h"
#include "PluginProcessor.h"
#include "presets/EditorZoom.h"
#include "presets/UserSettings.h"
#include "mapping/MacroDisplay.h"

#include <cmath>

namespace
{
const juce::Colour kBackground (0xff141414);
const juce::Colour kGroupGreen (0xff5a8a5a);
const juce::Colour kCaptionGrey (0xffb8b8b8);

constexpr int kWidth = zr::presets::kBaseWidth;
constexpr int kHeight = zr::presets::kBaseHeight;

// Used when the ZUNK parameter cannot be found: the chain level of the
// default ZUNK position.
constexpr float kFallbackChain = 0.6200012f;
constexpr float kZunkToChain = 0.78740156f; // 100/127
constexpr float kChainFullAt = 0.12f;       // chain level at which the group is fully lit
constexpr float kRepaintThreshold = 0.001f;

// Half of a value, truncated toward zero like every division of the layout.
int half (int v) noexcept
{
    // Integer division drops the fraction on both sides of zero: half (5) is 2 and half (-5) is
    // -2, so an item too big for its space starts before it.
    return v / 2;
}

void styleGroupLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centredLeft);
    label.setFont (zr::compat::plainFont (13.0f));
    label.setColour (juce::Label::textColourId, kCaptionGrey);
}
} // namespace

ZRZunkRackAudioProcessorEditor::SizeRule::SizeRule()
{
    setSizeLimits (zr::presets::kMinWidth, zr::presets::sizeForWidth (zr::presets::kMinWidth).height,
                   zr::presets::kMaxWidth, zr::presets::sizeForWidth (zr::presets::kMaxWidth).height);
}

void ZRZunkRackAudioProcessorEditor::SizeRule::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>&,
                                                            const juce::Rectangle<int>&, bool, bool, bool, bool)
{
    // The proposed height is discarded and derived from the width, so dragging only the top or
    // bottom edge has no effect on the size.
    const auto size = zr::presets::sizeForWidth (bounds.getWidth());
    bounds.setSize (size.width, size.height);
}

ZRZunkRackAudioProcessorEditor::ZRZunkRackAudioProcessorEditor (ZRZunkRackAudioProcessor& p)
    : AudioProcessorEditor (&p),
      processorRef (p),
      presetBar (p.getPresetManager(),
                 { [this] { return zoom; }, [this] (double z) { setZoom (z); }, [this] { return saveZoomAsDefault(); } })
{
    // The rule is in place before the first setSize() below.
    setConstrainer (&sizeRule);
    setResizable (true, false);

    addAndMakeVisible (rackView);
    rackView.setSize (kWidth, kHeight);

    styleGroupLabel (chainLabel, "In ZUNK chain");
    rackView.addAndMakeVisible (chainLabel);
    styleGroupLabel (rackLabel, "Rack");
    rackView.addAndMakeVisible (rackLabel);

    inputKnob = std::make_unique<MacroKnobComponent> ("Input");
    outputKnob = std::make_unique<MacroKnobComponent> ("Output");
    rackView.addAndMakeVisible (*inputKnob);
    rackView.addAndMakeVisible (*outputKnob);

    auto& parameters = processorRef.getParameters();
    // An id without a parameter gets no attachment: its knob is still shown, but moves nothing in
    // the processor.
    const auto attach = [this, &parameters] (const juce::String& id, juce::Slider& slider)
    {
        if (auto* parameter = parameters.getParameter (id))
            attachments.push_back (std::make_unique<KnobAttachment> (*parameter, slider));
    };
    attach ("input_gain_db", inputKnob->slider);
    attach ("output_gain_db", outputKnob->slider);

    for (std::size_t i = 0; i < zr::mapping::kNumMacros; ++i)
    {
        const auto& spec = zr::mapping::macroSpecs[i];

        // A macro that is not exposed leaves its macroKnobs slot null, which is why the later uses
        // of the array test the pointer first.
        if (! spec.exposed)
            continue;

        macroKnobs[i] = std::make_unique<MacroKnobComponent> (spec.label);
        rackView.addAndMakeVisible (*macroKnobs[i]);
        attach (spec.id, macroKnobs[i]->slider);
    }

    // This must follow the attach() calls, since KnobAttachment installs its own
    // textFromValueFunction and would overwrite these formatters.
    wireKnobDisplayFormatters();
    wireInteractiveCallbacks();

    // Added after the knobs, so the bar lies above them, and its prompt above both. The prompt
    // goes in hidden.
    rackView.addAndMakeVisible (presetBar);
    rackView.addChildComponent (presetBar.getPrompt());

    // Now that the knobs exist, this pass gives them their bounds. The visuals need an explicit
    // first update too, because the attachments set the sliders before onValueChange was hooked
    // up.
    layoutRack();
    updateZunkChainVisuals();

    // An instance the user zoomed opens at its own zoom; any other at the
    // user's default.
    const auto kept = processorRef.getPresetManager().getInstanceZoom();
    const auto opening = zr::presets::sizeForZoom (kept.has_value() ? *kept : zr::presets::readDefaultZoom());
    setSize (opening.width, opening.height);
    // Raised only after setSize(), whose call to resized() would otherwise record the opening size
    // as a zoom the user chose.
    zoomKnown = true;

    startTimerHz (30);
}

ZRZunkRackAudioProcessorEditor::~ZRZunkRackAudioProcessorEditor()
{
    stopTimer();
}

void ZRZunkRackAudioProcessorEditor::timerCallback()
{
    // Refreshing here, on the message thread, also fires the sliders' onValueChange, so automation
    // of the ZUNK macro relights the chain group.
    for (auto& attachment : attachments)
        attachment->refresh();

    presetBar.refresh();
}

void ZRZunkRackAudioProcessorEditor::setZoom (double newZoom)
{
    // The zoom is stored as recomputed from the whole-pixel width, not as newZoom, so it agrees
    // with what resized() derives from the same width.
    const auto size = zr::presets::sizeForZoom (newZoom);
    setSize (size.width, size.height);
    // Chosen at the very size it already has: still the user's choice.
    processorRef.getPresetManager().setInstanceZoom (zr::presets::zoomForWidth (size.width));
}

juce::Result ZRZunkRackAudioProcessorEditor::saveZoomAsDefault()
{
    return zr::presets::saveDefaultZoom (zoom);
}

void ZRZunkRackAudioProcessorEditor::wireKnobDisplayFormatters()
{
    for (auto* knob : { inputKnob.get(), outputKnob.get() })
    {
        knob->slider.textFromValueFunction = [] (double value) { return zr::mapping::formatGainValue (value); };
        // Assigning the function does not redraw the value box; without this the text made by the
        // attachment's formatter would stay until the next move.
        knob->slider.updateText();
    }

    for (std::size_t i = 0; i < macroKnobs.size(); ++i)
    {
        if (macroKnobs[i] == nullptr)
            continue;

        const juce::String id (zr::mapping::macroSpecs[i].id);
        macroKnobs[i]->slider.textFromValueFunction = [this, i, id] (double value)
        {
            // The slider works in the parameter's units while macroValueText() takes a 0..1
            // position. Without a parameter the value passes through unchanged, as the knob's
            // initial range is already 0..1.
            float position = (float) value;

            if (auto* parameter = processorRef.getParameters().getParameter (id))
                position = parameter->convertTo0to1 (position);

            return ZRZunkRackAudioProcessor::macroValueText (i, position);
        };
        macroKnobs[i]->slider.updateText();
    }
}

void ZRZunkRackAudioProcessorEditor::wireInteractiveCallbacks()
{
    if (auto* zunk = macroKnobs[zr::mapping::kZunk].get())
        zunk->slider.onValueChange = [this] { updateZunkChainVisuals(); };

    if (auto* crossover = macroKnobs[zr::mapping::kShiftXFreq].get())
        crossover->slider.onValueChange = [this]
        {
            if (auto* shift = macroKnobs[zr::mapping::kShift].get())
                shift->slider.updateText();
        };
}

void ZRZunkRackAudioProcessorEditor::updateZunkChainVisuals()
{
    float chain = kFallbackChain;

    if (auto* zunk = processorRef.getParameters().getParameter (zr::mapping::macroSpecs[zr::mapping::kZunk].id))
        chain = juce::jlimit (0.0f, 1.0f, zunk->getValue() * kZunkToChain);

    const float fade = 0.45f + chain * 0.55f / kChainFullAt;
    const float ring = juce::jlimit (0.0f, 1.0f, chain / kChainFullAt);
    const float alpha = juce::jlimit (0.0f, 1.0f, fade);

    for (auto index : { zr::mapping::kShift, zr::mapping::kShiftXFreq })
    {
        if (auto* knob = macroKnobs[index].get())
        {
            knob->label.setAlpha (alpha);
            knob->slider.setAlpha (alpha);
        }
    }

    chainLabel.setAlpha (alpha);

    // The comparison is with the values last painted for, not the previous call's, so a slow drift
    // adds up until it crosses the threshold and is drawn.
    if (std::abs (fade - chainFade) > kRepaintThreshold || std::abs (ring - zunkRing) > kRepaintThreshold)
    {
        chainFade = fade;
        zunkRing = ring;
        repaint();
    }
}

juce::Colour ZRZunkRackAudioProcessorEditor::getChainFrameColour() const
{
    return kGroupGreen.withAlpha (0.35f + 0.65f * chainFade);
}

juce::Colour ZRZunkRackAudioProcessorEditor::getZunkRingColour() const
{
    // zunkRing is limited to 0..1, so the alpha runs from 0.12 to 0.40.
    return kGroupGreen.withAlpha (0.12f + 0.28f * zunkRing);
}

void ZRZunkRackAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Only seen where a host gives the window a size off the 12 : 5 rule.
    g.fillAll (kBackground);
}

void ZRZunkRackAudioProcessorEditor::resized()
{
    // A host's resize (or the user's) reaches here after the size rule; the
    // layout keeps its shape, scaled to fit.
    const double scale = juce::jmin ((double) getWidth() / kWidth, (double) getHeight() / kHeight);
    rackView.setTransform (juce::AffineTransform::scale ((float) scale));

    const double shown = zr::presets::zoomForWidth (getWidth());
    // The tolerance keeps floating-point noise from counting as a new zoom when the width has not
    // really changed.
    const bool changed = std::abs (shown - zoom) > 1.0e-9;
    zoom = shown;

    // Once open, a new size is the user's zoom of this instance (the host's
    // window follows the user's hand); the window's own opening size is not.
    if (zoomKnown && changed)
        processorRef.getPresetManager().setInstanceZoom (zoom);

    // The bar reads the zoom through a callback that returns the member, so it is refreshed only
    // after the new value is stored.
    presetBar.refresh();
}

void ZRZunkRackAudioProcessorEditor::paintRack (juce::Graphics& g)
{
    // Everything below uses base-size coordinates; the transform set in resized() scales the
    // result.
    ++paintCount;
    g.fillAll (kBackground);

    g.setColour (juce::Colours::white);
    g.setFont (zr::compat::plainFont (20.0f));
    g.drawFittedText ("ZUNK VST", juce::Rectangle<int> (0, 0, kWidth, 32),
                      juce::Justification::centred, 1);

    g.setColour (getChainFrameColour());
    // The half-pixel offset centres the outline on pixels, and the size is one less so that the
    // far edges stay inside chainArea.
    g.drawRoundedRectangle ((float) chainArea.getX() + 0.5f, (float) chainArea.getY() + 0.5f,
                            (float) juce::jmax (chainArea.getWidth() - 1, 0),
                            (float) juce::jmax (chainArea.getHeight() - 1, 0), 6.0f, 1.5f);

    if (auto* zunk = macroKnobs[zr::mapping::kZunk].get())
    {
        // The ring follows the knob's bounds with an inset of 4 on each side: a knob of 96 by 124
        // gets an ellipse of 88 by 116.
        const auto b = zunk->getBounds();
        g.setColour (getZunkRingColour());
        g.drawEllipse ((float) b.getX() + 4.0f, (float) b.getY() + 4.0f,
                       (float) juce::jmax (b.getWidth() - 8, 0), (float) juce::jmax (b.getHeight() - 8, 0), 2.0f);
    }
}

// Splits the view from top to bottom into title, top row, chain group and rack row, each taking
// its share of what is left, so a small view squeezes the lower rows first. A view of 960 by 400
// gives iw = 932, ih = 372, title = 34 and rest = 338.
void ZRZunkRackAudioProcessorEditor::layoutRack()
{
    const int w = rackView.getWidth();
    const int h = rackView.getHeight();

    presetBar.setBounds (0, 0, w, 48);
    presetBar.getPrompt().setBounds (half (w - 420), 120, 420, 116);

    const int iw = juce::jmax (w - 28, 0);
    const int ih = juce::jmax (h - 28, 0);

    const int title = juce::jmin (ih, 34);
    const int rest = ih - title;

    // Tries to leave 236 for the two lower rows but gives the top row at least 126 while rest
    // allows it. With rest = 338, 338 - 236 = 102 is too little, so topRow = 126 and yTop = 174.
    const int topRow = juce::jmin (rest, juce::jmax (rest - 236, 126));
    const int yTop = 14 + title + topRow;

    const int chainStrip = juce::jmin (rest - topRow, 118);
    // Continuing the example, the chain strip takes 118 of the remaining 212, leaving belowChain =
    // 94 and yBottom = 292.
    const int belowChain = rest - topRow - chainStrip;
    const int bottom = juce::jmin (belowChain, 112);
    const int yBottom = yTop + chainStrip;

    // Chain group: its caption, then the framed area under it.
    const int frame = juce::jmax (chainStrip, 8) - 8;
    const int captionHeight = juce::jmin (frame, 16);
    chainLabel.setBounds (24, yTop + 4, juce::jmax (w - 48, 0), captionHeight);
    chainArea = { 14, yTop + 4 + captionHeight, iw, frame - captionHeight };

    // Top row: three columns, each knob centred in its own.
    const int knobY = 14 + title + half (topRow - 124);
    // For iw = 932 a column is 310; the third takes the remainder, 312, so no pixels are lost to
    // rounding.
    const int column = juce::jmax (iw / 3, 1);
    const int first = juce::jmin (iw, column);
    // The view's setSize() in the constructor lays out before the knobs exist.
    if (inputKnob != nullptr)
        inputKnob->setBounds (14 + half (first - 80), knobY, 80, 124);

    int nextX = 14 + first;
    int remaining = iw - first;

    // Without a ZUNK knob nextX and remaining stay as they are, and the output knob is centred
    // over the two columns left.
    if (auto* zunk = macroKnobs[zr::mapping::kZunk].get())
    {
        const int second = juce::jmin (iw - first, column);
        zunk->setBounds (nextX + half (second - 96), knobY, 96, 124);
        nextX += second;
        remaining = iw - first - second;
    }

    if (outputKnob != nullptr)
        outputKnob->setBounds (nextX + half (remaining - 80), knobY, 80, 124);

    // Shifter knobs side by side inside the frame.
    const int chainInner = juce::jmax (chainArea.getWidth() - 20, 0);
    const int chainHeight = juce::jmax (chainArea.getHeight() - 4, 0);
    // Integer halves keep the knobs equally wide; an odd chainInner leaves one spare pixel at the
    // right.
    const int halfWidth = juce::jmax (chainInner / 2, 1);
    const int leftWidth = juce::jmin (chainInner, halfWidth);

    if (auto* shift = macroKnobs[zr::mapping::kShift].get())
        shift->setBounds (chainArea.getX() + 10, chainArea.getY() + 2, leftWidth, chainHeight);

    if (auto* crossover = macroKnobs[zr::mapping::kShiftXFreq].get())
        crossover->setBounds (chainArea.getX() + 10 + leftWidth, chainArea.getY() + 2, halfWidth, chainHeight);

    // Rack row: five equal cells.
    const int rackCaption = juce::jmin (belowChain, 16);
    rackLabel.setBounds (16, yBottom, juce::jmax (w - 32, 0), rackCaption);

    // Whole-pixel cells: iw = 932 gives 186 each, with 2 pixels left over at the right.
    const int cell = juce::jmax (iw / 5, 1);
    // A negative offset is allowed here: with bottom = 94 and a caption of 16, rowY = 292 + 16 + 3
    // + half (78 - 104) = 298, which moves the knobs up by 13 rather than shrinking them.
    const int cellX = 17 + half (juce::jmax (iw / 5, 6) - 74);
    const int rowY = yBottom + rackCaption + 3 + half (juce::jmax (bottom - rackCaption, 6) - 104);

    // Relies on the five rack macros having consecutive indices from kDry onward; reordering them
    // in the macro table changes which knob lands in which cell.
    for (int k = 0; k < 5; ++k)
        if (auto* knob = macroKnobs[(std::size_t) (zr::mapping::kDry + (std::size_t) k)].get())
            knob->setBounds (cellX + k * cell, rowY, 68, 98);
}
