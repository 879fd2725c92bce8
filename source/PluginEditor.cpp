#include "PluginEditor.h"

#include "JuceCompat.h"
#include "PluginProcessor.h"

ZRZunkRackAudioProcessorEditor::ZRZunkRackAudioProcessorEditor (ZRZunkRackAudioProcessor& p)
    : AudioProcessorEditor (&p), processorRef (p)
{
    setSize (960, 400);
}

ZRZunkRackAudioProcessorEditor::~ZRZunkRackAudioProcessorEditor() = default;

void ZRZunkRackAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff141414));
    g.setColour (juce::Colours::white);
    g.setFont (zr::compat::plainFont (20.0f));
    g.drawFittedText ("ZUNK VST", juce::Rectangle<int> (0, 0, getWidth(), juce::jmin (getHeight(), 32)),
                      juce::Justification::centred, 1);
}

void ZRZunkRackAudioProcessorEditor::resized() {}
