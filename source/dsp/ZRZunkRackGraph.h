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
    // Maps the default macros with this tuning, so that the latency the
    // stages report before the first preparation is already the tuned one.
    explicit ZRZunkRackGraph (const settings::Tuning& tuning = {});
    ~ZRZunkRackGraph();

    ZRZunkRackGraph (const ZRZunkRackGraph&) = delete;
    ZRZunkRackGraph& operator= (const ZRZunkRackGraph&) = delete;

    // Prepares every stage with the tuning given (or the one in place) and
    // sums the chain's latency. The graph never reads the environment: the
    // processor reads the tuning and hands it over.
    void prepare (const juce::dsp::ProcessSpec& spec);
    void prepare (const juce::dsp::ProcessSpec& spec, const settings::Tuning& tuning);

    // Turns the twelve macro positions into the settings of every stage: runs
    // the mapping, hands each stage its settings, fills the snapshot and hands
    // it to the trace. Without a tuning, the one in place is used.
    void applyMacros (const mapping::MacroState& macros);
    // The same with the tuning given, which stays in place until the next one.
    // The environment is the fingerprint of the block snapshot the tuning was
    // read under (nullopt when there was none): a pass with the same macros
    // (bit for bit) and the same fingerprint as the last maps nothing again,
    // so the caller hands a freshly read tuning whenever the fingerprint
    // differs or is missing.
    void applyMacros (const mapping::MacroState& macros, const settings::Tuning& tuning,
                      std::optional<std::uint64_t> environment = std::nullopt);

    // Hands each stage its part of a mapping pass's settings, as applyMacros
    // does after mapping; for settings made or changed by hand (an idle chain,
    // a stage pushed to an extreme). A later pass maps its macros afresh.
    void applySettings (const mapping::RackSettings& settings);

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

    // The DRY macro of the last mapping pass as it came in (unclamped), for
    // the processor's dry weight.
    float rawDry() const noexcept { return dryMacro; }

    // Settings of the last mapping pass, for the parity trace and tests.
    const debug::MappedSnapshot& snapshot() const noexcept { return mappedSnapshot; }
    // Marks the snapshot as reported, so the next pass prints it only when
    // the trace asks for it again (a new run starts with nothing pending).
    void clearSnapshotPending() noexcept { mappedSnapshot.dirty = false; }

    // The steps of the chain in the order a block runs through them. The
    // order is written once, in forEachStep (ZRZunkRackGraph.cpp), which
    // preparation, the settings, reset, the latency and the block step all go
    // through.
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

    // Read access to one step's stage, like juce::dsp::ProcessorChain::get.
    // The shifter is made by the first preparation: its step gives a pointer,
    // null until then.
    template <Step step>
    decltype (auto) stage() const noexcept
    {
        if constexpr (step == Step::shifter)
            return static_cast<const VorazFeedbackShifterStage*> (shifter.get());
        else
            return stageOf<step> (*this);
    }

    // Gates of the chain's switchable steps. They read settings only, never
    // audio; each is tested when its step is reached.
    bool reverbGate (int numSamples) const noexcept { return reverb.engaged (numSamples); }
    bool zunkChainGate() const noexcept { return zunkColour.engaged(); }
    bool shifterGate() const noexcept;
    bool eqAGate() const noexcept { return eqA.settings().engaged; }
    bool overdriveGate() const noexcept { return overdrive.settings().engaged; }
    bool eqBGate() const noexcept { return eqB.settings().engaged; }
    bool buzzGate() const noexcept { return parallelClipper.engaged(); }

    // Where the mapping passes' trace lines go (the parity trace unless a
    // caller hands over another sink; not while blocks run).
    void setTraceSink (debug::TraceSink& sink) noexcept { traceSink = &sink; }

