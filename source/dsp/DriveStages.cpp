#include "dsp/DriveStages.h"

#include "shared/dsp/Decibels.h"
#include "shared/dsp/RackCurves.h"
#include "shared/env/EnvVars.h"
#include "shared/simd/VectorOps.h"

#include <algorithm>
#include <cmath>

namespace zr::dsp
{
namespace
{
using Coeffs = juce::dsp::IIR::ArrayCoefficients<float>;

inline std::size_t slotFor (int channel) noexcept { return channel == 0 ? 0u : 1u; }

// The per-block constants of the overdrive's sample path.
struct OverdriveConstants
{
    float gi;
    float drive;
    shared::dsp::DriveShape shape;
    float asym, cubicInputScale, cubicThreshold, cubicOutputGain;
    float preserve, keep;
    float wet;
    bool preOn, wetOn, postOn;
    float preK, wetK, postK;
    bool allpassOn;
    float allpass;
    int delay;
};

// First-difference emphasis: lifts the highs by k times the sample's change.
inline float emphasise (float x, float k, float& prev) noexcept
{
    const float y = x + k * (x - prev);
    prev = x;
    return y;
}

// Gain, pre emphasis, shaper and the blend with the undistorted signal.
inline float shapedPath (float x, const OverdriveConstants& c, float& prePrev) noexcept
{
    float v = c.gi * x;
    if (c.preOn)
        v = emphasise (v, c.preK, prePrev);
    const float s = shared::dsp::shapeDriveSample (v, c.drive, c.shape, c.asym, c.cubicInputScale, c.cubicThreshold, c.cubicOutputGain);
    return c.preserve * v + c.keep * s;
}

// All-pass, delay, wet emphasis, the mix into the dry sample d and the post emphasis.
inline float mixPath (float d, float w, const OverdriveConstants& c, float& wetPrev, float& postPrev,
                      float& apIn, float& apOut, float* ring, int& ringIndex) noexcept
{
    if (c.allpassOn)
    {
        const float a = c.allpass;
        const float r = -a * w + apIn + a * apOut;
        apIn = w;
        apOut = r;
        w = r;
    }

    if (c.delay >= 1)
    {
        const int i = ringIndex;
        const float delayed = ring[(i - c.delay + OverdriveStage::kRingSize) % OverdriveStage::kRingSize];
        ring[i] = w;
        w = delayed;
        ringIndex = (i + 1) % OverdriveStage::kRingSize;
    }

    if (c.wetOn)
        w = emphasise (w, c.wetK, wetPrev);

    float m = d + c.wet * (w - d);

    if (c.postOn)
        m = emphasise (m, c.postK, postPrev);

    return m;
}

void runFilter (OverdriveStage::Filter& filter, juce::dsp::AudioBlock<float> block) noexcept
{
    filter.process (juce::dsp::ProcessContextReplacing<float> (block));
}
} // namespace

//==============================================================================
void OverdriveStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    preparedChannels = (int) spec.numChannels;
    slots = {};

    for (auto* f : { &preShelf, &wetLowpass, &wetHighpass, &wetShelf, &postShelf })
        f->prepare (spec);

    *preShelf.state = Coeffs::makeHighShelf (sampleRate, preShelfHz, 0.707f, 1.0f);
    *wetShelf.state = Coeffs::makeHighShelf (sampleRate, wetShelfHz, 0.707f, 1.0f);
    *postShelf.state = Coeffs::makeHighShelf (sampleRate, postShelfHz, 0.707f, 1.0f);
    *wetLowpass.state = Coeffs::makeLowPass (sampleRate, 12000.0f, 0.707f);
    *wetHighpass.state = Coeffs::makeHighPass (sampleRate, 40.0f, 0.707f);

    scratch.setSize ((int) spec.numChannels, (int) spec.maximumBlockSize, false, true, false);
}

void OverdriveStage::reset() noexcept
{
    slots = {};
    for (auto* f : { &preShelf, &wetLowpass, &wetHighpass, &wetShelf, &postShelf })
        f->reset();
}

