#pragma once

#include "KnobAttachment.h"
#include "MacroKnobComponent.h"
#include "mapping/MacroSpecs.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <vector>

class ZRZunkRackAudioProcessor;

// The plug-in window: title, Input / ZUNK / Output, the framed "In ZUNK chain"
// group with the shifter knobs, and the "Rack" row with the other macros.
class ZRZunkRackAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit ZRZunkRackAudioProcessorEditor (ZRZunkRackAudioProcessor&);
    ~ZRZunkRackAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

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
    // Shows the host's moves that arrived on the audio thread.
    void timerCallback() override;

    void wireKnobDisplayFormatters();
    void wireInteractiveCallbacks();

    ZRZunkRackAudioProcessor& processorRef;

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
