#pragma once

// source/dsp/: the rack's audio. The stages (ZRZunkRackStages.h) each hold
// their filters and state, take their settings through one apply call and
// design their own filters from them; they include only shared/. The graph
// (this file) owns the stages, runs them in order, turns macros into settings
// through mapping/ and records each pass for the trace through debug/.
// Dependencies point one way: processor -> graph -> stages, mapping, debug
// -> shared; the mapping writes debug's snapshot record, and nothing in
// mapping/ or debug/ includes dsp/.

#include "debug/MappedSnapshot.h"
#include "dsp/ZRZunkRackStages.h"
#include "debug/ParityTrace.h"
#include "mapping/MacroMapping.h"
#include "mapping/MacroSpecs.h"
#include "shared/dsp/MonoFreeverb.h"
#include "shared/settings/Tuning.h"
#include "shared/simd/VectorMaths.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace zr::dsp
{
// The rack: owns every stage and runs them over each block in a fixed order.
class ZRZunkRackGraph
{
public:
    ZRZunkRackGraph();
    ~ZRZunkRackGraph();

    ZRZunkRackGraph (const ZRZunkRackGraph&) = delete;
    ZRZunkRackGraph& operator= (const ZRZunkRackGraph&) = delete;

    // Prepares every stage with the tuning read from the environment now, or
    // with the one given, and sums the chain's latency.
    void prepare (const juce::dsp::ProcessSpec& spec);
    void prepare (const juce::dsp::ProcessSpec& spec, const settings::Tuning& tuning);

    // Turns the twelve macro positions into the settings of every stage: runs
    // the mapping, hands each stage its settings, fills the snapshot and hands
    // it to the trace. The tuning is the environment's: read again when a
    // block's environment differs from the one it was read in (or without a
    // block snapshot to tell).
    void applyMacros (const mapping::MacroState& macros);
    // The same with the tuning given, which stays in place until the
    // environment is read again.
    void applyMacros (const mapping::MacroState& macros, const settings::Tuning& tuning);

    // Runs the whole chain in place. The mask and reserved arguments are
    // accepted for callers' diagnostics; every stage runs subject to its gate.
    void processBlockStageMask (juce::AudioBuffer<float>& buffer, std::uint32_t stageMask = 0, std::int32_t reserved = 0);

    // Clears everything that carries audio from one block to the next (stage
    // filters and envelopes, the colour and clipper states, the reverb) and
    // keeps every setting. Allocates
    // nothing: the processor calls it on the audio thread when a block came
    // out non-finite, so that a NaN swallowed by a recursive state does not
    // keep coming back.
    void resetState() noexcept;

    // The chain's latency as its stages report it at construction and at each
    // preparation, moved by the tuning's dry alignment and never below 0: the
    // delay the dry path around it must give the input to stay aligned.
    int latencySamples() const noexcept { return latency; }

    // Gates of the chain's switchable steps. They read settings only, never
    // audio; each is tested when its step is reached.
    bool reverbGate (int numSamples) const noexcept { return reverb.engaged (numSamples); }
    bool zunkChainGate() const noexcept { return zunkColour.engaged(); }
    bool shifterGate() const noexcept;
    bool eqAGate() const noexcept { return eqA.settings().engaged; }
    bool overdriveGate() const noexcept { return overdrive.settings().engaged; }
    bool eqBGate() const noexcept { return eqB.settings().engaged; }
    bool buzzGate() const noexcept { return parallelClipper.engaged(); }

    // The steps of the chain in the order a block runs through them. The
    // order is written once, in forEachStep (ZRZunkRackGraph.cpp), which
    // preparation, reset, the latency and the block step all go through.
    enum class Step
    {
        dynamics0,
        reverb,
        dynamics1,
        wideNestedChain,
        dynamics2,
        dynamics3,
        dynamics4,
        zunkColour,
        shifter,
        eqA,
        overdrive,
        eqB,
        saturator,
        utility,
        parallelClipper,
        limiter,
        disperser
    };

    //==============================================================================
    using DynamicsKind = MultibandDynamicsStage::Kind;
    MultibandDynamicsStage dynamics0 { DynamicsKind::Ott };
    HybridReverbStage reverb;
    MultibandDynamicsStage dynamics1 { DynamicsKind::OttPass2 };
    MultibandDynamicsStage dynamics2 { DynamicsKind::Mbc }, dynamics3 { DynamicsKind::Mbc }, dynamics4 { DynamicsKind::Mbc };
    double sampleRate = 44100.0;

    ZunkColourStage zunkColour;
    WideNestedChainStubStage wideNestedChain;
    ParallelClipperStage parallelClipper;

    Eq8Stage eqA;
    OverdriveStage overdrive;
    Eq8Stage eqB;
    SaturatorStage saturator;
    DisperserStage disperser;
    UtilityStage utility;
    std::unique_ptr<VorazFeedbackShifterStage> shifter;
    LimiterStage limiter;

    // The rack never loads an impulse response into its convolution slot, so
    // the slot is only a gate that stays closed (and no convolution engine,
    // with its background thread, is built).
    bool convolutionEnabled = false;

    float rawDry = 0.25f;
    float rawWide = 0.0f;
    float rawDispers = 0.0f;
    float rawZunk = 0.0f;

    // Settings of the last mapping pass, for the parity trace.
    debug::MappedSnapshot snapshot;

    // Where the mapping passes' trace lines go (the parity trace unless a
    // caller hands over another sink; not while blocks run).
    void setTraceSink (debug::TraceSink& sink) noexcept { traceSink = &sink; }

private:
    // Calls visit (step, stage, gate) for every stage in chain order; gate
    // (numSamples, numChannels) says whether the stage runs over a block. The
    // shifter is left out until the first preparation has made it.
    template <typename Visit>
    void forEachStep (Visit&& visit);

    // The sum of the stages' latencies and the dry alignment, never below 0.
    int chainLatency();

    // Maps the macros of the last pass with this tuning, so every stage holds
    // it before it is prepared and its latency summed.
    void mapWithTuning (const settings::Tuning& newTuning);

    void mapPass (const mapping::MacroState& m, std::optional<std::uint64_t> environment);

    // Steps of the mapping pass, in the order applyMacros runs them
    // (ZRZunkRackGraphMacros.cpp).
    void traceMacrosIn (const mapping::MacroState& m);
    void applySettings (const mapping::RackSettings& s);
    void traceMappedSnapshot();

    debug::TraceSink* traceSink = &debug::ParityTrace::sink();

    // Preallocated so the per-block trace lines are formatted without allocating.
    debug::TraceText traceText;
    // The last "mapped_snapshot" text and the values it shows: a pass whose
    // values are bit for bit the same sends the same text without formatting
    // its 28 numbers again.
    debug::TraceText snapshotText;
    std::array<float, debug::MappedSnapshot::numFields> snapshotTextValues {};
    bool snapshotTextValid = false;

    // What the settings in place were mapped from; a pass with the same
    // macros (bit for bit) and environment maps nothing again. Preparation
    // and reset clear mappingInPlace.
    mapping::MacroState mappedMacros;
    std::uint64_t mappedEnvironment = 0;
    bool mappingInPlace = false;

    // The tuning is one value, read from the environment at construction, at
    // each preparation and in a mapping pass whose environment differs from
    // the one it was read in (or cannot be told apart: no block snapshot).
    settings::Tuning tuning;
    std::optional<std::uint64_t> tuningEnvironment;

    int latency = 0;
};
} // namespace zr::dsp
