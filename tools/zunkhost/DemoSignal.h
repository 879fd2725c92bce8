#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace zunkhost
{

/** Length of the built-in demo, in seconds. */
constexpr double demoDurationSeconds = 4.0;

/** The number of samples the demo has at this rate. */
int getDemoLength (double sampleRate);

/** A short stereo piece to hear the effect on when there's no input file:
    two decaying chords (A minor 9, then F major 7) spread across the stereo
    field, a kick on every beat and a noisy snare on the off-beats, at 60 BPM.
    It is the same, sample for sample, on every run, and peaks at -3 dBFS.
*/
juce::AudioBuffer<float> makeDemoSignal (double sampleRate);

} // namespace zunkhost
