#include "dsp/ZRZunkRackGraph.h"

#include "shared/env/TuningReader.h"
#include "shared/simd/VectorOps.h"

#include <algorithm>
#include <cstring>
#include <cmath>

namespace zr::dsp
{
ZRZunkRackGraph::ZRZunkRackGraph()
{
    mapWithTuning (env::readTuning());
    latency = chainLatency();
}

ZRZunkRackGraph::~ZRZunkRackGraph() = default;

bool ZRZunkRackGraph::shifterGate() const noexcept
{
    return shifter != nullptr && shifter->engaged();
}

template <typename Visit>
void ZRZunkRackGraph::forEachStep (Visit&& visit)
{
    const auto always = [] (int, int) { return true; };

    visit (Step::dynamics0, dynamics0, always);
    visit (Step::reverb, reverb, [this] (int n, int) { return reverbGate (n); });
    visit (Step::dynamics1, dynamics1, always);
    visit (Step::wideNestedChain, wideNestedChain, always);
    visit (Step::dynamics2, dynamics2, always);
    visit (Step::dynamics3, dynamics3, always);
    visit (Step::dynamics4, dynamics4, always);
    visit (Step::zunkColour, zunkColour, [this] (int, int) { return zunkChainGate(); });
    if (shifter != nullptr)
        visit (Step::shifter, *shifter, [this] (int, int) { return shifterGate(); });
    visit (Step::eqA, eqA, [this] (int, int) { return eqAGate(); });
    visit (Step::overdrive, overdrive, [this] (int, int) { return overdriveGate(); });
    visit (Step::eqB, eqB, [this] (int, int) { return eqBGate(); });
    visit (Step::saturator, saturator, always);
    visit (Step::utility, utility, always);
    visit (Step::parallelClipper, parallelClipper, [this] (int, int) { return buzzGate(); });
    visit (Step::limiter, limiter, [] (int n, int channels) { return n > 0 && channels > 0; });
    visit (Step::disperser, disperser, [this] (int n, int) { return disperser.isPrepared() && n > 0; });
}

void ZRZunkRackGraph::prepare (const juce::dsp::ProcessSpec& spec)
{
    prepare (spec, env::readTuning());
}

void ZRZunkRackGraph::prepare (const juce::dsp::ProcessSpec& spec, const settings::Tuning& newTuning)
{
    mappingInPlace = false;
    sampleRate = spec.sampleRate;

    if (shifter == nullptr)
        shifter = std::make_unique<VorazFeedbackShifterStage>();

    mapWithTuning (newTuning);
    forEachStep ([&] (Step, auto& stage, auto&&) { stage.prepare (spec); });

    convolutionEnabled = false;
    latency = chainLatency();

    rawDry = 0.25f;
}

int ZRZunkRackGraph::chainLatency()
{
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

void ZRZunkRackGraph::resetState() noexcept
{
    mappingInPlace = false;
    forEachStep ([] (Step, auto& stage, auto&&) { stage.reset(); });
}

void ZRZunkRackGraph::processBlockStageMask (juce::AudioBuffer<float>& buffer, std::uint32_t, std::int32_t)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    // The convolution slot stays closed: the rack defines no impulse response.
    juce::ignoreUnused (convolutionEnabled);

    forEachStep ([&] (Step, auto& stage, auto&& gate) {
        if (gate (n, channels))
            stage.process (buffer);
    });
}
} // namespace zr::dsp
