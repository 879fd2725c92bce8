#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace shared::dsp
{
// JUCE's Reverb (the Freeverb design) for its mono path, bit for bit the same
// as juce::Reverb::processMono as built for Intel processors, restructured for
// speed: the eight combs run side by side in vector lanes, and the all-passes
// and the final mix run over whole runs of samples. Same parameters, tunings, ramps and state semantics
// (setSampleRate clears the lines and restarts a line whose length changes;
// reset clears them and keeps the positions).
class MonoFreeverb
{
public:
    using Parameters = juce::Reverb::Parameters;

    // Whether juce::Reverb, as built here, adds and subtracts 0.1 at its comb
    // and all-pass states to keep them out of the denormal range: JUCE does it
    // on Intel processors only.
#if JUCE_INTEL && ! JUCE_NO_DENORMALISATION
    static constexpr bool kJuceReverbUndenormalises = true;
#else
    static constexpr bool kJuceReverbUndenormalises = false;
#endif

    // The add and subtract round away the lowest bits of every state, so they
    // shape the sound, not only the cost: the plug-in keeps them on every
    // processor (the default), and its reverb sounds the same on Arm as on
    // Intel. false gives juce::Reverb's arithmetic where JUCE leaves them out.
    explicit MonoFreeverb (bool undenormaliseStates = true);

    // Allocates the delay lines: call it off the audio thread.
    void setSampleRate (double sampleRate);
    void setParameters (const Parameters& newParameters) noexcept;
    const Parameters& getParameters() const noexcept { return parameters; }

    // How long the reverb can ring, in seconds, before an impulse has fallen
    // by decayDb, at this room size (not frozen; a frozen reverb rings for
    // ever). The slowest decay is that of the longest comb at DC, where the
    // damping filter in its loop passes everything and each trip round the
    // loop costs only the feedback. No credit is taken for the -36.5 dB at
    // which the combs take in the signal, nor for the damping of the highs,
    // so the figure is an upper bound at every sample rate (the lines scale
    // with the rate).
    static double ringSeconds (float roomSize, double decayDb) noexcept;

    void reset() noexcept;
    // Puts every parameter ramp at its target at once (juce::Reverb's reset
    // leaves them gliding; a caller that wants a clean start calls this too).
    void finishRamps() noexcept;
    void processMono (float* samples, int numSamples) noexcept;
    // The reverb laid over its input in the same pass: each sample becomes
    // x * overDry + r, where r is what processMono would have made of x.
    void processMonoOver (float* samples, int numSamples, float overDry) noexcept;

private:
    static constexpr int kCombs = 8;
    static constexpr int kAllPasses = 4;
    static constexpr int kMaxRun = 128;

    struct Line
    {
        std::vector<float> buffer;
        int index = 0;

        void setSize (int size);
        int size() const noexcept { return (int) buffer.size(); }
        void read (float* out, int count) const noexcept;
        void writeAndAdvance (const float* in, int count) noexcept;

        // The next `count` slots when they do not wrap (nullptr when they
        // do): a run can then read and write them in place, each sample read
        // before it is overwritten, and only advance afterwards.
        float* unwrapped (int count) noexcept { return index + count <= size() ? buffer.data() + index : nullptr; }
        void advance (int count) noexcept { index = (index + count) % size(); }
    };

    void processRun (float* samples, int count, bool mixOver, float overDry) noexcept;

    bool undenormalise = true;
    Parameters parameters;
    float gain = 0.015f;
    std::array<Line, kCombs> combs;
    std::array<float, kCombs> combLast {};
    std::array<Line, kAllPasses> allPasses;
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1;
    // No run may be longer than the shortest line: within a run, every read
    // is of a value written before the run began.
    int runLength = 1;
};
} // namespace shared::dsp
