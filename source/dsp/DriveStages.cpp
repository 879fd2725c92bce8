/*
 * Runs two distortion stages in place on an audio buffer. The overdrive shapes a wet copy of each
 * channel, colours it with optional filters, all-pass, delay and emphasis, mixes it into the dry
 * signal and ends with a post shelf and output gain. Its apply turns settings into switches and
 * filter designs, which process reads for each block; sample history lives in slots and filters,
 * so it carries on from block to block. The saturator splits off a high band with a one-pole,
 * bends the driven signal through tanh curves and blends the results. Both need prepare first,
 * because their coefficients depend on the sample rate.
 */
#include "dsp/DriveStages.h"

#include "dsp/StereoSlots.h"
#include "shared/dsp/Decibels.h"
#include "shared/settings/SettingsGuards.h"
#include "shared/simd/ShaperBlend.h"
#include "shared/simd/VectorOps.h"

#include <algorithm>
#include <cmath>

namespace zr::dsp
{
namespace
{
using Coeffs = juce::dsp::IIR::ArrayCoefficients<float>;

// First-difference emphasis: lifts the highs by k times the sample's change.
inline float emphasise (float x, float k, float& prev) noexcept
{
    // A steady input passes unchanged because the difference is zero. With k = 1 a step from 0 to
    // 1 gives 2, then 1. A gain of 0.5 gives k = -0.5, which averages the sample with the one
    // before it and so softens the highs.
    const float y = x + k * (x - prev);
    prev = x;
    return y;
}

// The block is taken by value because the JUCE context needs a modifiable block object, while the
// callers hold const ones. The copy refers to the same samples, so the filtering still happens in
// place.
void runFilter (OverdriveStage::Filter& filter, juce::dsp::AudioBlock<float> block) noexcept
{
    filter.process (juce::dsp::ProcessContextReplacing<float> (block));
}
} // namespace

//==============================================================================
// The per-block constants of the overdrive's sample path and its two halves:
// the shaped (wet) path, and the mix of the wet path into the dry sample.
struct OverdriveStage::SamplePath
{
    float gi;
    float drive;
    shared::dsp::DriveShape shape;
    float asym, cubicInputScale, cubicThreshold, cubicOutputGain;
    // The two weights sum to 1. The settings guard lets preserve run from -10 to 10, so outside
    // 0..1 the blend extrapolates: preserve 1.5 gives keep -0.5.
    float preserve, keep;
    float wet;
    bool preOn, wetOn, postOn;
    float preK, wetK, postK;
    bool allpassOn;
    float allpass;
    // Wet delay in samples; below 1 the ring buffer is neither read nor written.
    int delay;

    // Members are initialised in the order of their declaration, so the three switches must stay
    // declared above preK, wetK and postK, which read them. The object copies its values, so one
    // built per block stays constant for that block.
    explicit SamplePath (const OverdriveStage& stage) noexcept
        : gi (shared::dsp::decibelsToGain (stage.current.inputDb)),
          drive (stage.current.drive),
          shape ((shared::dsp::DriveShape) std::clamp (stage.current.shape, 0, 6)),
          asym (stage.current.asym),
          cubicInputScale (stage.current.cubicInputScale),
          cubicThreshold (stage.current.cubicThreshold),
          cubicOutputGain (stage.current.cubicOutputGain),
          preserve (stage.current.preserve),
          keep (1.0f - stage.current.preserve),
          wet (stage.current.wet),
          preOn (std::abs (stage.current.preHighpassDb) > 1.0e-4f),
          wetOn (std::abs (stage.current.wetHighpassDb) > 1.0e-4f),
          postOn (std::abs (stage.current.postHighpassDb) > 1.0e-4f),
          // An emphasis that is off never reads its factor.
          preK (preOn ? shared::dsp::decibelsToGain (stage.current.preHighpassDb) - 1.0f : 0.0f),
          wetK (wetOn ? shared::dsp::decibelsToGain (stage.current.wetHighpassDb) - 1.0f : 0.0f),
          postK (postOn ? shared::dsp::decibelsToGain (stage.current.postHighpassDb) - 1.0f : 0.0f),
          allpassOn (std::abs (stage.current.wetAllpass) > 1.0e-4f),
          allpass (stage.current.wetAllpass),
          delay (std::clamp (stage.current.wetDelaySamples, 0, kRingSize))
    {
    }

