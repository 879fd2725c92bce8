/*
 * Builds the rack's chain and sends its operations through one list of steps. forEachStep hands a
 * visitor the step, its stage and a gate; preparing, applying settings, resetting and summing
 * latency ignore the gate, and only the block pass tests it. Settings flow from macros and tuning
 * through the mapping into applySettings, which splits them among the stages. The shifter joins
 * the chain only once prepare has created it.
 */
#include "dsp/ZRZunkRackGraph.h"

#include "dsp/StageContract.h"
#include "shared/simd/VectorOps.h"

#include <algorithm>
#include <cstring>
#include <cmath>

namespace zr::dsp
{
ZRZunkRackGraph::ZRZunkRackGraph (const settings::Tuning& initialTuning)
{
    // No shifter exists yet, so this mapping and the latency sum leave it out; its latency is a
    // constant 0, so the total is unaffected.
    mapWithTuning (initialTuning);
    latency = chainLatency();
}

ZRZunkRackGraph::~ZRZunkRackGraph() = default;

bool ZRZunkRackGraph::shifterGate() const noexcept
{
    return shifter != nullptr && shifter->engaged();
}

template <ZRZunkRackGraph::Step step, typename Visit, typename Gate>
void ZRZunkRackGraph::visitStep (Visit& visit, Gate&& gate)
{
    // For the shifter step this dereferences the pointer, so forEachStep tests it for null before
    // calling.
    auto& stage = stageOf<step> (*this);
    using Settings = std::decay_t<decltype (settingsFor<step> (std::declval<const mapping::RackSettings&>()))>;
    static_assert (isRackStage<std::decay_t<decltype (stage)>, Settings>,
                   "every stage of the chain keeps the stage contract for the settings the mapping hands it");

    visit (std::integral_constant<Step, step> {}, stage, gate);
}

template <typename Visit>
void ZRZunkRackGraph::forEachStep (Visit&& visit)
{
    const auto always = [] (int, int) { return true; };

    visitStep<Step::dynamics0> (visit, always);
    visitStep<Step::reverb> (visit, [this] (int n, int) { return reverbGate (n); });
    visitStep<Step::dynamics1> (visit, always);
    visitStep<Step::wideNestedChain> (visit, always);
    visitStep<Step::dynamics2> (visit, always);
    visitStep<Step::dynamics3> (visit, always);
    visitStep<Step::dynamics4> (visit, always);
    visitStep<Step::zunkColour> (visit, [this] (int, int) { return zunkChainGate(); });
    if (shifter != nullptr)
        visitStep<Step::shifter> (visit, [this] (int, int) { return shifterGate(); });
    visitStep<Step::eqA> (visit, [this] (int, int) { return eqAGate(); });
    visitStep<Step::overdrive> (visit, [this] (int, int) { return overdriveGate(); });
    visitStep<Step::eqB> (visit, [this] (int, int) { return eqBGate(); });
    visitStep<Step::saturator> (visit, always);
    visitStep<Step::utility> (visit, always);
    visitStep<Step::parallelClipper> (visit, [this] (int, int) { return buzzGate(); });
    visitStep<Step::limiter> (visit, [] (int n, int channels) { return n > 0 && channels > 0; });
    visitStep<Step::disperser> (visit, [this] (int n, int) { return disperser.isPrepared() && n > 0; });
}

void ZRZunkRackGraph::prepare (const juce::dsp::ProcessSpec& spec)
{
    // Passes a copy because mapWithTuning assigns to tuning while still holding the reference it
    // was given.
    prepare (spec, settings::Tuning (tuning));
}

void ZRZunkRackGraph::prepare (const juce::dsp::ProcessSpec& spec, const settings::Tuning& newTuning)
{
    mappingInPlace = false;

    if (shifter == nullptr)
        shifter = std::make_unique<VorazFeedbackShifterStage>();

    mapWithTuning (newTuning);
    forEachStep ([&] (Step, auto& stage, auto&&) { stage.prepare (spec); });

    latency = chainLatency();

    // Overwrites the value the mapping above just stored, so rawDry() gives 0.25 until settings
    // are next applied.
    dryMacro = 0.25f;
}

int ZRZunkRackGraph::chainLatency()
{
    // With 300 samples of stage latency, an alignment of -100 gives 200; one of -1000 is first
    // limited to -512, which makes the sum -212 and the result 0.
    int stageLatency = 0;
    forEachStep ([&] (Step, auto& stage, auto&&) { stageLatency += stage.latencySamples(); });

    // The dry path's alignment may be moved by hand either way; the chain
    // never asks the dry path to run ahead of it.
    return std::max (0, stageLatency + std::clamp (tuning.dryAlignSamples, -512, 8192));
}

void ZRZunkRackGraph::mapWithTuning (const settings::Tuning& newTuning)
{
    tuning = newTuning;
    tuningEnvironment.reset();
    applySettings (mapping::mapMacros (mappedMacros, tuning));
}

void ZRZunkRackGraph::applySettings (const mapping::RackSettings& s)
{
    mappingInPlace = false;
    dryMacro = s.rawDry;

    // Each stage designs itself from its own settings alone (each equaliser
    // once, from its final settings), so the chain's order serves here too.
    forEachStep ([&] (auto step, auto& stage, auto&&) { stage.apply (settingsFor<decltype (step)::value> (s)); });
}

void ZRZunkRackGraph::resetState() noexcept
{
    mappingInPlace = false;
    // Gates are ignored here, so a stage that is switched off now is reset too, rather than
    // resuming later with old audio.
    forEachStep ([] (Step, auto& stage, auto&&) { stage.reset(); });
}

void ZRZunkRackGraph::processBlockStageMask (juce::AudioBuffer<float>& buffer, std::uint32_t, std::int32_t)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    forEachStep ([&] (Step, auto& stage, auto&& gate) {
        // Tested just before the step would run; a closed gate leaves the buffer as the step
        // before wrote it.
        if (gate (n, channels))
            stage.process (buffer);
    });
}
} // namespace zr::dsp
