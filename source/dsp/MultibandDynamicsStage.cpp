// The multiband dynamics devices are not split into bands by default: each is
// modelled by the phase of its crossovers, four tone filters, a gain, an
// upward compressor (the OTT passes), a last shelf and gain, and the few
// samples of delay the device adds.

#include "dsp/MultibandDynamicsStage.h"
#include "shared/dsp/Decibels.h"
#include "shared/dsp/TanFloat.h"
#include "shared/settings/SettingsGuards.h"

#include "shared/simd/AllpassCascade.h"
#include "shared/simd/UpwardFollower.h"
#include "shared/simd/VectorOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace zr::dsp
{
namespace
{
using ArrayCoeffs = juce::dsp::IIR::ArrayCoefficients<float>;

constexpr float kPi = 3.1415927f;

inline float clampf (float v, float lo, float hi) noexcept { return v < lo ? lo : (v > hi ? hi : v); }

// A new design goes into the filter's shared coefficient object, so the
// filter states survive and nothing is allocated on the audio thread.
inline void assign (MultibandDynamicsStage::Filter& filter, const std::array<float, 6>& design) noexcept
{
    *filter.state = design;
}

// The sections of one channel, in the order a sample runs through them:
// `order` at the low crossover, then `order` at the high one.
struct CrossoverCascade
{
    std::array<shared::simd::AllpassSectionState, 8> state {};

    void load (const std::array<MultibandDynamicsStage::AllpassState, 8>& from, int order) noexcept
    {
        for (int s = 0; s < order; ++s)
        {
            state[(std::size_t) s] = { from[(std::size_t) s].x1, from[(std::size_t) s].y1 };
            state[(std::size_t) (order + s)] = { from[(std::size_t) (4 + s)].x1, from[(std::size_t) (4 + s)].y1 };
        }
    }

    void store (std::array<MultibandDynamicsStage::AllpassState, 8>& to, int order) const noexcept
    {
        for (int s = 0; s < order; ++s)
        {
            to[(std::size_t) s] = { state[(std::size_t) s].x1, state[(std::size_t) s].y1 };
            to[(std::size_t) (4 + s)] = { state[(std::size_t) (order + s)].x1, state[(std::size_t) (order + s)].y1 };
        }
    }
};

// The makers are only valid up to half the sample rate; beyond it a peak's
// poles leave the unit circle (the 13 kHz presence peak at 22.05 kHz, say).
// Such a design frequency is held just below half the rate.
inline float designHz (float hz, double rate) noexcept
{
    const auto limit = (float) (0.49 * rate);
    return hz < limit ? hz : limit;
}

template <typename Vector>
void growTo (Vector& v, int numChannels)
{
    if (v.size() < (std::size_t) numChannels)
        v.assign ((std::size_t) numChannels, typename Vector::value_type {});
}

void processFilter (MultibandDynamicsStage::Filter& filter, juce::dsp::AudioBlock<float>& block) noexcept
{
    filter.process (juce::dsp::ProcessContextReplacing<float> (block));
}

void processGain (juce::dsp::Gain<float>& gain, juce::dsp::AudioBlock<float>& block) noexcept
{
    // A unity gain is left out; the ramp never runs because no ramp time is set.
    if (gain.isSmoothing())
    {
        gain.process (juce::dsp::ProcessContextReplacing<float> (block));
        return;
    }

    // A settled gain multiplies every sample by its target, as Gain::process
    // would, without first writing out a ramp of equal values.
    const float g = gain.getGainLinear();
    if (g != 1.0f)
        for (std::size_t ch = 0; ch < block.getNumChannels(); ++ch)
            shared::simd::bufferScale (block.getChannelPointer (ch), g, block.getNumSamples());
}

// Gains in dB that the tuning may add before or after the second OTT pass;
// tiny values are treated as none.
void applyTrimDb (juce::AudioBuffer<float>& buffer, float db) noexcept
{
    if (std::abs (db) > 0.0001f)
        buffer.applyGain (shared::dsp::decibelsToGain (db));
}
} // namespace

const MultibandDynamicsStage::Filter& MultibandDynamicsStage::toneFilter (Tone tone) const noexcept
{
    switch (tone)
    {
        case Tone::lowShelf: return lowShelf;
        case Tone::midPeak: return midPeak;
        case Tone::highShelf: return highShelf;
        case Tone::presencePeak: return presencePeak;
        case Tone::postLowShelf: break;
    }
    return postLowShelf;
}

void MultibandDynamicsStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;

    const bool exactMaths = current.exactMaths;
    powRun = shared::simd::powRunFor (exactMaths);
    decibelsToGainRun = shared::simd::decibelsToGainRunFor (exactMaths);
    wideUpward = ! exactMaths && shared::simd::upwardPairWideAvailable();

    compressor.prepare (spec);
    compressor.setThreshold (-24.0f);
    compressor.setRatio (2.5f);
    compressor.setAttack (25.0f);
    compressor.setRelease (100.0f);

    modelGain.prepare (spec);
    modelGain.setGainLinear (1.0f);

    for (auto* f : { &lowShelf, &midPeak, &highShelf, &presencePeak, &postLowShelf })
        f->prepare (spec);
    assignResetDesigns();

    postGain.prepare (spec);
    postGain.setGainLinear (1.0f);

    if (dryCopy.getNumChannels() != (int) spec.numChannels || dryCopy.getNumSamples() != (int) spec.maximumBlockSize)
        dryCopy.setSize ((int) spec.numChannels, (int) spec.maximumBlockSize);

    const auto channels = (std::size_t) spec.numChannels;
    upwardEnvelope.assign (channels, 0.0f);
    crossoverState.assign (channels, {});
    bandEnvelope.assign (channels, {});
    allpassState.assign (channels, {});
    modelDelayLine.assign (channels, {});
}