    // Gain, pre emphasis, shaper and the blend with the undistorted signal,
    // in place on a run of at most kMathsRunLength samples. Only the emphasis
    // is recursive; the shaper runs over the whole run at once.
    void shapeRun (float* w, std::size_t count, Slot& s, shared::simd::TanhRun tanhRun) const noexcept
    {
        // Fixed stack buffers, which is why callers must cut a block into runs of at most
        // kMathsRunLength. The emphasis memory sits in the slot, so the cut between two runs
        // leaves no mark on the signal.
        float v[shared::simd::kMathsRunLength];
        float sh[shared::simd::kMathsRunLength];

        if (preOn)
            for (std::size_t i = 0; i < count; ++i)
                v[i] = emphasise (gi * w[i], preK, s.prePrev);
        else
            for (std::size_t i = 0; i < count; ++i)
                v[i] = gi * w[i];

        // The shaper reads v and writes sh, leaving v intact because the blend below still needs
        // the undistorted signal.
        shared::dsp::shapeDriveRun (v, sh, count, drive, shape, asym, cubicInputScale, cubicThreshold, cubicOutputGain, tanhRun);

        for (std::size_t i = 0; i < count; ++i)
            w[i] = preserve * v[i] + keep * sh[i];
    }

    // mixed () over a run, d[i] = mixed (d[i], w[i]). With the all-pass, the
    // delay and both emphases off nothing in it is serial: the mix alone,
    // which the compiler runs four lanes at a time.
    void mixRun (float* d, const float* w, std::size_t count, Slot& s) const noexcept
    {
        // These are the same switches that mixed tests one by one. A new step in mixed that keeps
        // state or changes the result needs its own test here, or this shortcut would skip it.
        if (! allpassOn && delay < 1 && ! wetOn && ! postOn)
        {
            for (std::size_t i = 0; i < count; ++i)
                d[i] = d[i] + wet * (w[i] - d[i]);
            return;
        }

        // Samples must go in order, since each call to mixed reads what the previous one stored in
        // the slot.
        for (std::size_t i = 0; i < count; ++i)
            d[i] = mixed (d[i], w[i], s);
    }

    // All-pass, delay, wet emphasis, the mix into the dry sample d and the post emphasis.
    float mixed (float d, float w, Slot& s) const noexcept
    {
        if (allpassOn)
        {
            const float a = allpass;
            // The pole lies at a, so the section is stable only for a magnitude below 1, which the
            // settings guard ensures. With a = 0.5 a single 1 comes out as -0.5, 0.75, 0.375 and
            // so on, halving from there; a steady input keeps its level.
            const float r = -a * w + s.allpassIn + a * s.allpassOut;
            s.allpassIn = w;
            s.allpassOut = r;
            w = r;
        }

        if (delay >= 1)
        {
            const int i = s.ringIndex;
            // The old sample is read before the new one is written, so a delay of the full
            // kRingSize works too: it reads the very entry about to be overwritten. Adding
            // kRingSize keeps the index from going negative: at index 2 with a delay of 3 it reads
            // entry kRingSize - 1.
            const float delayed = s.ring[(std::size_t) ((i - delay + kRingSize) % kRingSize)];
            s.ring[(std::size_t) i] = w;
            w = delayed;
            s.ringIndex = (i + 1) % kRingSize;
        }

        if (wetOn)
            w = emphasise (w, wetK, s.wetPrev);

        // The dry sample has not been through the all-pass or the delay, so those two shift the
        // wet signal against it. At wet 0 the result is d, at wet 1 it is w.
        float m = d + wet * (w - d);

        if (postOn)
            m = emphasise (m, postK, s.postPrev);

        return m;
    }
};

//==============================================================================
void OverdriveStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    // The rate has to be in place before the designs below, which all read it. Until settings are
    // applied the three shelves are designed at gain 1 and so change nothing.
    sampleRate = spec.sampleRate;
    preparedChannels = (int) spec.numChannels;
    slots = {};

    for (auto* f : { &preShelf, &wetLowpass, &wetHighpass, &wetShelf, &postShelf })
        f->prepare (spec);

