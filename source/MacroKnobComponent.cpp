/*
 * Builds a captioned rotary knob and draws its face with shapes sized from the space the slider
 * gets. The constructor stores the colours on the slider and drawRotarySlider reads them back, so
 * recolouring a knob needs no change to the drawing. The angles come from the class constants in
 * both places.
 */
#include "MacroKnobComponent.h"

#include <cmath>

MacroKnobComponent::MacroKnobComponent (const juce::String& name)
{
    label.setText (name, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (label);

    slider.setLookAndFeel (&lookAndFeel);
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, true, 64, 14);
    slider.setPopupDisplayEnabled (true, false, nullptr, 2000);

    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xe0ffffff));
    slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);

    slider.setRotaryParameters (kStartAngle, kEndAngle, true);
    // The parameter attachment replaces this range with the parameter's own.
    slider.setRange (0.0, 1.0, 0.0001);

    slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xff3d6b3d));
    slider.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0x59ffffff));
    slider.setColour (juce::Slider::thumbColourId, juce::Colour (0xebffffff));
    addAndMakeVisible (slider);
}

MacroKnobComponent::~MacroKnobComponent()
{
    // The look-and-feel member dies before the slider; the slider must not
    // keep pointing at it.
    slider.setLookAndFeel (nullptr);
}

void MacroKnobComponent::resized()
{
    // The caption takes up to 16 pixels and the slider the rest: an 80 by 124 component gives the
    // slider 78 by 108.
    const int captionHeight = juce::jmin (getHeight(), 16);
    label.setBounds (0, 0, getWidth(), captionHeight);
    slider.setBounds (1, captionHeight, juce::jmax (getWidth() - 2, 0), getHeight() - captionHeight);
}

void MacroKnobComponent::LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                        float pos, float, float, juce::Slider& s)
{
    // Taking off 6 pixels leaves a margin of 3 on each side. An area of 78 by 94 gives bw = 72, bh
    // = 88, r = 36 and rr = 31.68.
    const float bw = (float) juce::jmax (width - 6, 0);
    const float bh = (float) juce::jmax (height - 6, 0);
    const float r = 0.5f * juce::jmin (bw, bh);

    // Too small to read: leave the space to the value box.
    if (r < 6.0f)
        return;

    const float cx = (float) x + 3.0f + 0.5f * bw;
    const float cy = (float) y + 3.0f + 0.5f * bh;
    const float rr = 0.88f * r;

    g.setColour (s.findColour (juce::Slider::rotarySliderOutlineColourId));
    g.drawEllipse (cx - rr, cy - rr, 2.0f * rr, 2.0f * rr, 1.25f);

    // Angles run clockwise from twelve o'clock: pos = 0.5 gives 3.77 + 2.51 = 6.28, a full turn,
    // so the pointer stands straight up.
    const float a = kStartAngle + pos * kSweep;

    juce::Path arc;
    arc.addCentredArc (cx, cy, 0.92f * rr, 0.92f * rr, 0.0f, kStartAngle, a, true);
    // The cast selects the 8-bit overload of withAlpha; 0xd9 is 217 of 255, about 0.85.
    g.setColour (s.findColour (juce::Slider::rotarySliderFillColourId).withAlpha ((juce::uint8) 0xd9));
    g.strokePath (arc, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    const float sinA = std::sin (a), cosA = std::cos (a);
    const auto thumb = s.findColour (juce::Slider::thumbColourId);
    g.setColour (thumb);
    // With zero at the top, x follows the sine and y the negated cosine, because y grows downward.
    g.drawLine (cx + 0.22f * rr * sinA, cy - 0.22f * rr * cosA, cx + 0.78f * rr * sinA, cy - 0.78f * rr * cosA, 1.75f);

    g.fillEllipse (cx - 2.0f, cy - 2.0f, 4.0f, 4.0f);
}