void MultibandDynamicsStage::reset() noexcept
{
    compressor.reset();
    for (auto* f : { &lowShelf, &midPeak, &highShelf, &presencePeak, &postLowShelf })
        f->reset();
    modelGain.reset();
    postGain.reset();

    std::fill (upwardEnvelope.begin(), upwardEnvelope.end(), 0.0f);
    std::fill (crossoverState.begin(), crossoverState.end(), std::array<float, 2> {});
    std::fill (bandEnvelope.begin(), bandEnvelope.end(), std::array<float, 3> {});
    std::fill (allpassState.begin(), allpassState.end(), std::array<AllpassState, 8> {});
    std::fill (modelDelayLine.begin(), modelDelayLine.end(), std::array<float, 8> {});
}

void MultibandDynamicsStage::assignResetDesigns()
{
    const double fs = sampleRate;
    assign (lowShelf, ArrayCoeffs::makeLowShelf (fs, designHz (180.0f, fs), 0.707f, 1.0f));
    assign (midPeak, ArrayCoeffs::makePeakFilter (fs, designHz (2800.0f, fs), 1.0f, 1.0f));
    assign (highShelf, ArrayCoeffs::makeHighShelf (fs, designHz (6000.0f, fs), 0.707f, 1.0f));
    assign (presencePeak, ArrayCoeffs::makePeakFilter (fs, designHz (7000.0f, fs), 8.0f, 1.0f));
    assign (postLowShelf, ArrayCoeffs::makeLowShelf (fs, designHz (220.0f, fs), 0.707f, 1.0f));
}

//==============================================================================
void MultibandDynamicsStage::apply (const settings::DynamicsSettings& settingsIn)
{
    // The tone chain's boosts and cuts, the model's levels and the upward
    // compression's depth, each within what a filter or a level can mean.
    using settings::guarded, settings::kMaxFilterDb, settings::kMaxLevelDb;
    const settings::DynamicsSettings d {};
    auto s = settingsIn;
    s.lowShelfDb = guarded (s.lowShelfDb, -kMaxFilterDb, kMaxFilterDb, d.lowShelfDb);
    s.midPeakDb = guarded (s.midPeakDb, -kMaxFilterDb, kMaxFilterDb, d.midPeakDb);
    s.highShelfDb = guarded (s.highShelfDb, -kMaxFilterDb, kMaxFilterDb, d.highShelfDb);
    s.presencePeakDb = guarded (s.presencePeakDb, -kMaxFilterDb, kMaxFilterDb, d.presencePeakDb);
    s.modelGainDb = guarded (s.modelGainDb, -kMaxLevelDb, kMaxLevelDb, d.modelGainDb);
    s.postShelfDb = guarded (s.postShelfDb, -kMaxFilterDb, kMaxFilterDb, d.postShelfDb);
    s.postGainDb = guarded (s.postGainDb, -kMaxLevelDb, kMaxLevelDb, d.postGainDb);
    s.upwardDb = guarded (s.upwardDb, -kMaxFilterDb, kMaxFilterDb, d.upwardDb);
    current = s;
    deriveModel();
}