    *preShelf.state = Coeffs::makeHighShelf (sampleRate, derived.preShelfHz, 0.707f, 1.0f);
    *wetShelf.state = Coeffs::makeHighShelf (sampleRate, derived.wetShelfHz, 0.707f, 1.0f);
    *postShelf.state = Coeffs::makeHighShelf (sampleRate, derived.postShelfHz, 0.707f, 1.0f);
    *wetLowpass.state = Coeffs::makeLowPass (sampleRate, 12000.0f, 0.707f);
    *wetHighpass.state = Coeffs::makeHighPass (sampleRate, 40.0f, 0.707f);

    // Allocated here so that blocks within the prepared size need no allocation while audio runs.
    scratch.setSize ((int) spec.numChannels, (int) spec.maximumBlockSize, false, true, false);
    // The tanh routine is chosen here from the settings in place at this moment; apply does not
    // choose again.
    tanhRun = shared::simd::tanhRunFor (current.exactMaths);
    // The filter designs of earlier settings belong to the former rate, so the next reapply must
    // take the full route through apply.
    appliedSincePrepare = false;
    crestSmoothing = std::exp (-219.9114857512855 / sampleRate); // e^(-2π·35/fs)
}

void OverdriveStage::reset() noexcept
{
    // Only the signal history is cleared. Settings, filter designs and the smoothed crest value
    // stay as they are.
    slots = {};
    for (auto* f : { &preShelf, &wetLowpass, &wetHighpass, &wetShelf, &postShelf })
        f->reset();
}

namespace
{
// Frequencies: the stage keeps them within its rate when it designs and 0
// switches a wet filter off, so the guard only keeps them plain numbers.
// Blends the tuning can scale past 0..1 get room; the wet all-pass stays a
// stable first-order section.
settings::OverdriveSettings guardedSettings (settings::OverdriveSettings s) noexcept
{
    using settings::guarded, settings::kMaxLevelDb, settings::kMaxFilterDb, settings::kMaxLinearGain;
    // A default-constructed set of settings, which supplies the default handed to the guard for
    // each field. The shape and the wet delay are not handled here; SamplePath clamps them when it
    // is built.
    const settings::OverdriveSettings d {};
    constexpr float maxHz = 100000.0f;
    constexpr float maxFactor = 1000.0f; // a drive or scale factor: +60 dB
    s.inputDb = guarded (s.inputDb, -kMaxLevelDb, kMaxLevelDb, d.inputDb);
    s.wet = guarded (s.wet, 0.0f, 1.0f, d.wet);
    s.drive = guarded (s.drive, -maxFactor, maxFactor, d.drive);
    s.preserve = guarded (s.preserve, -10.0f, 10.0f, d.preserve);
    s.outputDb = guarded (s.outputDb, -kMaxLevelDb, kMaxLevelDb, d.outputDb);
    s.preHighpassDb = guarded (s.preHighpassDb, -kMaxFilterDb, kMaxFilterDb, d.preHighpassDb);
    s.wetHighpassDb = guarded (s.wetHighpassDb, -kMaxFilterDb, kMaxFilterDb, d.wetHighpassDb);
    s.postHighpassDb = guarded (s.postHighpassDb, -kMaxFilterDb, kMaxFilterDb, d.postHighpassDb);
    s.preShelfDb = guarded (s.preShelfDb, -kMaxFilterDb, kMaxFilterDb, d.preShelfDb);
    s.preShelfHz = guarded (s.preShelfHz, 0.0f, maxHz, d.preShelfHz);
    s.wetLowpassHz = guarded (s.wetLowpassHz, 0.0f, maxHz, d.wetLowpassHz);
    s.wetHighpassHz = guarded (s.wetHighpassHz, 0.0f, maxHz, d.wetHighpassHz);
    s.wetShelfDb = guarded (s.wetShelfDb, -kMaxFilterDb, kMaxFilterDb, d.wetShelfDb);
    s.wetShelfHz = guarded (s.wetShelfHz, 0.0f, maxHz, d.wetShelfHz);
    s.zunkSmooth = guarded (s.zunkSmooth, 0.0f, 1.0f, d.zunkSmooth);
    s.postShelfDb = guarded (s.postShelfDb, -kMaxFilterDb, kMaxFilterDb, d.postShelfDb);
    s.postShelfHz = guarded (s.postShelfHz, 0.0f, maxHz, d.postShelfHz);
    s.asym = guarded (s.asym, -10.0f, 10.0f, d.asym);
    s.cubicInputScale = guarded (s.cubicInputScale, -maxFactor, maxFactor, d.cubicInputScale);
    s.cubicThreshold = guarded (s.cubicThreshold, -maxFactor, maxFactor, d.cubicThreshold);
    s.cubicOutputGain = guarded (s.cubicOutputGain, 0.0f, kMaxLinearGain, d.cubicOutputGain);
    s.wetAllpass = guarded (s.wetAllpass, -0.999f, 0.999f, d.wetAllpass);
    return s;
}

// The saturator's values come from the macros alone: gains as factors up to
// +40 dB, shaping coefficients and blends in the ranges where the curves
// keep their shape.
settings::SaturatorSettings guardedSettings (settings::SaturatorSettings s) noexcept
{
    using settings::guarded;
    // Unlike the overdrive's factors, the gains here cannot go negative, so drive and trim cannot
    // flip the polarity.
    const settings::SaturatorSettings d {};
    constexpr float maxFactor = 100.0f;
    s.highBandMix = guarded (s.highBandMix, 0.0f, 1.0f, d.highBandMix);
    s.highBandDrive = guarded (s.highBandDrive, 0.0f, maxFactor, d.highBandDrive);
    s.asymMix = guarded (s.asymMix, 0.0f, 1.0f, d.asymMix);
    s.asymBias = guarded (s.asymBias, -1.0f, 1.0f, d.asymBias);
    s.squareCoef = guarded (s.squareCoef, -1.0f, 1.0f, d.squareCoef);
    s.cubicCoef = guarded (s.cubicCoef, 0.0f, 1.0f, d.cubicCoef);
    s.clipBlend = guarded (s.clipBlend, 0.0f, 1.0f, d.clipBlend);
    s.preGain = guarded (s.preGain, 0.0f, maxFactor, d.preGain);
    s.drive = guarded (s.drive, 0.0f, maxFactor, d.drive);
    s.outputGain = guarded (s.outputGain, 0.0f, maxFactor, d.outputGain);
    s.outputTrim = guarded (s.outputTrim, 0.0f, maxFactor, d.outputTrim);
    s.dryWet = guarded (s.dryWet, 0.0f, 1.0f, d.dryWet);
    return s;
}
} // namespace

