/*
 * Synthesises a short stereo test piece from formulas. For each sample, the time is turned into
 * the sum of the chord notes, a kick and a snare, while the loudest value is tracked; a final gain
 * then sets the peak. Only the snare noise carries state from sample to sample, and its generators
 * are created anew in each call, so the output repeats exactly.
 */
#include "DemoSignal.h"

#include <cmath>

namespace zunkhost
{

namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    struct Note
    {
        double frequency, pan; // pan from -1 (left) to 1 (right)
    };

    struct Chord
    {
        double start;
        Note notes[5];
    };

    const Chord chords[] {
        { 0.0, { { 110.00, -0.6 }, { 164.81, 0.3 }, { 196.00, -0.3 }, { 261.63, 0.6 }, { 493.88, 0.0 } } },
        { 2.0, { {  87.31,  0.5 }, { 130.81, -0.5 }, { 164.81, 0.2 }, { 220.00, -0.2 }, { 329.63, 0.0 } } },
    };

    /** A fixed-seed generator, so that the snare's noise is the same on every run. */
    struct Noise
    {
        // Must not start at zero: the shifts and XORs would then yield zero forever.
        juce::uint32 state;

        double next() noexcept
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // Maps the 32-bit range to about -1 to 1; a state of 2147483648 gives 0.
            return state / 2147483648.0 - 1.0;
        }
    };

    double chordNote (const Note& note, double t)
    {
        if (t < 0.0)
            return 0.0;

        const auto attack = juce::jmin (1.0, t / 0.008);
        double sum = 0.0;

        // Higher harmonics start quieter and fade sooner: the fourth has 1/8 of the first's level
        // and decays twice as fast.
        for (int harmonic = 1; harmonic <= 5; ++harmonic)
        {
            const auto decay = std::exp (-t * std::sqrt ((double) harmonic) / 1.1);
            sum += std::sin (twoPi * note.frequency * harmonic * t) * decay / std::pow (harmonic, 1.5);
        }

        return attack * sum;
    }

    // The phase is the integral of the falling frequency, 45 + 115 * exp (-t / 0.035) Hz.
    // Multiplying t by the current frequency instead would bend the pitch wrongly.
    double kick (double t)
    {
        if (t < 0.0 || t > 0.6)
            return 0.0;

        // The pitch falls quickly from 160 Hz to 45 Hz.
        const auto phase = twoPi * (45.0 * t + 115.0 * 0.035 * (1.0 - std::exp (-t / 0.035)));
        return std::sin (phase) * std::exp (-t / 0.18) * juce::jmin (1.0, t / 0.002);
    }

    // Has no check for negative times, where the exponential would grow; the caller passes only 0
    // to 0.4 s.
    double snareTone (double t)
    {
        return std::sin (twoPi * 185.0 * t) * std::exp (-t / 0.05);
    }
}

int getDemoLength (double sampleRate)
{
    return (int) std::lround (demoDurationSeconds * sampleRate);
}

juce::AudioBuffer<float> makeDemoSignal (double sampleRate)
{
    const auto length = getDemoLength (sampleRate);
    juce::AudioBuffer<float> result (2, length);

    // Separate seeds make the noise differ between left and right, which widens the snare, while
    // its tone stays centred.
    Noise noise[2] { { 0x9e3779b9u }, { 0x7f4a7c15u } };
    double peak = 0.0;

    for (int i = 0; i < length; ++i)
    {
        const auto t = i / sampleRate;
        double left = 0.0, right = 0.0;

        for (const auto& chord : chords)
        {
            for (const auto& note : chord.notes)
            {
                const auto value = 0.12 * chordNote (note, t - chord.start);
                // Equal-power panning: -1 gives angle 0, left only; 0 gives a quarter of pi, about
                // 0.707 on each side. The squared gains always add up to 1.
                const auto angle = (note.pan + 1.0) * juce::MathConstants<double>::pi * 0.25;
                left += value * std::cos (angle);
                right += value * std::sin (angle);
            }
        }

        const auto beatTime = std::fmod (t, 1.0);
        const auto kickValue = 0.8 * kick (beatTime);
        left += kickValue;
        right += kickValue;

        // At t = 2.5 beatTime is 0.5 and snareTime 0, so the snare starts half a second after the
        // kick.
        const auto snareTime = beatTime - 0.5;

        if (snareTime >= 0.0 && snareTime < 0.4)
        {
            const auto envelope = std::exp (-snareTime / 0.07);
            const auto tone = 0.5 * snareTone (snareTime);
            left += 0.35 * (noise[0].next() * envelope + tone);
            right += 0.35 * (noise[1].next() * envelope + tone);
        }

        result.setSample (0, i, (float) left);
        result.setSample (1, i, (float) right);
        peak = juce::jmax (peak, std::abs (left), std::abs (right));
    }

    // One gain for both channels preserves the stereo balance; the check avoids dividing by zero
    // for an empty or silent signal.
    if (peak > 0.0)
        result.applyGain ((float) (juce::Decibels::decibelsToGain (-3.0) / peak));

    return result;
}

} // namespace zunkhost
