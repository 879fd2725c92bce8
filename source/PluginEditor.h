#pragma once

#include "KnobAttachment.h"
#include "MacroKnobComponent.h"
#include "PresetBar.h"
#include "mapping/MacroSpecs.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <vector>

class ZRZunkRackAudioProcessor;

// The plug-in window: title with the preset row, A/B and the zoom, Input /
// ZUNK / Output, the framed "In ZUNK chain" group with the shifter knobs, and
// the "Rack" row with the other macros. It is laid out once at 960 × 400 and
// scaled as a whole, so it looks the same at every size; the scale factor of
// the editor itself stays the host's, for its display scale.
class ZRZunkRackAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit ZRZunkRackAudioProcessorEditor (ZRZunkRackAudioProcessor&);
    ~ZRZunkRackAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The layout's zoom (1 = 960 × 400).
    double getZoom() const noexcept { return zoom; }
    // The user's choice: resizes the window and keeps the zoom with the
    // instance.
    void setZoom (double newZoom);
    // Makes the current zoom the one new windows open at.
    juce::Result saveZoomAsDefault();

    // How often the layout has painted since the window opened.
    int getPaintCount() const noexcept { return paintCount; }
    PresetBar& getPresetBar() noexcept { return presetBar; }
    juce::Component& getRackView() noexcept { return rackView; }

    // Fades the chain group with the ZUNK macro: the shifter only does much
    // while ZUNK drives the chain.
    void updateZunkChainVisuals();

    // Read access for the window's own checks.
    MacroKnobComponent* getInputKnob() const noexcept { return inputKnob.get(); }
    MacroKnobComponent* getOutputKnob() const noexcept { return outputKnob.get(); }
    MacroKnobComponent* getMacroKnob (std::size_t index) const noexcept
    {
        return index < macroKnobs.size() ? macroKnobs[index].get() : nullptr;
    }
    const juce::Label& getChainLabel() const noexcept { return chainLabel; }
    const juce::Label& getRackLabel() const noexcept { return rackLabel; }
    juce::Rectangle<int> getChainArea() const noexcept { return chainArea; }
    float getChainFade() const noexcept { return chainFade; }
    float getZunkRing() const noexcept { return zunkRing; }

    // The colours paint() uses for the chain frame and the ring around ZUNK.
    juce::Colour getChainFrameColour() const;
    juce::Colour getZunkRingColour() const;

private:
    // The 960 × 400 layout, scaled by the editor.
    class RackView : public juce::Component
    {
    public:
        explicit RackView (ZRZunkRackAudioProcessorEditor& e) : editor (e) {}
        void paint (juce::Graphics& g) override { editor.paintRack (g); }
        void resized() override { editor.layoutRack(); }

    private:
        ZRZunkRackAudioProcessorEditor& editor;
    };

    // The sizes a host or the user may give the window: the width within
    // 720..1920, the height following it at 12 : 5.
    class SizeRule : public juce::ComponentBoundsConstrainer
    {
    public:
        SizeRule();
        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous, const juce::Rectangle<int>& limits,
                          bool stretchingTop, bool stretchingLeft, bool stretchingBottom, bool stretchingRight) override;
    };

    void paintRack (juce::Graphics&);
    void layoutRack();

    // Shows the host's moves that arrived on the audio thread, and what
    // changed in the presets.
    void timerCallback() override;

    void wireKnobDisplayFormatters();
    void wireInteractiveCallbacks();

    ZRZunkRackAudioProcessor& processorRef;

    SizeRule sizeRule;
    double zoom = 1.0;
    bool zoomKnown = false;
    int paintCount = 0;
    RackView rackView { *this };
    PresetBar presetBar;

    std::unique_ptr<MacroKnobComponent> inputKnob;
    std::unique_ptr<MacroKnobComponent> outputKnob;
    std::array<std::unique_ptr<MacroKnobComponent>, zr::mapping::kNumMacros> macroKnobs;

    juce::Label chainLabel;
    juce::Label rackLabel;

    juce::Rectangle<int> chainArea;
    float chainFade = 1.0f;
    float zunkRing = 0.0f;

    // Last, so that every attachment goes before the slider it drives.
    std::vector<std::unique_ptr<KnobAttachment>> attachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZRZunkRackAudioProcessorEditor)
};