void OverdriveStage::apply (const settings::OverdriveSettings& settingsIn)
{
    // Everything after this works from the guarded copy in current. The order of the calls
    // matters: the design step reads both the limited frequencies and the switches. The filters'
    // histories are not cleared, so a change of settings does not restart them.
    const auto s = guardedSettings (settingsIn);
    current = s;
    derived.postShelfAppliedDb = s.postShelfDb;

    keepFilterFrequenciesInRange();
    switchToneFilters();
    designSwitchedOnFilters();
    appliedSincePrepare = true;
}

void OverdriveStage::reapply()
{
    // Without an apply since prepare there is no design for this rate to go back to, so the whole
    // apply runs. It gets a copy because apply overwrites current.
    if (! appliedSincePrepare)
    {
        const auto s = current;
        apply (s);
        return;
    }

    // Between applies only the crest tilt changes a design, and only that of the post shelf.
    // Putting back the stored design and its gain therefore restores the state after apply without
    // designing any filter again.
    derived.postShelfAppliedDb = current.postShelfDb;
    if (derived.postShelfOn)
        *postShelf.state = postShelfDesign;
}

void OverdriveStage::keepFilterFrequenciesInRange() noexcept
{
    // Shelf and wet-filter frequencies stay between 80 Hz and 45 % of the rate.
    const float nyq45 = (float) (0.45 * sampleRate);
    // At 44100 Hz the upper limit is 19845 Hz, so 30 Hz becomes 80 Hz and 22000 Hz becomes 19845
    // Hz. Only the three shelves are limited this way.
    const auto inRange = [nyq45] (float hz) { return hz < 80.0f ? 80.0f : std::min (hz, nyq45); };
    derived.preShelfHz = inRange (current.preShelfHz);
    derived.wetShelfHz = inRange (current.wetShelfHz);
    derived.postShelfHz = inRange (current.postShelfHz);
}

