#pragma once

#include "shared/settings/StageSettings.h"
#include "shared/simd/VectorMaths.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/DuplicatedBiquad.h"

#include <array>
#include <cstdint>
#include <vector>

namespace zr::dsp
{
// Model of one multiband dynamics device of the rack (the two OTT passes and
// the three MBC devices). The graph hands it the mapping's voicing of its
// device through apply, which designs five tone filters, two gains, the
// upward-compression depth and the on/off state from it; process runs that
// model over a block. Two real three-band processors can replace the model
// chain; only the tuning in the settings chooses them (MultibandBandSplit.cpp).
class MultibandDynamicsStage
{
public:
    using Kind = settings::DynamicsKind;

    // One first-order all-pass section: previous input and previous output.
    struct AllpassState
    {
        float x1 = 0.0f;
        float y1 = 0.0f;
    };

    using Filter = DuplicatedBiquad;

    // Crossovers of the modelled devices (Hz).
    static constexpr float kOttLowCrossoverHz = 88.281815f;
    static constexpr float kOttHighCrossoverHz = 2499.9995f;
    static constexpr float kMbcLowCrossoverHz = 98.34363f;
    static constexpr float kMbcHighCrossoverHz = 1661.195f;

    // Which device the stage models until the first apply names one.
    explicit MultibandDynamicsStage (Kind deviceKind = Kind::Ott) noexcept { model.kind = deviceKind; }

    void prepare (const juce::dsp::ProcessSpec& spec);
    // Takes a device's voicing and designs its tone chain, gains and upward
    // depth.
    void apply (const settings::DynamicsSettings& s);
    void process (juce::AudioBuffer<float>& buffer);

    // The model delay its settings ask for: part of the rack's latency.
    int latencySamples() const noexcept { return modelDelay(); }
    const settings::DynamicsSettings& settings() const noexcept { return current; }

    // Clears every audio-carrying state (filters, compressor, envelopes,
    // all-pass sections, delay lines) without allocating.
    void reset() noexcept;

    // Runs `order` (0..4) first-order all-pass sections at each crossover,
    // which gives the phase response of the device's band split without
    // splitting. Frequencies outside the stable range are pulled into it.
    void applyCrossoverPhase (juce::AudioBuffer<float>& buffer, float lowHz, float highHz, int order);
    // The all-pass coefficients of applyCrossoverPhase, low crossover first;
    // returns the section count (2 * order, 0 for none). Remembers the last
    // design (designCrossover does the work).
    int crossoverCoefficients (float lowHz, float highHz, int order, std::array<float, 8>& c);
    int designCrossover (float lowHz, float highHz, int order, std::array<float, 8>& c) const;
    // The all-passes on channels firstChannel.. (0 or 2); allpassState sized.
    void runCrossoverPhase (juce::AudioBuffer<float>& buffer, const std::array<float, 8>& c, int sections,
                            int firstChannel);
    // Delays every channel by the tuning's model delay (3 when unset, 0..8).
    void applyModelDelay (juce::AudioBuffer<float>& buffer);

    // The model delay in samples that applyModelDelay would apply now.
    int modelDelay() const noexcept;

    // What apply derived from the settings, for tests and the trace.
    struct Design
    {
        Kind kind = Kind::Ott;
        float wet = 1.0f;
        bool modelActive = false;
        int ottBandModel = 0;      // 0 = model chain, 1..4 = OTT band-split model
        int mbcBandModel = 0;      // 0 = model chain, 1..2 = MBC band-split model
        int mbcBandPhaseOrder = 0; // all-pass order after the MBC band-split model
        bool upwardEnabled = false;
        float upwardAmountDb = 0.0f;
        float upwardReference = 0.38f;
    };
    const Design& design() const noexcept { return model; }

    // The model chain's tone filters and gains as apply designed them.
    enum class Tone
    {
        lowShelf,
        midPeak,
        highShelf,
        presencePeak,
        postLowShelf
    };
    const Filter& toneFilter (Tone tone) const noexcept;
    float modelGainLinear() const noexcept { return modelGain.getGainLinear(); }
    float postGainLinear() const noexcept { return postGain.getGainLinear(); }

private:
    settings::DynamicsSettings current;

    Design model;
    std::vector<float> upwardEnvelope;

    // Per-block results kept while their inputs stay the same (bit for bit).
    struct UpwardTimes
    {
        bool valid = false;
        float attackMs = 0.0f, releaseMs = 0.0f;
        double rate = 0.0, attack = 0.0, release = 0.0;
    } upwardTimes;

    struct CrossoverMemo
    {
        bool valid = false;
        float lowHz = 0.0f, highHz = 0.0f;
        int order = 0, sections = 0;
        double rate = 0.0;
        std::array<float, 8> c {};
    } crossoverMemo;

    // Scratch for the filters a pipeline takes over (kept here so a block
    // does not initialise it afresh).
    Filter::StereoRun pipelineRun;
    std::vector<std::array<float, 2>> crossoverState;
    std::vector<std::array<float, 3>> bandEnvelope;
    std::vector<std::array<AllpassState, 8>> allpassState; // 0..3 low crossover, 4..7 high
    std::vector<std::array<float, 8>> modelDelayLine;
    juce::dsp::Compressor<float> compressor;
    juce::dsp::Gain<float> modelGain;
    Filter lowShelf, midPeak, highShelf, presencePeak, postLowShelf;
    juce::dsp::Gain<float> postGain;
    juce::AudioBuffer<float> dryCopy;
    double sampleRate = 48000.0;

    // The model of the voicing in place.
    void deriveModel();

    // The upward compressor's curve and gain: vector maths, or the C library
    // per sample when exact maths is asked for.
    shared::simd::PowRun powRun = &shared::simd::powRun;
    shared::simd::MathsRun decibelsToGainRun = &shared::simd::decibelsToGainRun;
    // The pipelined pair loop (vector maths on AVX-512 only).
    bool wideUpward = false;

    void assignResetDesigns();
    void processPlainPath (juce::AudioBuffer<float>& buffer);
    void processModelChain (juce::AudioBuffer<float>& buffer);
    // `shelf`, when given, is the post shelf for the first two channels,
    // run inside the upward loop (see there); the caller finishes it.
    void processUpward (juce::AudioBuffer<float>& buffer, shared::simd::StereoBiquadStepper* shelf);
    void processOttBandSplit (juce::AudioBuffer<float>& buffer);
    void processMbcBandSplit (juce::AudioBuffer<float>& buffer);
    void growBandState (int numChannels);
};
} // namespace zr::dsp
