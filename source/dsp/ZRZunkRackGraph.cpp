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

// Channel 0 keeps its state in slot 0; every other channel shares slot 1.
inline std::size_t slotFor (int channel) noexcept { return channel == 0 ? 0u : 1u; }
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
    return shifter != nullptr && std::abs (shifter->shiftHz) >= 0.5f;
}

void ZRZunkRackGraph::prepare (const juce::dsp::ProcessSpec& spec)
{
    mappingInPlace = false;
    dynamics0.prepare (spec);
    reverb.setSampleRate (spec.sampleRate);
    hybridDry = 1.0f;

    dynamics1.prepare (spec);
    dynamics2.prepare (spec);
    dynamics3.prepare (spec);
    dynamics4.prepare (spec);

    sampleRate = spec.sampleRate;
    const float fs = (float) sampleRate;
    zunkChainHighCoeff = std::exp (-5654.8667f / fs); // e^(-2π·900/fs)
    zunkChainLowCoeff = std::exp (-1130.9734f / fs);  // e^(-2π·180/fs)
    zunkChainHighState = {};
    zunkChainLowState = {};

    wideNestedChain.prepare (spec);

    buzzParallelCoeff = std::exp (-7539.8228f / fs); // e^(-2π·1200/fs)
    buzzParallelState = {};
    tanhRun = shared::simd::tanhRunFor (shared::simd::exactMathsRequested());
    expRun = shared::simd::expRunFor (shared::simd::exactMathsRequested());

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
    shifter->prepare (spec.sampleRate, (int) spec.maximumBlockSize, (int) spec.numChannels);

    limiter.prepare (spec);

    convolutionEnabled = false;

    const int channels = (int) spec.numChannels;
    const int maxBlock = (int) spec.maximumBlockSize;

    // The reverb block works on a copy of the whole block; keeping the copy's
    // storage from here keeps the block path free of allocations.
    reverbScratch.setSize (channels, maxBlock, false, false, true);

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

    zunkChainHighState = {};
    zunkChainLowState = {};
    wideNestedChain.reset();
    buzzParallelState = {};

    eqA.reset();
    overdrive.reset();
    eqB.reset();
    saturator.reset();
    disperser.reset();
    utility.reset();

    if (shifter != nullptr)
        shifter->reset();

    limiter.reset();

    reverbScratch.clear();
}

void ZRZunkRackGraph::processBlockStageMask (juce::AudioBuffer<float>& buffer, std::uint32_t, std::int32_t)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    dynamics0.process (buffer);

    if (reverbGate (n))
        processReverbBlock (buffer);

    dynamics1.process (buffer);
    wideNestedChain.process (buffer);
    dynamics2.process (buffer);
    dynamics3.process (buffer);
    dynamics4.process (buffer);

    if (zunkChainGate())
        processZunkChainColour (buffer);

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
        processBuzzParallelClipper (buffer);

    // The convolution slot stays closed: the rack defines no impulse response.
    juce::ignoreUnused (convolutionEnabled);

    if (n > 0 && channels > 0)
        limiter.process (buffer);

    if (disperser.isPrepared() && n > 0)
        disperser.process (buffer);
}

void ZRZunkRackGraph::processReverbBlock (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    // Grows only for a block larger than prepared (an allocation the host's
    // contract rules out in practice).
    reverbScratch.makeCopyOf (buffer, true);

    // One mono filter bank for all channels: the second channel continues
    // from the state the first one left.
    for (int ch = 0; ch < channels; ++ch)
        reverb.processMono (reverbScratch.getWritePointer (ch), n);

    for (int ch = 0; ch < channels; ++ch)
    {
        shared::simd::bufferScale (buffer.getWritePointer (ch), hybridDry, (std::size_t) n);
        juce::FloatVectorOperations::add (buffer.getWritePointer (ch), reverbScratch.getReadPointer (ch), n);
    }
}