void MultibandDynamicsStage::deriveModel()
{
    const auto& s = current;
    model.kind = s.kind;
    model.wet = s.active ? 1.0f : 0.0f;
    model.modelActive = s.active;
    model.ottBandModel = 0;
    model.mbcBandModel = 0;
    model.mbcBandPhaseOrder = 0;
    model.upwardEnabled = false;
    model.upwardAmountDb = 0.0f;

    const double fs = sampleRate;
    const auto gain = [] (float dB) { return shared::dsp::decibelsToGain (dB); };

    if (model.kind == Kind::Ott || model.kind == Kind::OttPass2)
    {
        model.ottBandModel = s.active ? std::clamp (s.tuning.ottPerBandModel, 0, 4) : 0;
        model.upwardEnabled = s.active && model.ottBandModel == 0;
        model.upwardAmountDb = s.upwardDb;

        assign (lowShelf, ArrayCoeffs::makeLowShelf (fs, designHz (180.0f, fs), 0.707f, gain (s.lowShelfDb)));
        assign (midPeak, ArrayCoeffs::makePeakFilter (fs, designHz (2600.0f, fs), 1.0f, gain (s.midPeakDb)));
        assign (highShelf, ArrayCoeffs::makeHighShelf (fs, designHz (6500.0f, fs), 0.707f, gain (s.highShelfDb)));
        assign (presencePeak, ArrayCoeffs::makePeakFilter (fs, designHz (13000.0f, fs), 8.0f, gain (s.presencePeakDb)));
    }
    else
    {
        if (s.active)
        {
            const auto v = s.tuning.mbcPerBandModel;
            if (v.has_value() && *v >= 0)
            {
                model.mbcBandModel = std::min (*v, 2);
                if (*v != 0)
                    model.mbcBandPhaseOrder = std::clamp (s.tuning.mbcPerBandPhaseOrder, 0, 4);
            }
        }

        assign (lowShelf, ArrayCoeffs::makeLowShelf (fs, designHz (180.0f, fs), 0.707f, gain (s.lowShelfDb)));
        assign (midPeak, ArrayCoeffs::makePeakFilter (fs, designHz (2800.0f, fs), 1.0f, gain (s.midPeakDb)));
        assign (highShelf, ArrayCoeffs::makeHighShelf (fs, designHz (2600.0f, fs), 0.707f, gain (s.highShelfDb)));
        assign (presencePeak, ArrayCoeffs::makePeakFilter (fs, designHz (7200.0f, fs), 9.0f, gain (s.presencePeakDb)));
    }

    modelGain.setGainLinear (gain (s.modelGainDb));
    assign (postLowShelf, ArrayCoeffs::makeLowShelf (fs, designHz (220.0f, fs), 0.707f, gain (s.postShelfDb)));
    postGain.setGainLinear (gain (s.postGainDb));
}

//==============================================================================
void MultibandDynamicsStage::process (juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumSamples() == 0 || model.wet < 0.0001f)
        return; // bypassed: untouched and no delay

    if (! model.modelActive)
    {
        processPlainPath (buffer);
        return;
    }

    if (model.kind != Kind::Mbc && model.ottBandModel >= 1)
    {
        processOttBandSplit (buffer);
    }
    else if (model.kind == Kind::Mbc && model.mbcBandModel >= 1)
    {
        processMbcBandSplit (buffer);
        if (model.mbcBandPhaseOrder > 0)
            applyCrossoverPhase (buffer, kMbcLowCrossoverHz, kMbcHighCrossoverHz, model.mbcBandPhaseOrder);
    }
    else
    {
        processModelChain (buffer);
    }

    applyModelDelay (buffer);
}