void OverdriveStage::apply (const settings::OverdriveSettings& s)
{
    wideAmount = s.wideAmount;
    inputDb = s.inputDb;
    wet = s.wet;
    drive = s.drive;
    preserve = s.preserve;
    outputDb = s.outputDb;
    preHighpassDb = s.preHighpassDb;
    wetHighpassDb = s.wetHighpassDb;
    postHighpassDb = s.postHighpassDb;
    preShelfDb = s.preShelfDb;
    preShelfHz = s.preShelfHz;
    wetLowpassHz = s.wetLowpassHz;
    wetHighpassHz = s.wetHighpassHz;
    wetShelfDb = s.wetShelfDb;
    wetShelfHz = s.wetShelfHz;
    zunkSmooth = s.zunkSmooth;
    postShelfBaseDb = s.postShelfDb;
    postShelfDb = s.postShelfDb;
    postShelfAppliedDb = s.postShelfDb;
    postShelfHz = s.postShelfHz;
    shape = s.shape;
    asym = s.asym;
    cubicInputScale = s.cubicInputScale;
    cubicThreshold = s.cubicThreshold;
    cubicOutputGain = s.cubicOutputGain;
    wetAllpass = s.wetAllpass;
    wetDelaySamples = s.wetDelaySamples;

    keepFilterFrequenciesInRange();
    switchToneFilters();
    designSwitchedOnFilters();
}

void OverdriveStage::keepFilterFrequenciesInRange() noexcept
{
    // Shelf and wet-filter frequencies stay between 80 Hz and 45 % of the rate.
    const float nyq45 = (float) (0.45 * sampleRate);
    const auto inRange = [nyq45] (float hz) { return hz < 80.0f ? 80.0f : std::min (hz, nyq45); };
    preShelfHz = inRange (preShelfHz);
    wetShelfHz = inRange (wetShelfHz);
    postShelfHz = inRange (postShelfHz);
}

void OverdriveStage::switchToneFilters() noexcept
{
    const float nyq45 = (float) (0.45 * sampleRate);
    preShelfOn = std::abs (preShelfDb) > 1.0e-4f;
    wetLowpassOn = wetLowpassHz >= 80.0f && wetLowpassHz < nyq45;
    wetHighpassOn = wetHighpassHz >= 20.0f && wetHighpassHz < nyq45;
    wetShelfOn = std::abs (wetShelfDb) > 1.0e-4f;
    postShelfOn = std::abs (postShelfDb) > 1.0e-4f;
}

void OverdriveStage::designSwitchedOnFilters()
{
    // The makers need a gain above zero; -100 dB and below is designed at the
    // -100 dB gain (a shelf at gain 0 would mute everything).
    const auto designGain = [] (float dB) { return std::max (shared::dsp::decibelsToGain (dB), 1.0e-5f); };
    const double sr = sampleRate;

    if (preShelfOn)
        *preShelf.state = Coeffs::makeHighShelf (sr, std::max (preShelfHz, 2.0f), 0.707f, designGain (preShelfDb));
    if (wetLowpassOn)
        *wetLowpass.state = Coeffs::makeLowPass (sr, wetLowpassHz, 0.707f);
    if (wetHighpassOn)
        *wetHighpass.state = Coeffs::makeHighPass (sr, wetHighpassHz, 0.707f);
    if (wetShelfOn)
        *wetShelf.state = Coeffs::makeHighShelf (sr, std::max (wetShelfHz, 2.0f), 0.707f, designGain (wetShelfDb));
    if (postShelfOn)
        *postShelf.state = Coeffs::makeHighShelf (sr, std::max (postShelfHz, 2.0f), 0.707f, designGain (postShelfDb));
}

void SaturatorStage::apply (const settings::SaturatorSettings& s) noexcept
{
    satHighBandMix = s.highBandMix;
    satHighBandDrive = s.highBandDrive;
    satAsymMix = s.asymMix;
    satAsymBias = s.asymBias;
    satSquareCoef = s.squareCoef;
    satCubicCoef = s.cubicCoef;
    satClipBlend = s.clipBlend;
    satPreGain = s.preGain;
    satDrive = s.drive;
    satOutputGain = s.outputGain;
    satOutputTrim = s.outputTrim;
    satDryWet = s.dryWet;
}

