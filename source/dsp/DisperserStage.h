#pragma once

#include "shared/simd/AllpassChains.h"
#include "shared/settings/StageSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/DuplicatedBiquad.h"

#include <array>
#include <cstddef>
#include <vector>

namespace zr::dsp
{
// Phase smearing: cascaded second-order all-pass sections at a centre
// frequency, then two parallel chains of first-order all-pass sections whose
// frequencies follow an envelope (and, at very low settings, a slow LFO),
// an optional post equaliser and a fixed chain gain.
//
// The named per-sample operations (buildPhaserStageHz, modulatedCenterHz,
// lowRollCenterSmoothCoeff, processPhaserChainFeedforward) are the model in
// its plainest form; process() computes the same thing with the per-sample
// work shared between channels and the tuning read once per block.
class DisperserStage
{
public:
    static constexpr int kMaxKhStages = 16;
    static constexpr int kMaxPhaserStages = shared::simd::kMaxAllpassChainStages;

    using FirstOrderApState = shared::simd::FirstOrderAllpassState;

    // Normalised second-order section (a0 = 1).
    struct KhSection
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    };

    struct KhState
    {
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    };

    using PhaserChainState = std::array<FirstOrderApState, kMaxPhaserStages>;
    using StageHz = std::array<float, kMaxPhaserStages>;

    DisperserStage();

    void prepare (const juce::dsp::ProcessSpec& spec);
    // Takes the voicing (depth, mode, centre, section counts, Q, centre
    // smoothing), rebuilds the model and the post equaliser and restarts
    // both chain centres at the centre.
    void apply (const settings::DisperserSettings& s);
    // The same as apply (settings()): the blocks since the last apply moved
    // only the chain centres, so only they start again at the centre.
    void reapply();
    void reset() noexcept;
    static constexpr int latencySamples() noexcept { return 0; }
    const settings::DisperserSettings& settings() const noexcept { return current; }
    void process (juce::AudioBuffer<float>& buffer);

    void buildPhaserStageHz (float centreHz, StageHz& stageHz) const noexcept;
    float modulatedCenterHz (float envelopeValue, float phase, std::size_t chainIndex) const noexcept;
    float lowRollCenterSmoothCoeff (float centreHz, float targetHz) const noexcept;
    float processPhaserChainFeedforward (float x, PhaserChainState& state, const StageHz& stageHz, bool) const noexcept;

    // The depth of the settings in place; 0 at (or near) DISPERS 0.
    float shapedAmount() const noexcept { return current.depth; }
    // True at the lowest frequency settings, where an LFO moves the chains.
    bool lowRollMode() const noexcept { return current.lowRoll; }
    // The post equaliser runs whenever its tuning switch is on.
    bool postEqSwitchOn() const noexcept;

    bool isPrepared() const noexcept { return prepared; }

    // What apply designed from the settings, for tests and the trace.
    struct Design
    {
        double sampleRate = 44100.0;
        float centerHz = 70.0f;
        float centerSmoothCoeff = 0.0f;
        int khStages = 0;
        int phaserStages = 0;
        std::array<KhSection, kMaxKhStages> khSections {};
    };
    const Design& design() const noexcept { return model; }

    // Where the LFO and the two chains' smoothed centres are now.
    struct Motion
    {
        float lfoPhase = 0.0f;
        float smoothedCenterA = 70.0f;
        float smoothedCenterB = 70.0f;
    };
    Motion motion() const noexcept { return { lfoPhase, smoothedCenterA, smoothedCenterB }; }

    using PostFilter = DuplicatedBiquad;
    const PostFilter& postLowShelfFilter() const noexcept { return postLowShelf; }
    const PostFilter& postHighShelfFilter() const noexcept { return postHighShelf; }

    // How many channels have their own running state (channel k uses entry
    // k mod this).
    int channelStates() const noexcept { return (int) envelope.size(); }

private:
    settings::DisperserSettings current;
    Design model;
    float lfoPhase = 0.0f;
    float smoothedCenterA = 70.0f;
    float smoothedCenterB = 70.0f;

    // Per channel; channel k uses entry k mod size().
    std::vector<std::array<KhState, kMaxKhStages>> khState;
    std::vector<std::array<PhaserChainState, 2>> phaserState;
    std::vector<float> envelope;

    PostFilter postLowShelf, postHighShelf;

    // The block step works through the block in pieces of this many samples.
    static constexpr int kPiece = 64;
    bool prepared = false;
    bool appliedSincePrepare = false;
    int preparedChannels = 0;

    // Chain coefficients of one piece, one row of stages per sample (chain A's
    // after padding rows, which the split chains read past either end); for
    // two channels of two chains, B holds both chains' rows side by side.
    static constexpr int kPadRows = shared::simd::kAllpassSplitPadRows;
    std::array<float, (kPiece + 2 * kPadRows) * kMaxPhaserStages> pieceCoeffA {};
    std::array<float, 2 * kPiece * kMaxPhaserStages> pieceCoeffB {};

    // The steps of process(): the model runs over the block piece by piece
    // (envelope, then sections and chains), then the post equaliser.
    struct ChainModulation;
    ChainModulation startChainModulation() const noexcept;
    void finishChainModulation (const ChainModulation&) noexcept;
    void runModel (float* const* data, int numChannels, int n) noexcept;
    void followEnvelope (const float* const* data, int numChannels, int start, int count,
                         float attack, float release, float* envAt) noexcept;
    void runPieceByChannel (ChainModulation&, float* const* data, int numChannels, int start, int count, const float* envAt) noexcept;
    void runPieceInterleaved (ChainModulation&, float* const* data, int numChannels, int start, int count, const float* envAt) noexcept;
    void runPostEq (juce::AudioBuffer<float>& buffer);

    // The sections and chain lengths of the settings in place (the chain
    // centres restart at their centre), and the post equaliser's design.
    void rebuildDispersModel();
    void updatePostEq();
};
} // namespace zr::dsp