// The wet low-pass and high-pass are switched off outside their range instead of being limited to
// it. At 48000 Hz the limit is 21600 Hz, so a 22000 Hz low-pass does not run. A shelf within
// 0.0001 dB of zero counts as off.
void OverdriveStage::switchToneFilters() noexcept
{
    const float nyq45 = (float) (0.45 * sampleRate);
    derived.preShelfOn = std::abs (current.preShelfDb) > 1.0e-4f;
    derived.wetLowpassOn = current.wetLowpassHz >= 80.0f && current.wetLowpassHz < nyq45;
    derived.wetHighpassOn = current.wetHighpassHz >= 20.0f && current.wetHighpassHz < nyq45;
    derived.wetShelfOn = std::abs (current.wetShelfDb) > 1.0e-4f;
    derived.postShelfOn = std::abs (current.postShelfDb) > 1.0e-4f;
}

void OverdriveStage::designSwitchedOnFilters()
{
    // The makers need a gain above zero; -100 dB and below is designed at the
    // -100 dB gain (a shelf at gain 0 would mute everything).
    const auto designGain = [] (float dB) { return std::max (shared::dsp::decibelsToGain (dB), 1.0e-5f); };
    const double sr = sampleRate;

    const auto& d = derived;
    // A filter that is off keeps its old coefficients, which does no harm because the block code
    // tests the same switches before running it.
    if (d.preShelfOn)
        *preShelf.state = Coeffs::makeHighShelf (sr, std::max (d.preShelfHz, 2.0f), 0.707f, designGain (current.preShelfDb));
    if (d.wetLowpassOn)
        *wetLowpass.state = Coeffs::makeLowPass (sr, current.wetLowpassHz, 0.707f);
    if (d.wetHighpassOn)
        *wetHighpass.state = Coeffs::makeHighPass (sr, current.wetHighpassHz, 0.707f);
    if (d.wetShelfOn)
        *wetShelf.state = Coeffs::makeHighShelf (sr, std::max (d.wetShelfHz, 2.0f), 0.707f, designGain (current.wetShelfDb));
    if (d.postShelfOn)
    {
        // A second copy is kept because the crest tilt overwrites the live coefficients, and
        // reapply needs the untilted design.
        postShelfDesign = Coeffs::makeHighShelf (sr, std::max (d.postShelfHz, 2.0f), 0.707f, designGain (current.postShelfDb));
        *postShelf.state = postShelfDesign;
    }
}

// Measures the crest factor, peak over RMS, across all channels of the block and moves the post
// shelf's gain with it: peaky material gets more highs, dense material fewer.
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
    // Both values have the same floor, so silence gives a ratio of 1 and 0 dB rather than the
    // logarithm of zero. A steady sine gives about 3 dB.
    const double cr = 20.0 * std::log10 (std::max ((double) peak, 1.0e-8) / std::max (rms, 1.0e-8));

    const double k = crestSmoothing;
    // One smoothing step per call, whatever the block's length.
    derived.crestDb = (float) (k * (double) derived.crestDb + (1.0 - k) * cr);

    // Crest values from 9 to 16 dB map to 0..1, and the smooth curve below turns that into a tilt
    // from -2.5 to +2 dB. At 12.5 dB t is 0.5 and the tilt -0.25 dB; with a 3 dB shelf and
    // zunkSmooth 0.5 the target is 2.875 dB.
    const float t = std::clamp ((derived.crestDb - 9.0f) / 7.0f, 0.0f, 1.0f);
    const float tilt = 4.5f * t * t * (3.0f - 2.0f * t) - 2.5f;
    const float target = current.postShelfDb + current.zunkSmooth * tilt;

    // A hysteresis keeps the shelf from being redesigned for tiny changes.
    if (std::abs (target - derived.postShelfAppliedDb) >= 0.08f)
    {
        // The comparison is with the gain last designed, not the last target, so a slow drift adds
        // up until it crosses the step and is not lost.
        derived.postShelfAppliedDb = target;
        *postShelf.state = Coeffs::makeHighShelf (sampleRate, std::max (derived.postShelfHz, 2.0f), 0.707f,
                                                  std::max (shared::dsp::decibelsToGain (target), 1.0e-5f));
    }
}

