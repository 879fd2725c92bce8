#include "dsp/VorazFeedbackShifterStage.h"

#include "dsp/SignalGuards.h"

#include "shared/simd/LaneOps.h"
#include "shared/simd/VectorOps.h"
#include "shared/settings/SettingsGuards.h"

#include <algorithm>
#include <cmath>

namespace zr::dsp
{
namespace
{
// Pole frequencies of the two all-pass paths. They interleave, which keeps
// path B roughly 78° ahead of path A from about 100 Hz to 1 kHz at 48 kHz.
constexpr std::array<double, 4> kPathAHz { 15.0, 150.0, 1500.0, 15000.0 };
constexpr std::array<double, 4> kPathBHz { 45.0, 450.0, 4500.0, 15500.0 };

float allPassCoeff (double hz, double sr) noexcept
{
    const double fc = std::min (hz, 0.49 * sr);
    const double t = std::tan (juce::MathConstants<double>::pi * fc / sr);
    return (float) ((t - 1.0) / (t + 1.0));
}

// First-order all-pass (c + z^-1) / (1 + c z^-1).
inline float allPass (float x, float c, float& s) noexcept
{
    const float y = c * x + s;
    s = x - c * y;
    return y;
}
} // namespace

void LiveFrequencyShifter::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;

    for (auto& ch : channels)
        for (std::size_t i = 0; i < 4; ++i)
        {
            ch.coeffA[i] = allPassCoeff (kPathAHz[i], sampleRate);
            ch.coeffB[i] = allPassCoeff (kPathBHz[i], sampleRate);
        }

    reset();
}

void LiveFrequencyShifter::reset() noexcept
{
    for (auto& ch : channels)
    {
        ch.stateA.fill (0.0f);
        ch.stateB.fill (0.0f);
    }
    phase.fill (0.0);
}

void LiveFrequencyShifter::processChannel (float* samples, unsigned long channel, int numSamples) noexcept
{
    const float hz = std::abs (shiftHz);
    if (! (hz >= 0.5f))
        return;

    const double sr = sampleRate > 0.0 ? sampleRate : 44100.0;
    if (numSamples <= 0 || channel > 1)
        return;

    auto& rec = channels[channel];
    const auto ca = rec.coeffA;
    const auto cb = rec.coeffB;
    auto sa = rec.stateA;
    auto sb = rec.stateB;
    const double step = (double) hz / sr;
    const float sign = shiftNegative ? -1.0f : 1.0f;
    double phi = phase[channel];

    // The oscillator turns by a fixed angle per sample, so after an exact
    // sine and cosine of the phase it advances by rotation. Re-anchoring on
    // the phase every few hundred samples keeps the rotation's drift far
    // below float precision; the phase itself advances exactly as before.
    constexpr int kAnchorInterval = 256;
    const double turn = juce::MathConstants<double>::twoPi * step;
    const double turnCos = std::cos (turn);
    const double turnSin = std::sin (turn);
    double oscCos = 0.0, oscSin = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        if (i % kAnchorInterval == 0)
        {
            const double angle = juce::MathConstants<double>::twoPi * phi;
            oscCos = std::cos (angle);
            oscSin = std::sin (angle);
        }

        const float x = samples[i];
        const float re = allPass (allPass (allPass (allPass (x, ca[0], sa[0]), ca[1], sa[1]), ca[2], sa[2]), ca[3], sa[3]);
        const float im = allPass (allPass (allPass (allPass (x, cb[0], sb[0]), cb[1], sb[1]), cb[2], sb[2]), cb[3], sb[3]);
        samples[i] = re * (float) oscCos + (sign * im) * (float) oscSin;

        const double nextCos = oscCos * turnCos - oscSin * turnSin;
        oscSin = oscSin * turnCos + oscCos * turnSin;
        oscCos = nextCos;
        phi += step;
        if (phi >= 1.0)
            phi -= std::floor (phi);
    }

    rec.stateA = sa;
    rec.stateB = sb;
    phase[channel] = phi;
}

