#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#if ZUNK_CLAP
 #include <clap-juce-extensions/clap-juce-extensions.h>
#endif

#include <atomic>
#include <cmath>

// A macro's host parameter. In a CLAP host it also takes the host's
// monophonic modulation: an offset on top of the automated value, set on the
// audio thread, which the processor adds before it limits and smooths the
// macro. It never changes the parameter's own value (the one the host
// automates, shows and saves), and without modulation the macro is the
// parameter's value itself.
class MacroParameter : public juce::AudioParameterFloat
#if ZUNK_CLAP
    , public clap_juce_extensions::clap_juce_parameter_capabilities
#endif
{
public:
    using juce::AudioParameterFloat::AudioParameterFloat;

    // The value the macro follows: the parameter's value plus the host's
    // modulation, not yet limited to 0..1.
    float getModulatedValue() const noexcept
    {
        // AudioParameterFloat keeps its override of getValue private.
        const float value = static_cast<const juce::AudioProcessorParameter&> (*this).getValue();
        const float offset = modulation.load (std::memory_order_relaxed);
        return offset == 0.0f ? value : value + offset;
    }

    // What getModulatedValue depends on, for telling cheaply whether it would
    // give what it gave before: the parameter's plain value and the offset.
    float plainValue() const noexcept { return get(); }
    float modulationOffset() const noexcept { return modulation.load (std::memory_order_relaxed); }

#if ZUNK_CLAP
    bool supportsMonophonicModulation() override { return true; }

    void applyMonophonicModulation (double amount) override
    {
        // A host's NaN or infinity modulates nothing.
        modulation.store (std::isfinite (amount) ? (float) amount : 0.0f, std::memory_order_relaxed);
    }
#endif

private:
    std::atomic<float> modulation { 0.0f };
};