bool OverdriveStage::crestTiltOn() const
{
    // The tilt acts only through the post shelf, so with that shelf off, or with no tilt share,
    // measuring the block would have no effect.
    if (! (derived.postShelfOn && current.zunkSmooth > 1.0e-4f))
        return false;

    return current.crestTiltOn;
}

void OverdriveStage::runFilteredPath (juce::AudioBuffer<float>& buffer, const SamplePath& path)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    // The filters hold state for the prepared channels only. Channels beyond that are still shaped
    // and mixed, but go round the filters.
    const int filterChannels = std::min (channels, preparedChannels);

    // Sized in prepare; only a block beyond the prepared size grows it.
    if (scratch.getNumChannels() < channels || scratch.getNumSamples() < n)
        scratch.setSize (std::max (channels, scratch.getNumChannels()), std::max (n, scratch.getNumSamples()), false, false, true);

    // The wet path works on this copy while the buffer keeps the dry signal for the mix.
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::copy (scratch.getWritePointer (ch), buffer.getReadPointer (ch), n);

    // Built after the possible resize, because growing scratch can move its samples. The sub-block
    // limits the filters to n samples, as scratch may be longer than this block.
    const auto wetBlock = juce::dsp::AudioBlock<float> (scratch).getSubBlock (0, (size_t) n).getSubsetChannelBlock (0, (size_t) filterChannels);
    const auto dryBlock = juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, (size_t) filterChannels);

    if (derived.preShelfOn && filterChannels > 0)
        runFilter (preShelf, wetBlock);

    for (int ch = 0; ch < channels; ++ch)
    {
        auto& s = slots[slotFor (ch)];
        float* w = scratch.getWritePointer (ch);
        for (int start = 0; start < n; start += (int) shared::simd::kMathsRunLength)
            path.shapeRun (w + start, std::min ((std::size_t) (n - start), shared::simd::kMathsRunLength), s, tanhRun);
    }

    if (filterChannels > 0)
    {
        // The enabled wet filters in series: high-pass, low-pass, shelf.
        Filter* series[3] {};
        // Only the first count entries are filled, so filters that are off leave no gap between
        // those that run.
        std::size_t count = 0;
        if (derived.wetHighpassOn)
            series[count++] = &wetHighpass;
        if (derived.wetLowpassOn)
            series[count++] = &wetLowpass;
        if (derived.wetShelfOn)
            series[count++] = &wetShelf;

        auto block = wetBlock;
        Filter::processInSeries (series, count, juce::dsp::ProcessContextReplacing<float> (block));
    }

    for (int ch = 0; ch < channels; ++ch)
    {
        // The same slot as in the shaping loop: shapeRun uses its pre emphasis memory, mixRun the
        // all-pass, ring and the other two emphases.
        auto& s = slots[slotFor (ch)];
        path.mixRun (buffer.getWritePointer (ch), scratch.getReadPointer (ch), (std::size_t) n, s);
    }

    // This runs on the mixed signal in the buffer, so unlike the other filters it colours the dry
    // part as well.
    if (derived.postShelfOn && filterChannels > 0)
        runFilter (postShelf, dryBlock);
}

// With no block filter switched on, the wet signal is needed for one run at a time, so a small
// stack array replaces scratch.
void OverdriveStage::runDirectPath (juce::AudioBuffer<float>& buffer, const SamplePath& path) noexcept
{
    const int n = buffer.getNumSamples();

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto& s = slots[slotFor (ch)];
        float* data = buffer.getWritePointer (ch);

        for (int start = 0; start < n; start += (int) shared::simd::kMathsRunLength)
        {
            const auto count = std::min ((std::size_t) (n - start), shared::simd::kMathsRunLength);
            float* d = data + start;
            float w[shared::simd::kMathsRunLength];
            std::copy (d, d + count, w);
            path.shapeRun (w, count, s, tanhRun);
            path.mixRun (d, w, count, s);
        }
    }
}

