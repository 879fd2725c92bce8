#pragma once

#include "shared/dsp/DriveColor.h"
#include "shared/settings/StageSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/DuplicatedBiquad.h"

#include <array>

namespace zr::dsp
{
// Drive with a parallel wet path, optional tone filters and a crest-dependent
// post shelf. The graph runs it only while the wide macro is engaged; it takes
// the mapping's settings through apply, which designs the switched-on filters.
class OverdriveStage
{
public:
    using Filter = DuplicatedBiquad;

    // Clears the states, gives the five filters neutral designs and sizes the
    // scratch copy for the largest block.
    void prepare (const juce::dsp::ProcessSpec& spec);
    void process (juce::AudioBuffer<float>& buffer);

    // Takes a mapping pass's settings: keeps the shelf frequencies between
    // 80 Hz and 45 % of the rate, switches each tone filter on or off and
    // designs the switched-on ones (a switched-off filter keeps its last
    // design; process bypasses it).
    void apply (const settings::OverdriveSettings& s);

    // The same as apply (settings()): the blocks since the last apply moved
    // only the post shelf (the crest tilt), so only it is put back, its
    // design taken from the one apply made.
    void reapply();

    // Clears every audio-carrying state (emphasis, all-pass, delay ring,
    // filters); settings, coefficients and the crest measure stay.
    void reset() noexcept;
    static constexpr int latencySamples() noexcept { return 0; }

    // What apply and the blocks since derived from the settings.
    struct Design
    {
        // The shelf frequencies as designed (kept in range).
        float preShelfHz = 3200.0f, wetShelfHz = 6000.0f, postShelfHz = 5600.0f;
        bool preShelfOn = false, wetLowpassOn = false, wetHighpassOn = false, wetShelfOn = false, postShelfOn = false;
        // The post shelf's gain after the crest tilt, and the crest measure
        // behind it (dB, smoothed across blocks).
        float postShelfAppliedDb = 0.0f;
        float crestDb = 12.0f;
    };

    // The settings of the last apply, as its guards left them.
    const settings::OverdriveSettings& settings() const noexcept { return current; }
    const Design& design() const noexcept { return derived; }
    const Filter& postShelfFilter() const noexcept { return postShelf; }

    static constexpr int kRingSize = 8;

private:
    settings::OverdriveSettings current;
    Design derived;
    double sampleRate = 44100.0;

    // tanh over a run of samples; the C library's per sample with exact maths.
    shared::simd::TanhRun tanhRun = &shared::simd::tanhRun;

    juce::AudioBuffer<float> scratch;
    Filter preShelf, wetLowpass, wetHighpass, wetShelf, postShelf;
    // The post shelf as the last apply designed it, for reapply; invalid
    // until an apply after the last prepare.
    std::array<float, 6> postShelfDesign {};
    bool appliedSincePrepare = false;
    // The crest measure's smoothing per block, set by prepare.
    double crestSmoothing = std::exp (-219.9114857512855 / 44100.0);

    // Per channel slot: channel 0 uses slot 0, every other channel slot 1.
    struct Slot
    {
        float prePrev = 0.0f, wetPrev = 0.0f, postPrev = 0.0f;
        float allpassIn = 0.0f, allpassOut = 0.0f;
        std::array<float, kRingSize> ring {};
        int ringIndex = 0;
    };
    std::array<Slot, 2> slots {};
    int preparedChannels = 0;

    void applyCrestTilt (const juce::AudioBuffer<float>& buffer);
    void keepFilterFrequenciesInRange() noexcept;
    void switchToneFilters() noexcept;
    void designSwitchedOnFilters();

    // The steps of process(): the crest tilt, the sample path with or without
    // the tone filters around it, and the output gain.
    struct SamplePath;
    bool crestTiltOn() const;
    void runFilteredPath (juce::AudioBuffer<float>& buffer, const SamplePath& path);
    void runDirectPath (juce::AudioBuffer<float>& buffer, const SamplePath& path) noexcept;
    void applyOutputGain (juce::AudioBuffer<float>& buffer) const noexcept;
};

// Soft saturator with a high-band exciter and a dry/wet blend.
class SaturatorStage
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec);
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    void apply (const settings::SaturatorSettings& s) noexcept;

    // Clears the one-pole states.
    void reset() noexcept { lowpassState = {}; }
    static constexpr int latencySamples() noexcept { return 0; }

    const settings::SaturatorSettings& settings() const noexcept { return current; }
    // The coefficient of the 1 kHz one-pole that splits off the high band,
    // and its states (channel 0, then every other channel).
    float lowpassCoefficient() const noexcept { return lowpassCoeff; }
    const std::array<float, 2>& lowpassStates() const noexcept { return lowpassState; }

private:
    settings::SaturatorSettings current;
    double sampleRate = 44100.0;
    std::array<float, 2> lowpassState {};
    float lowpassCoeff = 0.0f;

    // tanh over a run of samples; the C library's per sample with exact maths.
    shared::simd::TanhRun tanhRun = &shared::simd::tanhRun;
};
} // namespace zr::dsp
