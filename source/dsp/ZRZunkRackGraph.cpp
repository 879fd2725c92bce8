#include "dsp/ZRZunkRackGraph.h"

#include "shared/dsp/RackCurves.h"
#include "shared/env/EnvVars.h"
#include "shared/simd/VectorOps.h"

#include <algorithm>
#include <cstring>
#include <cmath>

namespace zr::dsp
{
namespace
{
// Band tables of the two equalisers (Hz and dB, bands 1 to 8).
constexpr std::array<float, 8> kEqAFrequencies { 30.0f, 55.3045f, 131.9208f, 433.2374f, 1194.2001f, 3094.6685f, 8800.6582f, 18000.0f };
constexpr std::array<float, 8> kEqAGains { 0.0f, 1.1516f, -4.3388f, 0.0f, 0.0f, -1.8595f, 0.0f, 0.0f };
constexpr std::array<float, 8> kEqBFrequencies { 30.0f, 43.3164f, 143.4116f, 433.2374f, 1194.2001f, 3197.0151f, 8800.6582f, 18000.0f };
constexpr std::array<float, 8> kEqBGains { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -0.85f, 0.0f, 0.0f };
} // namespace

int dryDelayFromEnvironment (int limiterOutputDelay) noexcept
{
    // Five multiband stages, each delaying by the same model delay.
    const int m = 5 * MultibandDynamicsStage::modelDelayFromEnvironment();
    const int a = env::clampedInteger ("ZR_ZUNK_DRY_ALIGN_SAMPLES", 0, -512, 8192);
    return std::max (0, m + a + limiterOutputDelay);
}

ZRZunkRackGraph::ZRZunkRackGraph() = default;

ZRZunkRackGraph::~ZRZunkRackGraph() = default;

bool ZRZunkRackGraph::wideEngaged (float value) noexcept
{
    return shared::dsp::wideEngaged (value);
}

bool ZRZunkRackGraph::shifterGate() const noexcept
{
    return shifter != nullptr && shifter->engaged();
}

void ZRZunkRackGraph::prepare (const juce::dsp::ProcessSpec& spec)
{
    mappingInPlace = false;
    dynamics0.prepare (spec);
    reverb.prepare (spec);

    dynamics1.prepare (spec);
    dynamics2.prepare (spec);
    dynamics3.prepare (spec);
    dynamics4.prepare (spec);

    sampleRate = spec.sampleRate;
    zunkColour.prepare (spec);

    wideNestedChain.prepare (spec);

    parallelClipper.prepare (spec);

    eqA.prepare (spec);
    overdrive.prepare (spec);
    eqB.prepare (spec);
    saturator.prepare (spec);
    disperser.prepare (spec);
    disperser.rebuildDispersModel();
    disperser.updatePostEq();
    utility.prepare (spec);

    if (shifter == nullptr)
        shifter = std::make_unique<VorazFeedbackShifterStage>();
    shifter->prepare (spec);

    limiter.prepare (spec);

    convolutionEnabled = false;

    latency = dryDelayFromEnvironment (limiter.outputDelaySamples);

    std::copy (kEqAFrequencies.begin(), kEqAFrequencies.end(), eqA.bandFreqHz.begin());
    std::copy (kEqAGains.begin(), kEqAGains.end(), eqA.bandGainDb.begin());
    std::copy (kEqBFrequencies.begin(), kEqBFrequencies.end(), eqB.bandFreqHz.begin());
    std::copy (kEqBGains.begin(), kEqBGains.end(), eqB.bandGainDb.begin());

    rawDry = 0.25f;
}

void ZRZunkRackGraph::resetState() noexcept
{
    mappingInPlace = false;
    dynamics0.reset();
    reverb.reset();
    dynamics1.reset();
    dynamics2.reset();
    dynamics3.reset();
    dynamics4.reset();

    zunkColour.reset();
    wideNestedChain.reset();
    parallelClipper.reset();

    eqA.reset();
    overdrive.reset();
    eqB.reset();
    saturator.reset();
    disperser.reset();
    utility.reset();

    if (shifter != nullptr)
        shifter->reset();

    limiter.reset();

}

void ZRZunkRackGraph::processBlockStageMask (juce::AudioBuffer<float>& buffer, std::uint32_t, std::int32_t)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    dynamics0.process (buffer);

    if (reverbGate (n))
        reverb.process (buffer);

    dynamics1.process (buffer);
    wideNestedChain.process (buffer);
    dynamics2.process (buffer);
    dynamics3.process (buffer);
    dynamics4.process (buffer);

    if (zunkChainGate())
        zunkColour.process (buffer);

    if (shifterGate())
        shifter->process (buffer);

    if (eqAGate())
        eqA.process (buffer);

    if (overdriveGate())
        overdrive.process (buffer);

    if (eqBGate())
        eqB.process (buffer);

    saturator.process (buffer);
    utility.process (buffer);

    if (buzzGate())
        parallelClipper.process (buffer);

    // The convolution slot stays closed: the rack defines no impulse response.
    juce::ignoreUnused (convolutionEnabled);

    if (n > 0 && channels > 0)
        limiter.process (buffer);

    if (disperser.isPrepared() && n > 0)
        disperser.process (buffer);
}
} // namespace zr::dsp