void ZRZunkRackGraph::processZunkChainColour (juce::AudioBuffer<float>& buffer) noexcept
{
    const float a = zunkChainAmount;
    const float b = zunkChainHalfAmount;
    const float hc = zunkChainHighCoeff;
    const float lc = zunkChainLowCoeff;
    const int n = buffer.getNumSamples();
    constexpr std::size_t runLength = shared::simd::kMathsRunLength;

    // Two colour curves in series, each fed by its own one-pole. The second
    // one-pole hears the first curve's output, so each curve is one pass over
    // the run: the serial filter and tanh arguments, tanh, then the blend.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const auto slot = slotFor (ch);
        float h = zunkChainHighState[slot];
        float l = zunkChainLowState[slot];
        float* data = buffer.getWritePointer (ch);

        for (int start = 0; start < n; start += (int) runLength)
        {
            const auto count = std::min ((std::size_t) (n - start), runLength);
            float* d = data + start;
            float t[runLength];

            if (a > 1.0e-5f)
            {
                for (std::size_t i = 0; i < count; ++i)
                {
                    h = (1.0f - hc) * d[i] + hc * h;
                    t[i] = 1.35f * (d[i] - h);
                }

                tanhRun (t, t, count);

                for (std::size_t i = 0; i < count; ++i)
                {
                    const float x = d[i];
                    d[i] = x * (1.0f - a) + a * (x + 0.34f * t[i]);
                }
            }

            if (b > 1.0e-5f)
            {
                for (std::size_t i = 0; i < count; ++i)
                {
                    l = (1.0f - lc) * d[i] + lc * l;
                    t[i] = 1.18f * l;
                }

                tanhRun (t, t, count);

                for (std::size_t i = 0; i < count; ++i)
                {
                    const float x = d[i];
                    d[i] = x * (1.0f - b) + b * (x + 0.26f * t[i]);
                }
            }
        }

        zunkChainHighState[slot] = h;
        zunkChainLowState[slot] = l;
    }
}

void ZRZunkRackGraph::processBuzzParallelClipper (juce::AudioBuffer<float>& buffer) noexcept
{
    const float w = buzzParallelWet;
    const float c = buzzParallelCoeff;
    const int n = buffer.getNumSamples();
    constexpr std::size_t runLength = shared::simd::kMathsRunLength;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const auto slot = slotFor (ch);
        float s = buzzParallelState[slot];
        float* data = buffer.getWritePointer (ch);

        for (int start = 0; start < n; start += (int) runLength)
        {
            const auto count = std::min ((std::size_t) (n - start), runLength);
            float* d = data + start;
            float t[runLength];

            for (std::size_t i = 0; i < count; ++i)
            {
                const float r = 2.65f * d[i];
                s = (1.0f - c) * r + c * s; // the unclamped drive feeds the low-pass
                t[i] = 1.8f * (r - s);
            }

            tanhRun (t, t, count);

            // The knee's e^-|k| for the whole run, then its sign. The clamp
            // is std::clamp's min (max (v, lo), hi) written on values, which
            // lets the compiler run these two loops four lanes at a time.
            const auto toBits = [] (float v) noexcept
            {
                std::uint32_t b;
                std::memcpy (&b, &v, sizeof (b));
                return b;
            };
            const auto fromBits = [] (std::uint32_t b) noexcept
            {
                float v;
                std::memcpy (&v, &b, sizeof (v));
                return v;
            };
            const auto clampUnit = [] (float v) noexcept
            {
                const float m = v < -1.0f ? -1.0f : v;
                return 1.0f < m ? 1.0f : m;
            };
            float decay[runLength];
            for (std::size_t i = 0; i < count; ++i)
            {
                const float k = clampUnit (2.65f * d[i]);
                decay[i] = k >= 0.0f ? -k : k;
            }
            expRun (decay, decay, count);

            for (std::size_t i = 0; i < count; ++i)
            {
                const float x = d[i];
                const float r = 2.65f * x;
                const float k = clampUnit (r);
                // e = k >= 0 ? rising : falling, picked by bits so that both
                // sides are plain arithmetic the vectoriser can keep.
                const float rising = 1.0f - decay[i], falling = decay[i] - 1.0f;
                const std::uint32_t pick = k >= 0.0f ? ~0u : 0u;
                const float e = fromBits ((toBits (rising) & pick) | (toBits (falling) & ~pick));
                d[i] = x * (1.0f - w) + w * 0.88f * (e + 0.42f * t[i]);
            }
        }

        buzzParallelState[slot] = s;
    }
}
} // namespace zr::dsp