// Scales the finished mix, dry part included. A gain within 0.0001 dB of zero is skipped.
void OverdriveStage::applyOutputGain (juce::AudioBuffer<float>& buffer) const noexcept
{
    if (std::abs (current.outputDb) > 1.0e-4f)
    {
        const float g = shared::dsp::decibelsToGain (current.outputDb);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            shared::simd::bufferScale (buffer.getWritePointer (ch), g, (std::size_t) buffer.getNumSamples());
    }
}

void OverdriveStage::process (juce::AudioBuffer<float>& buffer)
{
    // Comes before the bypass tests, so the crest value keeps following the input while the stage
    // is disengaged or fully dry. It also measures the signal before the stage changes it.
    if (crestTiltOn())
        applyCrestTilt (buffer);

    // Written as a negated comparison so that a wet value that is not a number also bypasses. A
    // bypassed block gets no output gain either.
    if (! current.engaged || ! (current.wet >= 1.0e-6f))
        return;

    if (buffer.getNumSamples() <= 0 || buffer.getNumChannels() <= 0)
        return;

    const SamplePath path (*this);

    const auto& d = derived;
    if (d.preShelfOn || d.wetLowpassOn || d.wetHighpassOn || d.wetShelfOn || d.postShelfOn)
        runFilteredPath (buffer, path);
    else
        runDirectPath (buffer, path);

    applyOutputGain (buffer);
}

//==============================================================================
void SaturatorStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    lowpassState = {};
    // One-pole coefficient for a 1000 Hz corner; at 48000 Hz it is about 0.877.
    lowpassCoeff = (float) std::exp (-2.0 * juce::MathConstants<double>::pi * 1000.0 / sampleRate);
    // These two replace whatever was applied before and hold until the next apply.
    current.highBandMix = 0.3f;
    current.dryWet = 1.0f;
    tanhRun = shared::simd::tanhRunFor (current.exactMaths);
}

// Takes effect with the next block. The one-pole states are left alone, so the band split runs on
// without a jump.
void SaturatorStage::apply (const settings::SaturatorSettings& s) noexcept { current = guardedSettings (s); }

