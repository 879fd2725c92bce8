#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// Ties a knob's slider to a host parameter, both ways: the slider moves the
// parameter as one gesture per drag, and the parameter, moved by the host,
// moves the slider.
//
// A host that plays automation moves parameters on its audio thread, inside
// the process call. JUCE's own slider attachment answers such a move by
// posting a message, which takes the message queue's lock and can grow the
// queue, on the audio thread. This one only raises a flag there; the editor's
// timer calls refresh() on the message thread to bring the slider up to date.
// A move made on the message thread (the user, a host's controller) shows at
// once.
class KnobAttachment : private juce::AudioProcessorParameter::Listener, private juce::Slider::Listener
{
public:
    KnobAttachment (juce::RangedAudioParameter& parameter, juce::Slider& slider);
    ~KnobAttachment() override;

    KnobAttachment (const KnobAttachment&) = delete;
    KnobAttachment& operator= (const KnobAttachment&) = delete;

    // Message thread: shows a move the audio thread made since the last call.
    void refresh();

private:
    void parameterValueChanged (int, float) override;
    void parameterGestureChanged (int, bool) override {}

    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    void showParameterValue();

    juce::RangedAudioParameter& parameter;
    juce::Slider& slider;
    std::atomic<bool> movedElsewhere { false };
    bool ignoreSliderCallbacks = false;
};