void OverdriveStage::applyCrestTilt (const juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    double sumSquares = 0.0;
    float peak = 0.0f;

    for (int ch = 0; ch < channels; ++ch)
    {
        const float* data = buffer.getReadPointer (ch);
        for (int i = 0; i < n; ++i)
        {
            const float x = data[i];
            sumSquares += (double) x * (double) x;
            peak = std::max (peak, std::abs (x));
        }
    }

    // An empty block counts as silence (0 dB crest) rather than 0/0.
    const double count = (double) n * (double) std::max (channels, 1);
    const double rms = count > 0.0 ? std::sqrt (sumSquares / count) : 0.0;
    const double cr = 20.0 * std::log10 (std::max ((double) peak, 1.0e-8) / std::max (rms, 1.0e-8));

    const double k = std::exp (-219.9114857512855 / sampleRate); // e^(-2π·35/fs)
    crestDb = (float) (k * (double) crestDb + (1.0 - k) * cr);

    const float t = std::clamp ((crestDb - 9.0f) / 7.0f, 0.0f, 1.0f);
    const float tilt = 4.5f * t * t * (3.0f - 2.0f * t) - 2.5f;
    const float target = postShelfBaseDb + zunkSmooth * tilt;

    // A hysteresis keeps the shelf from being redesigned for tiny changes.
    if (std::abs (target - postShelfAppliedDb) >= 0.08f)
    {
        postShelfAppliedDb = target;
        *postShelf.state = Coeffs::makeHighShelf (sampleRate, std::max (postShelfHz, 2.0f), 0.707f,
                                                  std::max (shared::dsp::decibelsToGain (target), 1.0e-5f));
    }
}

void OverdriveStage::process (juce::AudioBuffer<float>& buffer)
{
    if (postShelfOn && zunkSmooth > 1.0e-4f)
    {
        const auto tiltSwitch = env::integer ("ZR_ZUNK_ZUNK_CREST_TILT");
        if (! tiltSwitch.has_value() || *tiltSwitch > 0)
            applyCrestTilt (buffer);
    }

    if (! shared::dsp::wideEngaged (wideAmount) || ! (wet >= 1.0e-6f))
        return;

    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    if (n <= 0 || channels <= 0)
        return;

    OverdriveConstants c {};
    c.gi = shared::dsp::decibelsToGain (inputDb);
    c.drive = drive;
    c.shape = (shared::dsp::DriveShape) std::clamp (shape, 0, 6);
    c.asym = asym;
    c.cubicInputScale = cubicInputScale;
    c.cubicThreshold = cubicThreshold;
    c.cubicOutputGain = cubicOutputGain;
    c.preserve = preserve;
    c.keep = 1.0f - preserve;
    c.wet = wet;
    c.preOn = std::abs (preHighpassDb) > 1.0e-4f;
    c.wetOn = std::abs (wetHighpassDb) > 1.0e-4f;
    c.postOn = std::abs (postHighpassDb) > 1.0e-4f;
    c.preK = shared::dsp::decibelsToGain (preHighpassDb) - 1.0f;
    c.wetK = shared::dsp::decibelsToGain (wetHighpassDb) - 1.0f;
    c.postK = shared::dsp::decibelsToGain (postHighpassDb) - 1.0f;
    c.allpassOn = std::abs (wetAllpass) > 1.0e-4f;
    c.allpass = wetAllpass;
    c.delay = std::clamp (wetDelaySamples, 0, kRingSize);

    const bool filtered = preShelfOn || wetLowpassOn || wetHighpassOn || wetShelfOn || postShelfOn;
    const int filterChannels = std::min (channels, preparedChannels);

    if (filtered)
    {
        // Sized in prepare; only a block beyond the prepared size grows it.
        if (scratch.getNumChannels() < channels || scratch.getNumSamples() < n)
            scratch.setSize (std::max (channels, scratch.getNumChannels()), std::max (n, scratch.getNumSamples()), false, false, true);

        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::copy (scratch.getWritePointer (ch), buffer.getReadPointer (ch), n);

        const auto wetBlock = juce::dsp::AudioBlock<float> (scratch).getSubBlock (0, (size_t) n).getSubsetChannelBlock (0, (size_t) filterChannels);
        const auto dryBlock = juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, (size_t) filterChannels);

        if (preShelfOn && filterChannels > 0)
            runFilter (preShelf, wetBlock);

        for (int ch = 0; ch < channels; ++ch)
        {
            auto& s = slots[slotFor (ch)];
            float* w = scratch.getWritePointer (ch);
            for (int i = 0; i < n; ++i)
                w[i] = shapedPath (w[i], c, s.prePrev);
        }

        if (filterChannels > 0)
        {
            if (wetHighpassOn)
                runFilter (wetHighpass, wetBlock);
            if (wetLowpassOn)
                runFilter (wetLowpass, wetBlock);
            if (wetShelfOn)
                runFilter (wetShelf, wetBlock);
        }

        for (int ch = 0; ch < channels; ++ch)
        {
            auto& s = slots[slotFor (ch)];
            const float* w = scratch.getReadPointer (ch);
            float* data = buffer.getWritePointer (ch);
            for (int i = 0; i < n; ++i)
                data[i] = mixPath (data[i], w[i], c, s.wetPrev, s.postPrev, s.allpassIn, s.allpassOut, s.ring.data(), s.ringIndex);
        }

        if (postShelfOn && filterChannels > 0)
            runFilter (postShelf, dryBlock);
    }
    else
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            auto& s = slots[slotFor (ch)];
            float* data = buffer.getWritePointer (ch);
            for (int i = 0; i < n; ++i)
            {
                const float d = data[i];
                const float w = shapedPath (d, c, s.prePrev);
                data[i] = mixPath (d, w, c, s.wetPrev, s.postPrev, s.allpassIn, s.allpassOut, s.ring.data(), s.ringIndex);
            }
        }
    }

    if (std::abs (outputDb) > 1.0e-4f)
    {
        const float g = shared::dsp::decibelsToGain (outputDb);
        for (int ch = 0; ch < channels; ++ch)
            shared::simd::bufferScale (buffer.getWritePointer (ch), g, (std::size_t) n);
    }
}