void SaturatorStage::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    const float w = std::clamp (current.dryWet, 0.0f, 1.0f);
    const float dryShare = 1.0f - w;
    const float q = lowpassCoeff;
    const float preGain = current.preGain;
    const float satDriveGain = current.drive;
    const bool cubicOn = current.cubicCoef > 1.0e-5f;
    const float cubic = current.cubicCoef;
    const float clipBlend = current.clipBlend;
    const float tanhBlend = 1.0f - current.clipBlend;
    const bool asymOn = current.asymMix > 1.0e-4f;
    const float asymMix = current.asymMix;
    const float asymKeep = 1.0f - current.asymMix;
    const float bias = current.asymBias;
    const float square = current.squareCoef;
    const float highMix = current.highBandMix;
    const float highDrive = current.highBandDrive;
    const float outGain = current.outputGain;
    const float trim = current.outputTrim;

    // The values are matched to the fields by position and nearly all are floats, so swapping two
    // would still compile. Keep this list in step with the declaration of SaturatorBlend.
    const shared::simd::SaturatorBlend blend { clipBlend, tanhBlend, asymKeep, asymMix, square, highMix, outGain, trim, dryShare, w, asymOn };
    constexpr std::size_t runLength = shared::simd::kMathsRunLength;

    // The curves' arguments from the driven samples o of a run (already in
    // shaped): the cubic bend u (in shaped), the core and the asymmetric
    // tanh arguments. Nothing here is serial, so the compiler runs it four
    // lanes at a time.
    const auto curveArguments = [&] (float* shaped, float* coreTanh, float* asymTanh, std::size_t count) noexcept
    {
        // Has to come first, since both tanh arguments are built from the bent value. With a
        // coefficient of 0.1 a sample of 1 becomes 0.9 and 2 becomes 1.2; past about 1.83 the
        // curve turns back down.
        if (cubicOn)
            for (std::size_t i = 0; i < count; ++i)
            {
                const float o = shaped[i];
                shaped[i] = o - cubic * (o * o * o);
            }

        for (std::size_t i = 0; i < count; ++i)
            coreTanh[i] = 0.78f * shaped[i];

        if (asymOn)
            for (std::size_t i = 0; i < count; ++i)
            {
                const float u = shaped[i];
                // The bias changes the slope by sign: at 0.1 positive samples are scaled by 0.82
                // and negative ones by 0.62, which makes the curve uneven.
                const float b = u >= 0.0f ? bias : -bias;
                asymTanh[i] = u * (0.72f + b);
            }
    };

    // Two channels have one-poles of their own: their recursions run side by
    // side, each with its own operations in its own order, so neither waits
    // on the other's latency, and each curve's arguments of both go through
    // one tanh run.
    if (buffer.getNumChannels() == 2)
    {
        float p0 = lowpassState[0], p1 = lowpassState[1];
        float* data0 = buffer.getWritePointer (0);
        float* data1 = buffer.getWritePointer (1);

        for (int start = 0; start < n; start += (int) runLength)
        {
            const auto count = std::min ((std::size_t) (n - start), runLength);
            float* d0 = data0 + start;
            float* d1 = data1 + start;
            float shaped[2 * runLength], coreTanh[2 * runLength], asymTanh[2 * runLength], highTanh[2 * runLength];
            // Channel 1 starts right after channel 0's samples, not at runLength, so a short last
            // run has no gap either. With a count of 20 the channels take entries 0..19 and
            // 20..39, and one call covers all 40.
            const std::size_t second = count;

            // The serial part: the one-pole splitting off the high band.
            for (std::size_t i = 0; i < count; ++i)
            {
                const float o0 = d0[i] * preGain * satDriveGain;
                const float o1 = d1[i] * preGain * satDriveGain;
                const float h0 = o0 - p0; // the high band against the previous state
                const float h1 = o1 - p1;
                // Equals (1 - q) times the input plus q times the old state. At q = 0.877 a step
                // to 1 moves the state from 0 to 0.123, so the high band reads 1 and then 0.877.
                p0 = o0 - q * (o0 - p0);
                p1 = o1 - q * (o1 - p1);
                shaped[i] = o0;
                shaped[second + i] = o1;
                highTanh[i] = highDrive * h0;
                highTanh[second + i] = highDrive * h1;
            }

            curveArguments (shaped, coreTanh, asymTanh, 2 * count);

            tanhRun (coreTanh, coreTanh, 2 * count);
            tanhRun (highTanh, highTanh, 2 * count);
            // With the asymmetric part off this array is never filled, so it must not be run
            // through tanh; the blend learns of it through its asymOn field.
            if (asymOn)
                tanhRun (asymTanh, asymTanh, 2 * count);

            // Nothing before this writes to the buffer, so the blend still finds the input samples
            // in d0 and d1.
            shared::simd::saturatorBlend (d0, shaped, coreTanh, asymTanh, highTanh, count, blend);
            shared::simd::saturatorBlend (d1, shaped + second, coreTanh + second, asymTanh + second, highTanh + second,
                                          count, blend);
        }

        // The loop worked on local copies, so the states have to be stored for the next block to
        // carry on from them.
        lowpassState[0] = p0;
        lowpassState[1] = p1;
        return;
    }

    // Any channel count other than two comes here, one channel at a time with the same arithmetic
    // as above, so a change to one branch belongs in the other too.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        // A reference, so the state is updated in place and needs no storing afterwards.
        float& p = lowpassState[slotFor (ch)];
        float* data = buffer.getWritePointer (ch);

        for (int start = 0; start < n; start += (int) runLength)
        {
            const auto count = std::min ((std::size_t) (n - start), runLength);
            float* d = data + start;
            float shaped[runLength], coreTanh[runLength], asymTanh[runLength], highTanh[runLength];

            // The serial part: the one-pole splitting off the high band.
            for (std::size_t i = 0; i < count; ++i)
            {
                const float o = d[i] * preGain * satDriveGain;
                const float h = o - p; // the high band against the previous state
                p = o - q * (o - p);
                shaped[i] = o;
                highTanh[i] = highDrive * h;
            }

            curveArguments (shaped, coreTanh, asymTanh, count);

            tanhRun (coreTanh, coreTanh, count);
            tanhRun (highTanh, highTanh, count);
            if (asymOn)
                tanhRun (asymTanh, asymTanh, count);

            shared::simd::saturatorBlend (d, shaped, coreTanh, asymTanh, highTanh, count, blend);
        }
    }
}
} // namespace zr::dsp
