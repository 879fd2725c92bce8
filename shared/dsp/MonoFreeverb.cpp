#include "shared/dsp/MonoFreeverb.h"

#include "shared/simd/CombBank.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <cstring>

namespace shared::dsp
{
namespace
{
// The ramp's next count values, as count calls of getNextValue give them; a
// ramp at rest gives its target every time.
void nextValues (juce::SmoothedValue<float>& ramp, float* out, std::size_t count) noexcept
{
    if (! ramp.isSmoothing())
    {
        std::fill (out, out + count, ramp.getTargetValue());
        return;
    }

    for (std::size_t i = 0; i < count; ++i)
        out[i] = ramp.getNextValue();
}

} // namespace

void MonoFreeverb::Line::setSize (int size)
{
    // At least one slot, so that the modulo by size() when advancing never divides by zero.
    size = std::max (size, 1);
    if (size != (int) buffer.size())
    {
        index = 0;
        buffer.assign ((std::size_t) size, 0.0f);
    }
    std::fill (buffer.begin(), buffer.end(), 0.0f);
}

void MonoFreeverb::Line::read (float* out, int count) const noexcept
{
    // Copies up to the line's end, then the rest from its start: with 100 slots, index 90 and
    // count 64, that is 10 and then 54. count must not exceed size(), or the second copy would run
    // past the line.
    const int first = std::min (count, size() - index);
    std::memcpy (out, buffer.data() + index, sizeof (float) * (std::size_t) first);
    std::memcpy (out + first, buffer.data(), sizeof (float) * (std::size_t) (count - first));
}

void MonoFreeverb::Line::writeAndAdvance (const float* in, int count) noexcept
{
    const int first = std::min (count, size() - index);
    std::memcpy (buffer.data() + index, in, sizeof (float) * (std::size_t) first);
    std::memcpy (buffer.data(), in + first, sizeof (float) * (std::size_t) (count - first));
    index = (index + count) % size();
}

MonoFreeverb::MonoFreeverb (bool undenormaliseStates) : undenormalise (undenormaliseStates)
{
    // Targets come first because setSampleRate's ramp resets jump to them, so a new reverb starts
    // with its ramps at rest.
    setParameters (Parameters());
    setSampleRate (44100.0);
}

namespace
{
constexpr short combTunings[] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 }; // at 44.1 kHz
}

double MonoFreeverb::ringSeconds (float roomSize, double decayDb) noexcept
{
    // The same feedback formula as in setParameters. Room size 0.5 gives 0.84, a loss of about
    // 1.51 dB per trip; a 60 dB decay then takes about 39.6 trips of 36.7 ms, or 1.45 s.
    const double loopGain = (double) (roomSize * 0.28f + 0.7f);
    const double lossPerTripDb = -20.0 * std::log10 (loopGain);
    // A loop gain of 1 or more (room size above about 1.07) never decays; the negated test also
    // catches NaN.
    if (! (lossPerTripDb > 0.0))
        return std::numeric_limits<double>::infinity();

    const double longestComb = (double) *std::max_element (std::begin (combTunings), std::end (combTunings)) / 44100.0;
    return decayDb / lossPerTripDb * longestComb;
}

void MonoFreeverb::setSampleRate (double sampleRate)
{
    static const short allPassTunings[] = { 556, 441, 341, 225 };
    const int intSampleRate = (int) sampleRate;

    // Starts at the size of processRun's stack arrays and shrinks to the shortest line. At 44.1
    // kHz that line has 225 slots and runs stay at 64; at 8 kHz it has 40, and so do the runs.
    runLength = kMaxRun;

    for (int i = 0; i < kCombs; ++i)
    {
        // The integer division rounds down: 1116 slots at 44.1 kHz become 1214 at 48 kHz.
        combs[(std::size_t) i].setSize ((intSampleRate * combTunings[i]) / 44100);
        runLength = std::min (runLength, combs[(std::size_t) i].size());
    }

    combLast = {};

    for (int i = 0; i < kAllPasses; ++i)
    {
        allPasses[(std::size_t) i].setSize ((intSampleRate * allPassTunings[i]) / 44100);
        runLength = std::min (runLength, allPasses[(std::size_t) i].size());
    }

    const double smoothTime = 0.01;
    // Besides setting a 10 ms glide, reset ends a glide in progress at its target.
    damping.reset (sampleRate, smoothTime);
    feedback.reset (sampleRate, smoothTime);
    dryGain.reset (sampleRate, smoothTime);
    wetGain1.reset (sampleRate, smoothTime);
}

void MonoFreeverb::setParameters (const Parameters& newParameters) noexcept
{
    const float wetScaleFactor = 3.0f;
    const float dryScaleFactor = 2.0f;
    const bool frozen = newParameters.freezeMode >= 0.5f;

    const float wet = newParameters.wetLevel * wetScaleFactor;
    dryGain.setTargetValue (newParameters.dryLevel * dryScaleFactor);
    // The mono path uses only the first of the two wet gains.
    wetGain1.setTargetValue (0.5f * wet * (1.0f + newParameters.width));
    // Unlike the ramped values, this gain switches at once. Freezing shuts out new input while
    // undamped feedback of 1 keeps the combs' contents circulating.
    gain = frozen ? 0.0f : 0.015f;
    parameters = newParameters;

    if (frozen)
    {
        damping.setTargetValue (0.0f);
        feedback.setTargetValue (1.0f);
    }
    else
    {
        damping.setTargetValue (parameters.damping * 0.4f);
        feedback.setTargetValue (parameters.roomSize * 0.28f + 0.7f);
    }
}