// Only runs before the first apply: a plain compressor.
void MultibandDynamicsStage::processPlainPath (juce::AudioBuffer<float>& buffer)
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    const bool dryFits = numChannels <= dryCopy.getNumChannels() && numSamples <= dryCopy.getNumSamples();

    if (dryFits)
        for (int ch = 0; ch < numChannels; ++ch)
            dryCopy.copyFrom (ch, 0, buffer, ch, 0, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* data = buffer.getWritePointer (ch);
        for (int i = 0; i < numSamples; ++i)
            data[i] = compressor.processSample (ch, data[i]);
    }

    juce::dsp::AudioBlock<float> block (buffer);
    processGain (modelGain, block);

    if (! dryFits)
        return;

    const float w = clampf (model.wet, 0.0f, 1.0f);
    for (int ch = 0; ch < numChannels; ++ch)
        shared::simd::dryWetMix (buffer.getWritePointer (ch), dryCopy.getReadPointer (ch), w, 1.0f - w, (std::size_t) numSamples);
}

void MultibandDynamicsStage::processModelChain (juce::AudioBuffer<float>& buffer)
{
    const bool pass2 = model.kind == Kind::OttPass2;
    const bool mbc = model.kind == Kind::Mbc;

    if (pass2)
        applyTrimDb (buffer, current.tuning.ottPass2InputDb);

    const float lowHz = (mbc ? kMbcLowCrossoverHz : kOttLowCrossoverHz) * current.tuning.mbdPhaseLowScale;
    const float highHz = (mbc ? kMbcHighCrossoverHz : kOttHighCrossoverHz) * current.tuning.mbdPhaseHighScale;
    const int order = std::clamp (current.tuning.mbdPhaseOrder, 0, 4);
    growTo (allpassState, buffer.getNumChannels());
    std::array<float, 8> c;
    const int sections = crossoverCoefficients (lowHz, highHz, order, c);

    juce::dsp::AudioBlock<float> block (buffer);
    const bool upward = model.upwardEnabled && model.upwardAmountDb > 0.0f;
    // Without the upward stage the post shelf follows the model gain
    // directly, so it can join the pipeline too (a ramping gain cannot).
    const bool shelfJoins = ! upward && ! modelGain.isSmoothing();
    bool shelfDone = false;
    {
        Filter* const chain[] = { &lowShelf, &midPeak, &highShelf, &presencePeak, &postLowShelf };
        constexpr std::size_t toneCount = 4;
        const std::size_t count = shelfJoins ? toneCount + 1 : toneCount;
        const juce::dsp::ProcessContextReplacing<float> context (block);
        auto& run = pipelineRun;

        if (sections > 0 && buffer.getNumChannels() >= 2 && Filter::gatherStereo (chain, count, context, run))
        {
            // The crossover's all-passes, the tone filters (and the gain and
            // shelf after them) in one pipeline over the first two channels;
            // the same results as one after the other.
            const float gain = modelGain.getGainLinear();
            const float* gainBeforeShelf = shelfJoins && gain != 1.0f ? &gain : nullptr;
            CrossoverCascade a, b;
            a.load (allpassState[0], order);
            b.load (allpassState[1], order);
            shared::simd::allpassBiquadCascadeStereo (buffer.getWritePointer (0), buffer.getWritePointer (1),
                                                      (std::size_t) buffer.getNumSamples(), c.data(), sections,
                                                      a.state.data(), b.state.data(), run.c, run.state0, run.state1,
                                                      run.count, gainBeforeShelf);
            a.store (allpassState[0], order);
            b.store (allpassState[1], order);

            // Any further channels: the same steps, one channel at a time.
            runCrossoverPhase (buffer, c, sections, 2);
            Filter::scatterStereo (chain, run, context, 0, toneCount);
            if (shelfJoins)
            {
                if (gainBeforeShelf != nullptr)
                    for (int ch = 2; ch < buffer.getNumChannels(); ++ch)
                        shared::simd::bufferScale (buffer.getWritePointer (ch), gain, (std::size_t) buffer.getNumSamples());
                Filter::scatterStereo (chain, run, context, toneCount, toneCount + 1);
                shelfDone = true;
            }
        }
        else
        {
            if (sections > 0)
                runCrossoverPhase (buffer, c, sections, 0);

            Filter::processInSeries (chain, toneCount, context);
        }
    }

    if (! shelfDone)
        processGain (modelGain, block);

    if (upward)
    {
        // The post shelf rides along in the upward loop on the first two
        // channels; any further ones take it afterwards.
        Filter* const shelf[] = { &postLowShelf };
        const juce::dsp::ProcessContextReplacing<float> context (block);
        auto& run = pipelineRun;

        if (buffer.getNumChannels() >= 2 && Filter::gatherStereo (shelf, 1, context, run))
        {
            shared::simd::StereoBiquadStepper stepper (run.c[0], run.state0[0], run.state1[0]);
            processUpward (buffer, &stepper);
            stepper.finish (run.state0[0], run.state1[0]);
            Filter::scatterStereo (shelf, run, context);
        }
        else
        {
            processUpward (buffer, nullptr);
            processFilter (postLowShelf, block);
        }
    }
    else if (! shelfDone)
    {
        processFilter (postLowShelf, block);
    }

    processGain (postGain, block);

    if (pass2)
        applyTrimDb (buffer, current.tuning.ottPass2OutputDb);
}

