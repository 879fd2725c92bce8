#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class ZRZunkRackAudioProcessor;

// The plug-in window.
class ZRZunkRackAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit ZRZunkRackAudioProcessorEditor (ZRZunkRackAudioProcessor&);
    ~ZRZunkRackAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    ZRZunkRackAudioProcessor& processorRef;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZRZunkRackAudioProcessorEditor)
};