void MonoFreeverb::reset() noexcept
{
    for (auto& c : combs)
        std::fill (c.buffer.begin(), c.buffer.end(), 0.0f);
    // The filter states must go with the lines, or the old sound would leak back into the cleared
    // combs.
    combLast = {};
    for (auto& a : allPasses)
        std::fill (a.buffer.begin(), a.buffer.end(), 0.0f);
}

void MonoFreeverb::finishRamps() noexcept
{
    for (auto* ramp : { &damping, &feedback, &dryGain, &wetGain1 })
        ramp->setCurrentAndTargetValue (ramp->getTargetValue());
}

void MonoFreeverb::processMono (float* samples, int numSamples) noexcept
{
    for (int start = 0; start < numSamples; start += runLength)
        processRun (samples + start, std::min (runLength, numSamples - start), false, 1.0f);
}

void MonoFreeverb::processMonoOver (float* samples, int numSamples, float overDry) noexcept
{
    for (int start = 0; start < numSamples; start += runLength)
        processRun (samples + start, std::min (runLength, numSamples - start), true, overDry);
}

void MonoFreeverb::processRun (float* samples, int count, bool mixOver, float overDry) noexcept
{
    constexpr auto bank = shared::simd::kCombBankSize;
    static_assert (bank == (std::size_t) kCombs);

    float input[kMaxRun], damp[kMaxRun], oneMinusDamp[kMaxRun], fb[kMaxRun], dry[kMaxRun], wet1[kMaxRun];
    float reads[kCombs][kMaxRun], writes[kCombs][kMaxRun];
    const auto n = (std::size_t) count;

    for (std::size_t i = 0; i < n; ++i)
        input[i] = samples[i] * gain;

    // Ramps at rest give their targets on every sample: the run takes them
    // once (steady), not spelt out per sample.
    const bool steady = ! (damping.isSmoothing() || feedback.isSmoothing() || dryGain.isSmoothing()
                           || wetGain1.isSmoothing());
    const auto rampLength = steady ? std::min<std::size_t> (n, 1) : n;
    nextValues (damping, damp, rampLength);
    nextValues (feedback, fb, rampLength);
    nextValues (dryGain, dry, rampLength);
    nextValues (wetGain1, wet1, rampLength);
    for (std::size_t i = 0; i < rampLength; ++i)
        oneMinusDamp[i] = 1.0f - damp[i];

    // The combs, in parallel: every read of the run was written before it, so
    // the lines hand over the whole run at once. Their outputs add up in comb
    // order, as one sample at a time would.
    // A run that does not wrap is read and written in the line itself (the
    // bank reads each sample before it writes it); one that wraps goes
    // through copies.
    const float* readRuns[kCombs];
    float* writeRuns[kCombs];
    float* inPlace[kCombs];
    for (std::size_t j = 0; j < bank; ++j)
    {
        inPlace[j] = combs[j].unwrapped (count);
        if (inPlace[j] != nullptr)
        {
            readRuns[j] = inPlace[j];
            writeRuns[j] = inPlace[j];
        }
        else
        {
            combs[j].read (reads[j], count);
            readRuns[j] = reads[j];
            writeRuns[j] = writes[j];
        }
    }

    // The all-passes' lines likewise: in place where the run does not wrap
    // (each slot is read before it is written), through copies where it does.
    float lines[kAllPasses][kMaxRun], writtens[kAllPasses][kMaxRun];
    const float* delayed[kAllPasses];
    float* out[kAllPasses];
    for (std::size_t k = 0; k < (std::size_t) kAllPasses; ++k)
    {
        float* const slots = allPasses[k].unwrapped (count);
        if (slots != nullptr)
        {
            delayed[k] = slots;
            out[k] = slots;
        }
        else
        {
            allPasses[k].read (lines[k], count);
            delayed[k] = lines[k];
            out[k] = writtens[k];
        }
    }

    // The sum of the combs' reads (in comb order from 0), the combs, the
    // all-passes in series (a run is no longer than any line, so no all-pass
    // reads what another sample of the run writes) and the mix, in one pass.
    static_assert (kAllPasses == (int) shared::simd::kAllPassSeriesSize);
    const shared::simd::ReverbRunLines runLines { readRuns, writeRuns, combLast.data(), delayed, out };
    const shared::simd::ReverbRunRamps ramps { input, damp, oneMinusDamp, fb, wet1, dry, mixOver, overDry, steady };
    shared::simd::reverbRun (samples, runLines, ramps, n, undenormalise);

    for (std::size_t j = 0; j < bank; ++j)
    {
        if (inPlace[j] != nullptr)
            combs[j].advance (count);
        else
            combs[j].writeAndAdvance (writes[j], count);
    }

    for (std::size_t k = 0; k < (std::size_t) kAllPasses; ++k)
    {
        if (out[k] != delayed[k])
            allPasses[k].writeAndAdvance (writtens[k], count);
        else
            allPasses[k].advance (count);
    }
}
} // namespace shared::dsp