void LiveFrequencyShifter::processPair (float* samples0, float* samples1, int numSamples) noexcept
{
#if ZUNK_LANE_OPS4
    const float hz = std::abs (shiftHz);
    if (! (hz >= 0.5f) || numSamples <= 0)
        return;

    using O = shared::simd::detail::Ops4;
    using VF = O::VF;

    // The four all-pass paths side by side: channel 0's A and B, then
    // channel 1's, each lane with its own coefficients and states.
    VF c[4], st[4];
    for (std::size_t k = 0; k < 4; ++k)
    {
        const float cs[4] = { channels[0].coeffA[k], channels[0].coeffB[k], channels[1].coeffA[k], channels[1].coeffB[k] };
        const float ss[4] = { channels[0].stateA[k], channels[0].stateB[k], channels[1].stateA[k], channels[1].stateB[k] };
        c[k] = O::load (cs);
        st[k] = O::load (ss);
    }

    const double sr = sampleRate > 0.0 ? sampleRate : 44100.0;
    const double step = (double) hz / sr;
    const float sign = shiftNegative ? -1.0f : 1.0f;
    double phi0 = phase[0], phi1 = phase[1];

    // The oscillators as processChannel runs them, one per channel.
    constexpr int kAnchorInterval = 256;
    const double turn = juce::MathConstants<double>::twoPi * step;
    const double turnCos = std::cos (turn);
    const double turnSin = std::sin (turn);
    double cos0 = 0.0, sin0 = 0.0, cos1 = 0.0, sin1 = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        if (i % kAnchorInterval == 0)
        {
            const double angle0 = juce::MathConstants<double>::twoPi * phi0;
            cos0 = std::cos (angle0);
            sin0 = std::sin (angle0);
            const double angle1 = juce::MathConstants<double>::twoPi * phi1;
            cos1 = std::cos (angle1);
            sin1 = std::sin (angle1);
        }

        const float in[4] = { samples0[i], samples0[i], samples1[i], samples1[i] };
        VF x = O::load (in);
        for (std::size_t k = 0; k < 4; ++k)
        {
            const VF y = O::add (O::mul (c[k], x), st[k]);
            st[k] = O::sub (x, O::mul (c[k], y));
            x = y;
        }
        float out[4];
        O::store (out, x);

        samples0[i] = out[0] * (float) cos0 + (sign * out[1]) * (float) sin0;
        samples1[i] = out[2] * (float) cos1 + (sign * out[3]) * (float) sin1;

        const double next0 = cos0 * turnCos - sin0 * turnSin;
        sin0 = sin0 * turnCos + cos0 * turnSin;
        cos0 = next0;
        const double next1 = cos1 * turnCos - sin1 * turnSin;
        sin1 = sin1 * turnCos + cos1 * turnSin;
        cos1 = next1;
        phi0 += step;
        if (phi0 >= 1.0)
            phi0 -= std::floor (phi0);
        phi1 += step;
        if (phi1 >= 1.0)
            phi1 -= std::floor (phi1);
    }

    for (std::size_t k = 0; k < 4; ++k)
    {
        float ss[4];
        O::store (ss, st[k]);
        channels[0].stateA[k] = ss[0];
        channels[0].stateB[k] = ss[1];
        channels[1].stateA[k] = ss[2];
        channels[1].stateB[k] = ss[3];
    }
    phase[0] = phi0;
    phase[1] = phi1;
#else
    processChannel (samples0, 0, numSamples);
    processChannel (samples1, 1, numSamples);
#endif
}

//==============================================================================
void VorazFeedbackShifterStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    shifter.prepare (spec.sampleRate);

    // At least one sample per channel so the split can always work in pieces.
    const int channels = std::max (1, (int) spec.numChannels);
    const int samples = std::max (1, (int) spec.maximumBlockSize);
    if (lowBand.getNumChannels() != channels || lowBand.getNumSamples() != samples)
        lowBand.setSize (channels, samples);

    crossoverStates.assign ((std::size_t) channels, 0.0f);
}

void VorazFeedbackShifterStage::reset() noexcept
{
    shifter.reset();
    std::fill (crossoverStates.begin(), crossoverStates.end(), 0.0f);
}

