#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A caption over a rotary knob with a read-only value box under it: the one
// control of the editor.
class MacroKnobComponent : public juce::Component
{
public:
    // Draws the knob itself; the value box and the popup stay LookAndFeel_V4's.
    class LookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                               float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    };

    // The sweep runs clockwise from lower left (1.2 pi) to lower right (2.8 pi).
    static constexpr float kStartAngle = 3.7699115f;
    static constexpr float kEndAngle = 8.796459f;
    static constexpr float kSweep = 5.0265474f;

    explicit MacroKnobComponent (const juce::String& name);
    ~MacroKnobComponent() override;

    void resized() override;

    juce::Label label;
    juce::Slider slider;

private:
    LookAndFeel lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MacroKnobComponent)
};