// Raises quiet material by up to upwardAmountDb; an envelope at or above the
// reference passes at unity.
void MultibandDynamicsStage::processUpward (juce::AudioBuffer<float>& buffer, shared::simd::StereoBiquadStepper* shelf)
{
    const float attackMs = clampf (current.tuning.ottAttackMs, 0.05f, 250.0f);
    const float releaseMs = clampf (current.tuning.ottReleaseMs, 0.05f, 1000.0f);
    const float reference = std::max (current.tuning.ottUpwardRef.value_or (model.upwardReference), 0.00001f);
    float scale = current.tuning.ottUpwardMaxScale;
    if (model.kind == Kind::OttPass2)
        scale *= current.tuning.ottPass2UpwardScale;
    const float curve = std::max (current.tuning.ottCurveExp, 0.05f);

    // The two exponentials change only with their times or the rate.
    auto& times = upwardTimes;
    if (! times.valid || times.attackMs != attackMs || times.releaseMs != releaseMs || times.rate != sampleRate)
    {
        times.attack = std::exp (-1.0 / (sampleRate * (double) attackMs * 0.001));
        times.release = std::exp (-1.0 / (sampleRate * (double) releaseMs * 0.001));
        times.attackMs = attackMs;
        times.releaseMs = releaseMs;
        times.rate = sampleRate;
        times.valid = true;
    }
    const double aA = times.attack;
    const double aR = times.release;
    const float depthScaleDb = scale * model.upwardAmountDb;

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    growTo (upwardEnvelope, numChannels);

    constexpr std::size_t runLength = shared::simd::kMathsRunLength;

    // The gains of a run's live depths (a spent one passes its sample at unity).
    const auto curveToGain = [&] (const float* depth, const float* curveIn, float* gain, std::size_t count) noexcept
    {
        shared::simd::upwardGains (depth, curveIn, gain, count, curve, depthScaleDb, powRun, decibelsToGainRun);
    };

    // A channel on its own (a buffer with an odd channel count): a run's
    // envelope, then its gains.
    if (numChannels % 2 != 0)
    {
        const int ch = numChannels - 1;
        float* data = buffer.getWritePointer (ch);
        float e = upwardEnvelope[(std::size_t) ch];
        for (int start = 0; start < numSamples; start += (int) runLength)
        {
            const auto count = std::min ((std::size_t) (numSamples - start), runLength);
            float depth[runLength], curveIn[runLength], gain[runLength];
            for (std::size_t i = 0; i < count; ++i)
                shared::simd::StereoUpwardFollower::stepMono (aA, aR, reference, data[(std::size_t) start + i], e,
                                                              depth[i], curveIn[i]);
            curveToGain (depth, curveIn, gain, count);
            shared::simd::applyUpwardGain (data + start, gain, depth, count);
        }
        upwardEnvelope[(std::size_t) ch] = e;
    }

    // Channels go in pairs, both envelopes in one register: the envelope
    // recursion is serial, and two independent ones run in about the time of
    // one.
    for (int ch = 0; ch + 1 < numChannels; ch += 2)
    {
        float* const d0 = buffer.getWritePointer (ch);
        float* const d1 = buffer.getWritePointer (ch + 1);
        shared::simd::StereoUpwardFollower follower (aA, aR, reference, upwardEnvelope[(std::size_t) ch],
                                                     upwardEnvelope[(std::size_t) ch + 1]);

        // The shelf after this stage takes the first pair, one run behind:
        // a finished run goes through it while the next run's envelopes are
        // followed, two independent recursions in one loop.
        auto* const stepper = ch == 0 ? shelf : nullptr;
        std::size_t shelfFrom = 0, shelfCount = 0;

        // With AVX-512 one loop does the envelopes, the gains and the shelf
        // together, the block's tail (under eight samples) left to the loop
        // below; the shelf has then taken every sample it did. It works on a
        // copy of the follower: the follower's own address never escapes, so
        // the loop below keeps it in registers.
        int wideDone = 0;
        if (wideUpward)
        {
            auto wideFollower = follower;
            wideDone = (int) shared::simd::upwardPairWide (d0, d1, (std::size_t) numSamples, wideFollower, stepper,
                                                           curve, depthScaleDb);
            follower = wideFollower;
        }

        for (int start = wideDone; start < numSamples; start += (int) runLength)
        {
            const auto count = std::min ((std::size_t) (numSamples - start), runLength);
            float depth[2 * runLength], curveIn[2 * runLength], gain[2 * runLength];
            const float* const x0 = d0 + start;
            const float* const x1 = d1 + start;

            // shelfCount is 0 (the first run, or no shelf) or a whole run, >= count.
            const auto both = stepper != nullptr ? std::min (count, shelfCount) : 0;
            for (std::size_t i = 0; i < both; ++i)
            {
                follower.step (x0[i], x1[i], depth + 2 * i, curveIn + 2 * i);
                stepper->step (d0[shelfFrom + i], d1[shelfFrom + i]);
            }
            for (std::size_t i = both; i < count; ++i)
                follower.step (x0[i], x1[i], depth + 2 * i, curveIn + 2 * i);
            if (stepper != nullptr)
                for (std::size_t i = both; i < shelfCount; ++i)
                    stepper->step (d0[shelfFrom + i], d1[shelfFrom + i]);

            curveToGain (depth, curveIn, gain, 2 * count);
            shared::simd::applyUpwardGainStereo (d0 + start, d1 + start, gain, depth, count);

            shelfFrom = (std::size_t) start;
            shelfCount = count;
        }

        if (stepper != nullptr)
            for (std::size_t i = 0; i < shelfCount; ++i)
                stepper->step (d0[shelfFrom + i], d1[shelfFrom + i]);

        follower.finish (upwardEnvelope[(std::size_t) ch], upwardEnvelope[(std::size_t) ch + 1]);
    }
}