void VorazFeedbackShifterStage::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumChannels();
    const int length = buffer.getNumSamples();

    if (! (std::abs (current.shiftHz) >= 0.5f) || length <= 0 || n <= 0)
        return;

    if (current.splitOn && lowBand.getNumSamples() > 0 && ! crossoverStates.empty())
    {
        processSplit (buffer);
        return;
    }

    if (n >= 2)
        shifter.processPair (buffer.getWritePointer (0), buffer.getWritePointer (1), length);
    else
        shifter.processChannel (buffer.getWritePointer (0), 0, length);

    if (current.outputGain != 1.0f)
        for (int ch = 0; ch < n; ++ch)
            shared::simd::bufferScale (buffer.getWritePointer (ch), current.outputGain, (std::size_t) length);
}

// A block longer than the prepared size is split in pieces of the low band's
// length rather than regrowing it on the audio thread; the shifter and the
// crossover carry their state from piece to piece, so the result is the same.
void VorazFeedbackShifterStage::processSplit (juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumChannels();
    const int length = buffer.getNumSamples();
    const int piece = lowBand.getNumSamples();
    const float a = crossover.coeff;
    const float g = crossover.gain;
    const float gain = current.outputGain;

    // Two channels with their own low bands and states take the shifter
    // together, piece by piece; each channel's steps stay in their order.
    if (n == 2 && lowBand.getNumChannels() >= 2 && crossoverStates.size() >= 2)
    {
        float* data[2] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
        for (int start = 0; start < length; start += piece)
        {
            const int count = std::min (piece, length - start);
            for (int ch = 0; ch < 2; ++ch)
            {
                float* low = lowBand.getWritePointer (ch);
                float* x = data[ch] + start;
                float s = crossoverStates[(std::size_t) ch];
                for (int i = 0; i < count; ++i)
                {
                    s = a * s + g * x[i];
                    low[i] = s;
                    x[i] = x[i] - s;
                }
                crossoverStates[(std::size_t) ch] = s;
            }

            shifter.processPair (data[0] + start, data[1] + start, count);

            for (int ch = 0; ch < 2; ++ch)
            {
                const float* low = lowBand.getReadPointer (ch);
                float* x = data[ch] + start;
                for (int i = 0; i < count; ++i)
                    x[i] = gain * (x[i] + low[i]);
            }
        }
        return;
    }

    for (int ch = 0; ch < n; ++ch)
    {
        float* low = lowBand.getWritePointer (ch % lowBand.getNumChannels());
        float& state = crossoverStates[(std::size_t) ch % crossoverStates.size()];
        float* data = buffer.getWritePointer (ch);

        for (int start = 0; start < length; start += piece)
        {
            const int count = std::min (piece, length - start);
            float* x = data + start;
            float s = state;

            for (int i = 0; i < count; ++i)
            {
                s = a * s + g * x[i];
                low[i] = s;
                x[i] = x[i] - s;
            }

            state = s;

            if (ch < 2)
                shifter.processChannel (x, (unsigned long) ch, count);

            for (int i = 0; i < count; ++i)
                x[i] = gain * (x[i] + low[i]);
        }
    }
}
} // namespace zr::dsp

namespace zr::dsp
{
void VorazFeedbackShifterStage::apply (const settings::ShifterSettings& settingsIn) noexcept
{
    // A shift past the rate's design range or a crossover outside it means
    // nothing; the output gain is a level factor.
    using settings::guarded;
    const settings::ShifterSettings d {};
    const float highestHz = kMaxDesignFraction * (float) sampleRate;
    auto s = settingsIn;
    s.shiftHz = guarded (s.shiftHz, -highestHz, highestHz, d.shiftHz);
    s.crossoverHz = guarded (s.crossoverHz, kMinDesignHz, highestHz, d.crossoverHz);
    s.outputGain = guarded (s.outputGain, 0.0f, settings::kMaxLinearGain, d.outputGain);
    current = s;
    shifter.shiftHz = s.shiftHz;
    shifter.shiftNegative = s.shiftHz < 0.0f;

    crossover.coeff = (float) std::exp (-juce::MathConstants<double>::twoPi * (double) current.crossoverHz / sampleRate);
    crossover.gain = 1.0f - crossover.coeff;
}
} // namespace zr::dsp