//==============================================================================
void SaturatorStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    lowpassState = {};
    lowpassCoeff = (float) std::exp (-2.0 * juce::MathConstants<double>::pi * 1000.0 / sampleRate);
    satHighBandMix = 0.3f;
    satDryWet = 1.0f;
}

void SaturatorStage::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    const float w = std::clamp (satDryWet, 0.0f, 1.0f);
    const float dryShare = 1.0f - w;
    const float q = lowpassCoeff;
    const float preGain = satPreGain;
    const float satDriveGain = satDrive;
    const bool cubicOn = satCubicCoef > 1.0e-5f;
    const float cubic = satCubicCoef;
    const float clipBlend = satClipBlend;
    const float tanhBlend = 1.0f - satClipBlend;
    const bool asymOn = satAsymMix > 1.0e-4f;
    const float asymMix = satAsymMix;
    const float asymKeep = 1.0f - satAsymMix;
    const float bias = satAsymBias;
    const float square = satSquareCoef;
    const float highMix = satHighBandMix;
    const float highDrive = satHighBandDrive;
    const float outGain = satOutputGain;
    const float trim = satOutputTrim;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        float& p = lowpassState[slotFor (ch)];
        float* data = buffer.getWritePointer (ch);

        for (int i = 0; i < n; ++i)
        {
            const float x = data[i];
            const float o = x * preGain * satDriveGain;
            const float h = o - p; // the high band against the previous state
            p = o - q * (o - p);

            const float u = cubicOn ? o - cubic * (o * o * o) : o;
            float core = std::clamp (u, -1.0f, 1.0f) * clipBlend + tanhBlend * std::tanh (0.78f * u);

            if (asymOn)
            {
                const float b = u >= 0.0f ? bias : -bias;
                core = core * asymKeep + asymMix * (square * u * std::abs (u) + std::tanh (u * (0.72f + b)));
            }

            const float wetSample = outGain * (std::clamp (core, -1.0f, 1.0f) + highMix * std::tanh (highDrive * h));
            data[i] = trim * (dryShare * x + w * wetSample);
        }
    }
}
} // namespace zr::dsp