//==============================================================================
int MultibandDynamicsStage::crossoverCoefficients (float lowHz, float highHz, int order, std::array<float, 8>& c)
{
    // The same frequencies at the same rate give the same coefficients.
    auto& memo = crossoverMemo;
    if (memo.valid && memo.lowHz == lowHz && memo.highHz == highHz && memo.order == order && memo.rate == sampleRate)
    {
        c = memo.c;
        return memo.sections;
    }

    memo.sections = designCrossover (lowHz, highHz, order, memo.c);
    memo.lowHz = lowHz;
    memo.highHz = highHz;
    memo.order = order;
    memo.rate = sampleRate;
    memo.valid = true;
    c = memo.c;
    return memo.sections;
}

int MultibandDynamicsStage::designCrossover (float lowHz, float highHz, int order, std::array<float, 8>& c) const
{
    // A crossover at 0 Hz, at half the sample rate or beyond puts the
    // all-pass coefficient at magnitude 1 or more, where the sections ring
    // forever or blow up; such frequencies are held inside the stable range.
    const float fs = (float) sampleRate;
    const float minHz = 1.0f;
    const float maxHz = 0.49f * fs;
    const auto stable = [=] (float hz) { return hz > minHz ? (hz < maxHz ? hz : maxHz) : minHz; };
    const float tL = shared::dsp::tanFloat (stable (lowHz) * kPi / fs);
    const float tH = shared::dsp::tanFloat (stable (highHz) * kPi / fs);
    const float cL = (tL - 1.0f) / (tL + 1.0f);
    const float cH = (tH - 1.0f) / (tH + 1.0f);

    order = std::clamp (order, 0, 4);
    c = {};
    for (int s = 0; s < order; ++s)
    {
        c[(std::size_t) s] = cL;
        c[(std::size_t) (order + s)] = cH;
    }
    return 2 * order;
}

