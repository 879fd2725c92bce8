/*
 * Keeps a slider and a parameter equal by listening to both. A slider move is normalised and sent
 * to the host; a parameter move is written back to the slider under a flag that stops it from
 * being sent again. Moves from other threads wait in an atomic flag until refresh() runs.
 */
#include "KnobAttachment.h"

#include <utility>

namespace
{
// The slider's range follows the parameter's own, so that positions, snapping
// and skew are the parameter's.
juce::NormalisableRange<double> sliderRangeFor (const juce::RangedAudioParameter& parameter)
{
    auto range = parameter.getNormalisableRange();

    // JUCE hands these functions the range's ends on each call, so each lambda owns a mutable copy
    // of the parameter's range and sets the ends before converting in float.
    auto from0To1 = [range] (double start, double end, double normalised) mutable
    {
        range.start = (float) start;
        range.end = (float) end;
        return (double) range.convertFrom0to1 ((float) normalised);
    };
    auto to0To1 = [range] (double start, double end, double value) mutable
    {
        range.start = (float) start;
        range.end = (float) end;
        return (double) range.convertTo0to1 ((float) value);
    };
    auto snap = [range] (double start, double end, double value) mutable
    {
        range.start = (float) start;
        range.end = (float) end;
        return (double) range.snapToLegalValue ((float) value);
    };

    juce::NormalisableRange<double> result { (double) range.start, (double) range.end, std::move (from0To1),
                                             std::move (to0To1), std::move (snap) };
    result.interval = range.interval;
    result.skew = range.skew;
    result.symmetricSkew = range.symmetricSkew;
    return result;
}

bool onMessageThread()
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager != nullptr && messageManager->isThisTheMessageThread();
}
} // namespace

KnobAttachment::KnobAttachment (juce::RangedAudioParameter& p, juce::Slider& s) : parameter (p), slider (s)
{
    // Both text functions capture the parameter and stay on the slider after this attachment is
    // destroyed, so the parameter must outlive their last use.
    slider.valueFromTextFunction = [&p] (const juce::String& text)
    { return (double) p.convertFrom0to1 (p.getValueForText (text)); };
    slider.textFromValueFunction = [&p] (double value) { return p.getText (p.convertTo0to1 ((float) value), 0); };
    slider.setDoubleClickReturnValue (true, p.convertFrom0to1 (p.getDefaultValue()));
    slider.setNormalisableRange (sliderRangeFor (p));

    showParameterValue();
    slider.addListener (this);
    parameter.addListener (this);
}

KnobAttachment::~KnobAttachment()
{
    parameter.removeListener (this);
    slider.removeListener (this);
}

void KnobAttachment::refresh()
{
    // Clearing the flag before reading the value means a move that lands in between raises it
    // again for the next call. Several moves collapse into one update.
    if (movedElsewhere.exchange (false))
        showParameterValue();
}

void KnobAttachment::parameterValueChanged (int, float)
{
    if (onMessageThread())
        showParameterValue();
    else
        movedElsewhere = true;
}

void KnobAttachment::showParameterValue()
{
    // The notification has to be synchronous: an asynchronous one would arrive after the flag is
    // restored and go back to the host as a user move. The slider's onValueChange still runs.
    const juce::ScopedValueSetter<bool> ignore (ignoreSliderCallbacks, true);
    slider.setValue (parameter.convertFrom0to1 (parameter.getValue()), juce::sendNotificationSync);
}

void KnobAttachment::sliderValueChanged (juce::Slider*)
{
    if (ignoreSliderCallbacks)
        return;

    const auto normalised = parameter.convertTo0to1 ((float) slider.getValue());

    if (parameter.getValue() != normalised)
        parameter.setValueNotifyingHost (normalised);
}

void KnobAttachment::sliderDragStarted (juce::Slider*) { parameter.beginChangeGesture(); }

void KnobAttachment::sliderDragEnded (juce::Slider*) { parameter.endChangeGesture(); }