private:
    //==============================================================================
    using DynamicsKind = MultibandDynamicsStage::Kind;
    MultibandDynamicsStage dynamics0 { DynamicsKind::Ott };
    HybridReverbStage reverb;
    MultibandDynamicsStage dynamics1 { DynamicsKind::OttPass2 };
    MultibandDynamicsStage dynamics2 { DynamicsKind::Mbc }, dynamics3 { DynamicsKind::Mbc }, dynamics4 { DynamicsKind::Mbc };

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

    float dryMacro = 0.25f;

    debug::MappedSnapshot mappedSnapshot;

    // The stage of a step, const or not as the graph is (the shifter's only
    // once it exists).
    template <Step step, typename Graph>
    static auto& stageOf (Graph& g) noexcept
    {
        if constexpr (step == Step::dynamics0) return g.dynamics0;
        else if constexpr (step == Step::reverb) return g.reverb;
        else if constexpr (step == Step::dynamics1) return g.dynamics1;
        else if constexpr (step == Step::wideNestedChain) return g.wideNestedChain;
        else if constexpr (step == Step::dynamics2) return g.dynamics2;
        else if constexpr (step == Step::dynamics3) return g.dynamics3;
        else if constexpr (step == Step::dynamics4) return g.dynamics4;
        else if constexpr (step == Step::zunkColour) return g.zunkColour;
        else if constexpr (step == Step::shifter) return *g.shifter;
        else if constexpr (step == Step::eqA) return g.eqA;
        else if constexpr (step == Step::overdrive) return g.overdrive;
        else if constexpr (step == Step::eqB) return g.eqB;
        else if constexpr (step == Step::saturator) return g.saturator;
        else if constexpr (step == Step::utility) return g.utility;
        else if constexpr (step == Step::parallelClipper) return g.parallelClipper;
        else if constexpr (step == Step::limiter) return g.limiter;
        else
        {
            static_assert (step == Step::disperser);
            return g.disperser;
        }
    }

    // The part of a mapping pass's settings that a step's stage takes. The
    // three multiband compressors share one.
    template <Step step>
    static const auto& settingsFor (const mapping::RackSettings& s) noexcept
    {
        if constexpr (step == Step::dynamics0) return s.ott;
        else if constexpr (step == Step::reverb) return s.reverb;
        else if constexpr (step == Step::dynamics1) return s.ottPass2;
        else if constexpr (step == Step::wideNestedChain) return s.width;
        else if constexpr (step == Step::dynamics2 || step == Step::dynamics3 || step == Step::dynamics4) return s.mbc;
        else if constexpr (step == Step::zunkColour) return s.zunkChain;
        else if constexpr (step == Step::shifter) return s.shifter;
        else if constexpr (step == Step::eqA) return s.eqA;
        else if constexpr (step == Step::overdrive) return s.overdrive;
        else if constexpr (step == Step::eqB) return s.eqB;
        else if constexpr (step == Step::saturator) return s.saturator;
        else if constexpr (step == Step::utility) return s.utility;
        else if constexpr (step == Step::parallelClipper) return s.parallelClipper;
        else if constexpr (step == Step::limiter) return s.limiter;
        else
        {
            static_assert (step == Step::disperser);
            return s.disperser;
        }
    }

    // Calls visit (step, stage, gate) for every stage in chain order; step is
    // a std::integral_constant<Step, ...>, so the visit can pick the step's
    // settings at compile time; gate (numSamples, numChannels) says whether
    // the stage runs over a block. The shifter is left out until the first
    // preparation has made it.
    template <typename Visit>
    void forEachStep (Visit&& visit);

    // One step of forEachStep: every stage the graph visits keeps the stage
    // contract for the settings the mapping hands it.
    template <Step step, typename Visit, typename Gate>
    void visitStep (Visit& visit, Gate&& gate);

    // The sum of the stages' latencies and the dry alignment, never below 0.
    int chainLatency();

    // Maps the macros of the last pass with this tuning, so every stage holds
    // it before it is prepared and its latency summed.
    void mapWithTuning (const settings::Tuning& newTuning);

    void mapPass (const mapping::MacroState& m, std::optional<std::uint64_t> environment);

    // Steps of the mapping pass around applySettings, in the order applyMacros
    // runs them (ZRZunkRackGraphMacros.cpp).
    void traceMacrosIn (const mapping::MacroState& m);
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

    // The tuning in place: the one given at construction, at the last
    // preparation or with the last mapping pass that came with one; taken
    // over again only when that pass's environment differs from the one it
    // came in (or cannot be told apart).
    settings::Tuning tuning;
    std::optional<std::uint64_t> tuningEnvironment;

    int latency = 0;
};
} // namespace zr::dsp
