#pragma once

#include "MacroParameter.h"
#include "MacroSmoother.h"
#include "PresetManager.h"
#include "dsp/DryPath.h"
#include "dsp/ZRZunkRackGraph.h"
#include "mapping/MacroSpecs.h"
#include "shared/dsp/DelayLine.h"
#include "shared/env/EnvVars.h"
#include "shared/settings/Tuning.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

// The host-facing processor of ZUNK VST: gains, macro smoothing, the rack
// graph and the latency-aligned dry path.
class ZRZunkRackAudioProcessor : public juce::AudioProcessor
{
public:
    ZRZunkRackAudioProcessor();
    ~ZRZunkRackAudioProcessor() override;

    //==============================================================================
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    // Bypassed audio is delayed by the reported latency, so that a host's delay
    // compensation keeps it in time and switching bypass does not jump.
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;
    using AudioProcessor::processBlockBypassed;

    //==============================================================================
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return "ZUNK VST"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    // The reverb's longest ring to -90 dB plus the latency, so that a host
    // that stops processing on silent input, or ends a bounce at the end of
    // the material, keeps the whole tail.
    double getTailLengthSeconds() const override;

    //==============================================================================
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    //==============================================================================
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Sets the ten host parameters to the rack's defaults, notifying the host.
    void applyAdgRackDefaults();

    //==============================================================================
    juce::AudioProcessorValueTreeState& getParameters() noexcept { return parameters; }
    const zr::mapping::MacroState& getMacroState() const noexcept { return macroState; }
    zr::dsp::ZRZunkRackGraph& getGraph() noexcept { return graph; }
    zr::dsp::DryPath& getDryPath() noexcept { return dryPath; }
    // The user's presets, the A/B slots and the window's zoom (message thread).
    PresetManager& getPresetManager() noexcept { return presets; }

    // Blocks whose output came out non-finite and were replaced by silence
    // (with the chain's states cleared) since construction. Any count for
    // sane input points at a stage that overflows or divides by zero.
    int getNonFiniteBlockCount() const noexcept { return nonFiniteBlocks.load (std::memory_order_relaxed); }

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // A macro's value as shown to the user, and the position a typed text
    // asks for. Both read the tuning from the environment on the calling
    // thread, as they are asked, and share none with the audio thread.
    static juce::String macroValueText (std::size_t index, float position);
    static float macroPositionForText (std::size_t index, const juce::String& typed, float current);

private:
    // Sets every macro (state and smoother) to its parameter's value, or its
    // default when it has none, with no ramp in progress.
    void snapMacros();

    // A macro parameter's value as the mapping may see it: within 0..1, and
    // the macro's default in place of a NaN.
    static float sanitisedMacro (float value, std::size_t index) noexcept;

    // Makes the current parameter values reach the graph without a ramp. From
    // the message thread while audio runs, the audio thread does the work at
    // the start of its next block; otherwise it happens here and now.
    void snapMacrosAndMap();

    // Hands the macro state to the graph with the tuning of the environment
    // as this thread sees it: the tuning in place when the block's snapshot
    // is the one it was read in, read again otherwise (or when no snapshot
    // tells).
    void mapMacros();

    void claimGraph() noexcept;
    void releaseGraph() noexcept;

    // One pass of the block step (smoothing, mapping, chain, dry path) over at
    // most preparedBlockSize samples.
    void processPiece (juce::AudioBuffer<float>& buffer);

    // The last value a factor was worked out for, and the factor: a block
    // whose parameter holds the same bits takes the same factor again
    // without another pow.
    struct GainMemo
    {
        std::uint32_t bits = 0;
        float factor = 1.0f;
        bool valid = false;
    };

    float readGainFactor (const std::atomic<float>* db, GainMemo& memo) noexcept;
    // zr::dsp::dryWeight of the graph's dry macro, worked out again only when
    // the macro's bits change.
    float currentDryWeight() noexcept;
    void clearSurplusOutputs (juce::AudioBuffer<float>& buffer) const noexcept;

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;
    zr::mapping::MacroState macroState;
    std::array<zr::MacroSmoother, zr::mapping::kNumMacros> macroSmoothers;
    // The tuning the graph runs with: read from the environment at
    // construction, at each preparation and in a block whose environment
    // differs from the one it was read in. Only the thread that maps the
    // macros touches it (under the graph's claim from the message thread).
    zr::settings::Tuning tuning;
    std::optional<std::uint64_t> tuningEnvironment;
    zr::dsp::ZRZunkRackGraph graph;
    zr::dsp::DryPath dryPath;
    // The environment as the current block step sees it (audio thread only).
    zr::env::BlockSnapshot environmentSnapshot;

    struct ParameterReferences
    {
        explicit ParameterReferences (juce::AudioProcessorValueTreeState& state);

        // Null for the macros the host does not see.
        std::array<MacroParameter*, zr::mapping::kNumMacros> macros {};
        std::atomic<float>* inputGainDb = nullptr;
        std::atomic<float>* outputGainDb = nullptr;
    };

    ParameterReferences parameterRefs;
    PresetManager presets;

    // The longest block the chain's buffers hold; what prepareToPlay was told,
    // or kFallbackBlockSize when that was 0 or less.
    static constexpr int kFallbackBlockSize = 512;
    int preparedBlockSize = kFallbackBlockSize;

    // Per-channel delay of the bypassed signal (the reported latency long).
    std::vector<shared::dsp::DelayLine> bypassDelayLines;

    // Hand-over between the message thread and the audio thread.
    std::atomic<bool> snapPending { false };
    std::atomic<bool> audioPrepared { false };
    std::atomic_flag graphClaim = ATOMIC_FLAG_INIT;

    std::atomic<int> nonFiniteBlocks { 0 };

    // Audio thread only.
    GainMemo inputGainMemo, outputGainMemo, dryWeightMemo;

    // The plain value and offset each macro's smoother was last given its
    // target for. With both unchanged the target is the same, and giving it
    // again changes nothing; a snap forgets them. Kept with the smoothers:
    // by the block step, and by a snap where the smoothers are snapped.
    struct MacroReading
    {
        std::uint32_t valueBits = 0, offsetBits = 0;
        bool valid = false;
    };
    std::array<MacroReading, zr::mapping::kNumMacros> macroReadings {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZRZunkRackAudioProcessor)
};