void MultibandDynamicsStage::applyCrossoverPhase (juce::AudioBuffer<float>& buffer, float lowHz, float highHz, int order)
{
    growTo (allpassState, buffer.getNumChannels());
    std::array<float, 8> c;
    const int sections = crossoverCoefficients (lowHz, highHz, order, c);

    if (sections > 0)
        runCrossoverPhase (buffer, c, sections, 0);
}

void MultibandDynamicsStage::runCrossoverPhase (juce::AudioBuffer<float>& buffer, const std::array<float, 8>& c,
                                                int sections, int firstChannel)
{
    const int numChannels = buffer.getNumChannels();
    const int order = sections / 2;
    const auto n = (std::size_t) buffer.getNumSamples();

    // The first two channels share one register; any further ones run alone.
    int ch = firstChannel;
    if (ch == 0 && numChannels >= 2)
    {
        CrossoverCascade a, b;
        a.load (allpassState[0], order);
        b.load (allpassState[1], order);
        shared::simd::allpassCascadeStereo (buffer.getWritePointer (0), buffer.getWritePointer (1), n, c.data(), sections,
                                            a.state.data(), b.state.data());
        a.store (allpassState[0], order);
        b.store (allpassState[1], order);
        ch = 2;
    }

    for (; ch < numChannels; ++ch)
    {
        CrossoverCascade a;
        a.load (allpassState[(std::size_t) ch], order);
        shared::simd::allpassCascadeMono (buffer.getWritePointer (ch), n, c.data(), sections, a.state.data());
        a.store (allpassState[(std::size_t) ch], order);
    }
}

int MultibandDynamicsStage::modelDelay() const noexcept
{
    const auto& v = current.tuning.mbdModelDelay;
    const int d = v.has_value() ? *v : 3;
    return d < 1 ? 0 : std::min (d, 8);
}

void MultibandDynamicsStage::applyModelDelay (juce::AudioBuffer<float>& buffer)
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    growTo (modelDelayLine, numChannels);

    const int d = modelDelay();
    if (d == 0)
        return;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* data = buffer.getWritePointer (ch);
        auto& line = modelDelayLine[(std::size_t) ch];

        if (numSamples >= d)
        {
            // Same as a d-entry first-in-first-out queue run sample by sample:
            // the queue's contents come out first, then the block shifted by d,
            // and the block's last d samples stay queued.
            std::array<float, 8> tail {};
            std::copy (data + numSamples - d, data + numSamples, tail.begin());
            std::memmove (data + d, data, sizeof (float) * (std::size_t) (numSamples - d));
            std::copy (line.begin(), line.begin() + d, data);
            std::copy (tail.begin(), tail.begin() + d, line.begin());
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const float out = line[0];
                for (int j = 0; j + 1 < d; ++j)
                    line[(std::size_t) j] = line[(std::size_t) j + 1];
                line[(std::size_t) d - 1] = data[i];
                data[i] = out;
            }
        }
    }
}
} // namespace zr::dsp
