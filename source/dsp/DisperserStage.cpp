/*
 * Disperses the signal in place: second-order allpass sections run first, then two swept
 * first-order allpass chains per channel are blended with the sections' output, followed by
 * optional shelves and a final gain. prepare() sizes the per-channel state and apply() turns
 * settings into the fixed design in model; until prepare() has run, process() returns without
 * touching the buffer. In runModel() a block's modulation is copied into a ChainModulation,
 * advanced through short pieces of the block and written back at the end. The envelope is measured
 * on the input before the sections overwrite it, and it moves the chains' centres, joined by the
 * LFO in low-roll mode.
 */
#include "dsp/DisperserStage.h"

#include "dsp/SignalGuards.h"
#include "shared/dsp/Decibels.h"
#include "shared/settings/SettingsGuards.h"
#include "shared/simd/VectorOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zr::dsp
{
namespace
{
inline float clamp01 (float v) noexcept { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// One-pole smoothing coefficient for a time constant in seconds: 0.01 s at 48000 Hz is 480
// samples, giving 1 - exp(-1/480), about 0.0021 per sample. The floor of 1.0e-4 samples avoids
// dividing by zero, so zero seconds gives a coefficient of practically 1 and the follower jumps
// straight to its target.
inline float envelopeCoeff (float seconds, double fs) noexcept
{
    return (float) (1.0 - std::exp (-1.0 / std::max ((double) seconds * fs, 1.0e-4)));
}

// The complement of envelopeCoeff(): this is the share of the old value that is kept, so callers
// use 1 - result as the step towards the target.
inline float centreDecay (float seconds, double fs) noexcept
{
    return (float) std::exp (-1.0 / std::max ((double) seconds * fs, 1.0e-4));
}

// Runs one sample through count first-order allpass stages in series, with one coefficient per
// stage. Each stage keeps its last input and output, and its output becomes the next stage's
// input; a count of zero returns the sample unchanged.
inline float runChain (float y, DisperserStage::FirstOrderApState* st, const float* k, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const float out = k[i] * (y - st[i].y1) + st[i].x1;
        st[i].x1 = y;
        st[i].y1 = out;
        y = out;
    }
    return y;
}

// One second-order section in direct form I. The output must be computed before the histories
// shift, and x2 and y2 must take the old x1 and y1 before those are overwritten. The feedback
// terms are subtracted, so a1 and a2 are stored with the sign of the denominator.
inline float khSection (const DisperserStage::KhSection& c, DisperserStage::KhState& st, float x) noexcept
{
    const float y = c.b0 * x + c.b1 * st.x1 + c.b2 * st.x2 - c.a1 * st.y1 - c.a2 * st.y2;
    st.x2 = st.x1;
    st.x1 = x;
    st.y2 = st.y1;
    st.y1 = y;
    return y;
}

// Runs the active sections over a piece of one or two channels in place,
// section by section; a section's recursion is the only wait per sample.
inline void runSectionsPair (const DisperserStage::KhSection* sections, int count,
                             DisperserStage::KhState* states0, DisperserStage::KhState* states1,
                             float* x0, float* x1, int length) noexcept
{
    int s = 0;

    // Two sections at a time over both channels: sample j of the second
    // takes the first's output for sample j, as it would a section later,
    // and the four recursions overlap.
    if (x1 != nullptr)
        for (; s + 1 < count; s += 2)
        {
            // Coefficients and states are worked on as local copies, because the float writes
            // through x0 and x1 could otherwise alias them and force a reload per sample. The
            // states therefore have to be stored back after the loop.
            const auto c = sections[s], d = sections[s + 1];
            auto a0 = states0[s], b0 = states0[s + 1], a1 = states1[s], b1 = states1[s + 1];
            for (int j = 0; j < length; ++j)
            {
                const float u0 = khSection (c, a0, x0[j]);
                const float u1 = khSection (c, a1, x1[j]);
                x0[j] = khSection (d, b0, u0);
                x1[j] = khSection (d, b1, u1);
            }
            states0[s] = a0;
            states0[s + 1] = b0;
            states1[s] = a1;
            states1[s + 1] = b1;
        }

    // Takes whatever the paired loop left: the last section of an odd count, or all of them when
    // there is a single channel. With five sections and two channels the pairs cover 0 to 3 and
    // this loop runs section 4. When x1 is null, states1 is not touched and may be null as well.
    for (; s < count; ++s)
    {
        const auto c = sections[s];
        auto st0 = states0[s];

        if (x1 == nullptr)
        {
            for (int j = 0; j < length; ++j)
                x0[j] = khSection (c, st0, x0[j]);
        }
        else
        {
            auto st1 = states1[s];
            for (int j = 0; j < length; ++j)
            {
                x0[j] = khSection (c, st0, x0[j]);
                x1[j] = khSection (c, st1, x1[j]);
            }
            states1[s] = st1;
        }

        states0[s] = st0;
    }
}

} // namespace

// Gives both shelves a coefficient object that passes the signal unchanged (b0 = a0 = 1, the rest
// 0). updatePostEq() assigns through the state pointers, so they must point at something before
// the first prepare() or apply().
DisperserStage::DisperserStage()
{
    postLowShelf.state = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    postHighShelf.state = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
}

bool DisperserStage::postEqSwitchOn() const noexcept
{
    return current.tuning.eqEight >= 0.5f;
}

// Sets the sample rate first because every coefficient below depends on it, then clears all
// per-channel history. The shelves are designed last, since updatePostEq() reads the stage count
// that rebuildDispersModel() clamps.
void DisperserStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    model.sampleRate = spec.sampleRate;
    // At least one state entry exists even for zero channels, because followEnvelope() and
    // runPieceInterleaved() take the channel index modulo this count.
    const auto entries = (std::size_t) std::max<juce::uint32> (1, spec.numChannels);
    khState.assign (entries, {});
    phaserState.assign (entries, {});
    envelope.assign (entries, 0.0f);
    lfoPhase = 0.0f;
    model.centerSmoothCoeff = envelopeCoeff (current.centreSmoothSeconds, model.sampleRate);

    postLowShelf.prepare (spec);
    postHighShelf.prepare (spec);
    preparedChannels = (int) spec.numChannels;
    prepared = true;
    // Makes the next reapply() go through a full apply() instead of its shortcut.
    appliedSincePrepare = false;

    rebuildDispersModel();
    updatePostEq();
}

// Stores a guarded copy of the settings and redesigns everything that follows from them. Filter
// histories, envelopes and the LFO phase carry on, but both smoothed centres jump to the new
// centre. The stage counts are not limited here; rebuildDispersModel() clamps them.
void DisperserStage::apply (const settings::DisperserSettings& settingsIn)
{
    // The centre and Q are held to their design ranges when the sections are
    // designed; the guard keeps them numbers the chains' sweep can start from.
    using settings::guarded;
    const settings::DisperserSettings d {};
    auto s = settingsIn;
    s.depth = guarded (s.depth, 0.0f, 1.0f, d.depth);
    s.centreHz = guarded (s.centreHz, kMinDesignHz, 100000.0f, d.centreHz);
    s.sectionQ = guarded (s.sectionQ, 0.01f, 100.0f, d.sectionQ);
    s.centreSmoothSeconds = guarded (s.centreSmoothSeconds, 0.0f, 10.0f, d.centreSmoothSeconds);
    current = s;
    rebuildDispersModel();
    model.centerSmoothCoeff = envelopeCoeff (current.centreSmoothSeconds, model.sampleRate);
    updatePostEq();
    appliedSincePrepare = true;
}

// With unchanged settings and sample rate the design would come out the same, so after the first
// full apply() only the snap of both centres is left to do.
void DisperserStage::reapply()
{
    if (! appliedSincePrepare)
    {
        const auto s = current;
        apply (s);
        return;
    }

    smoothedCenterA = smoothedCenterB = model.centerHz;
}

// Clears the signal history and modulation but keeps the design. Both centres end equal and both
// chains' states are zero, so outside low-roll mode the next block starts with the chains in step.
void DisperserStage::reset() noexcept
{
    for (auto& c : khState)
        c.fill ({});
    for (auto& c : phaserState)
        c = {};
    std::fill (envelope.begin(), envelope.end(), 0.0f);
    lfoPhase = 0.0f;
    smoothedCenterA = smoothedCenterB = model.centerHz;
    postLowShelf.reset();
    postHighShelf.reset();
}

void DisperserStage::rebuildDispersModel()
{
    model.khStages = std::clamp (current.khStages, 0, kMaxKhStages);
    model.phaserStages = std::clamp (current.phaserStages, 0, kMaxPhaserStages);
    model.centerHz = current.centreHz;
    smoothedCenterA = smoothedCenterB = model.centerHz;

    // Clears sections beyond the active count, so no coefficients from an earlier, longer cascade
    // remain.
    model.khSections.fill ({});

    if (model.khStages > 0)
    {
        // Holds the design frequency between 30 Hz and 0.45 of the sample rate (21600 Hz at
        // 48000). This keeps omega below pi, so the sine and alpha stay positive and the section's
        // poles stay inside the unit circle. model.centerHz itself is left alone, because the
        // phaser chains apply their own limits to it.
        const double f = model.centerHz < 30.0f ? 30.0 : std::min ((double) model.centerHz, 0.45 * model.sampleRate);
        const double omega = juce::MathConstants<double>::twoPi * f / model.sampleRate;
        const double alpha = std::sin (omega) / (2.0 * (double) std::clamp (current.sectionQ, 0.08f, 14.0f));

        // Dividing by 1 + alpha makes the leading denominator coefficient 1. The numerator is the
        // denominator in reverse order, which gives unit gain at every frequency and changes only
        // the phase. At 48000 Hz, a 12000 Hz centre with Q 1 has omega = pi/2 and alpha = 0.5, so
        // outer is 0.5/1.5 = 0.333 and middle is 0.
        const double norm = 1.0 + alpha;
        const auto outer = (float) ((1.0 - alpha) / norm);
        const auto middle = (float) (-2.0 * std::cos (omega) / norm);

        for (int s = 0; s < model.khStages; ++s)
            model.khSections[(std::size_t) s] = { outer, middle, 1.0f, middle, outer };
    }
}

void DisperserStage::updatePostEq()
{
    // Without active sections the shelves are designed at 0 dB. process() may still run them when
    // only the phaser chains are active, and they are then flat.
    const bool on = postEqSwitchOn() && model.khStages > 0;
    const float lowDb = on ? current.tuning.lowShelfDb : 0.0f;
    const float highDb = on ? current.tuning.highShelfDb : 0.0f;

    using Coeffs = juce::dsp::IIR::ArrayCoefficients<float>;
    *postLowShelf.state = Coeffs::makeLowShelf (model.sampleRate, 228.599f, current.tuning.lowShelfQ,
                                                shared::dsp::decibelsToGain (lowDb));
    *postHighShelf.state = Coeffs::makeHighShelf (model.sampleRate, clampDesignFrequency (15532.68f, model.sampleRate), current.tuning.highShelfQ,
                                                  shared::dsp::decibelsToGain (highDb));
}

//==============================================================================
void DisperserStage::buildPhaserStageHz (float centreHz, StageHz& stageHz) const noexcept
{
    const float v = current.tuning.phaserSpread * current.tuning.phaserSpreadOctaves;
    const int n = model.phaserStages;
    const auto maxHz = (float) (0.45 * model.sampleRate);

    for (int i = 0; i < n; ++i)
    {
        const float f = centreHz * std::pow (2.0f, v * ((float) i / (float) std::max (n - 1, 1) - 0.5f));
        stageHz[(std::size_t) i] = f < 25.0f ? 25.0f : (maxHz < f ? maxHz : f);
    }
}

// The target centre for one chain, from the envelope and LFO phase. ChainModulation holds the same
// formulas in block form, so a change here must be made there too if the two are to agree.
float DisperserStage::modulatedCenterHz (float env, float phase, std::size_t chainIndex) const noexcept
{
    const float amount = current.tuning.envAmount;

    if (lowRollMode())
    {
        // The second chain reads the triangle half a cycle later. The triangle is 0 at phase 0 and
        // 1 at phase 0.5, so at phase 0 the first chain sees 0 and the second 1.
        const float p = phase + 0.5f * (float) chainIndex;
        const float tri = 1.0f - std::abs (2.0f * (p - std::floor (p)) - 1.0f);
        const float lfoMix = current.tuning.lowRollLfoMix;
        const float m = (1.0f - lfoMix) * (std::pow (std::min (env, 1.0f), 0.3f) * amount * 2.0f) + lfoMix * tri;
        const float high = current.tuning.lowRollHighHz;
        const float low = current.tuning.lowRollLowHz;
        // Louder input or a higher triangle moves the centre down: m = 0 gives the high frequency
        // and m = 1 the low one. Between 400 and 100 Hz, m = 0.5 gives 250 Hz.
        return high - (high - low) * clamp01 (m);
    }

    // Outside low-roll mode the envelope moves the centre in octaves, and the phase and chain
    // index play no part. An envelope of 0.5 with amount 1 and 2 octaves shifts it by one octave,
    // doubling the frequency.
    const float x = model.centerHz * std::pow (2.0f, env * amount * current.tuning.envOctaves);
    const auto maxHz = (float) (0.45 * model.sampleRate);
    return x < 35.0f ? 35.0f : (maxHz < x ? maxHz : x);
}

float DisperserStage::lowRollCenterSmoothCoeff (float centreHz, float targetHz) const noexcept
{
    if (! lowRollMode())
        return model.centerSmoothCoeff;

    // Attack is the downward movement here, because a louder input lowers the target in low-roll
    // mode.
    const float t = targetHz < centreHz ? current.tuning.lowRollCenterAttackSec
                                        : current.tuning.lowRollCenterReleaseSec;
    const float d = centreDecay (t, model.sampleRate);
    // Blends from the base coefficient at zero distance to 1 - d at 40 Hz or more. With a base of
    // 0.001 and 1 - d = 0.01, a distance of 20 Hz gives 0.0055.
    return model.centerSmoothCoeff + std::min (std::abs (targetHz - centreHz), 40.0f) * (1.0f - d - model.centerSmoothCoeff) / 40.0f;
}

float DisperserStage::processPhaserChainFeedforward (float x, PhaserChainState& state, const StageHz& stageHz, bool) const noexcept
{
    const auto maxHz = (float) (0.45 * model.sampleRate);
    float y = x;

    for (int i = 0; i < model.phaserStages; ++i)
    {
        const float f = stageHz[(std::size_t) i];
        const float fp = f < 20.0f ? 20.0f : (maxHz < f ? maxHz : f);
        // Tuning by the tangent places the stage's 90 degree phase shift at fp. At a quarter of
        // the sample rate t is 1 and k is 0; the frequency limits keep t positive and finite, so k
        // stays strictly between -1 and 1 and the recursion is stable.
        const double t = std::tan (juce::MathConstants<double>::pi * (double) fp / model.sampleRate);
        const auto k = (float) ((t - 1.0) / (t + 1.0));
        auto& s = state[(std::size_t) i];
        const float out = k * (y - s.y1) + s.x1;
        s.x1 = y;
        s.y1 = out;
        y = out;
    }

    // With a negligible amount the blend stays fully dry, but the stages above have still run, so
    // their states follow the signal and are current when the amount rises again.
    float d = 0.0f;
    if (shapedAmount() > 1.0e-5f)
        d = lowRollMode() ? current.tuning.lowRollPhaserDryWet
                          : current.tuning.phaserDryWet;

    return x * (1.0f - d) + y * d;
}

//==============================================================================
// The phaser chains' modulation over one block: everything the model would
// read per sample, read once, and the LFO and the two smoothed centres as they
// move sample by sample.
struct DisperserStage::ChainModulation
{
    bool lowRoll;
    float dryWet, chainOut, lowRollOut;
    float lfoStep, envAmount, envOctaves, lfoMix, lrHigh, lrLow;
    // centreAttack and centreRelease are centreDecay() values, the share kept per sample, whereas
    // csc is a step towards the target. lowRollCoeff() converts the former with 1 - d.
    float centreAttack, centreRelease, csc, centre, maxHz, radiansPerHz;
    int stages;

    // The chain frequencies are the centre times this geometric series.
    alignas (16) float stageGain[kMaxPhaserStages];

    // Outside low-roll mode both chains follow the same target, so chains
    // that start the block with the same centre and state (as after every
    // mapping pass, unless the LFO has moved them apart) stay identical and
    // chain B can be a copy of chain A.
    bool chainsInStep;

    // Running values, taken from the stage's members at the start of a block and stored back by
    // finishChainModulation().
    float lfo, centreA, centreB;

    // Low-roll mode: the centre target for an LFO phase p; envTerm is the
    // envelope's share, the same for both chains.
    float lowRollTarget (float envTerm, float p) const noexcept
    {
        // Taking the fraction of p lets the caller pass lfo + 0.5 without wrapping it first.
        const float tri = 1.0f - std::abs (2.0f * (p - std::floor (p)) - 1.0f);
        return lrHigh - (lrHigh - lrLow) * clamp01 (envTerm + lfoMix * tri);
    }

    // Low-roll mode: the smoothing coefficient, faster the further the
    // centre is from its target.
    float lowRollCoeff (float current, float t) const noexcept
    {
        const float d = t < current ? centreAttack : centreRelease;
        return csc + std::min (std::abs (t - current), 40.0f) * (1.0f - d - csc) / 40.0f;
    }

    // One sample's step of the LFO and the two centres.
    void advanceCentres (float env) noexcept
    {
        // The phase advances in both modes, so it keeps moving while low-roll mode is off. One
        // subtraction is enough to wrap it as long as the step is below one cycle per sample.
        lfo += lfoStep;
        if (lfo >= 1.0f)
            lfo -= 1.0f;

        if (lowRoll)
        {
            const float envTerm = (1.0f - lfoMix) * (std::pow (std::min (env, 1.0f), 0.3f) * envAmount * 2.0f);
            const float cA = lowRollTarget (envTerm, lfo);
            const float cB = lowRollTarget (envTerm, lfo + 0.5f);
            centreA += (cA - centreA) * lowRollCoeff (centreA, cA);
            centreB += (cB - centreB) * lowRollCoeff (centreB, cB);
        }
        else
        {
            // Both centres chase the same target with the same coefficient, so equal centres stay
            // equal. chainsInStep relies on this.
            float c = centre * std::pow (2.0f, env * envAmount * envOctaves);
            c = c < 35.0f ? 35.0f : (maxHz < c ? maxHz : c);
            centreA += (c - centreA) * csc;
            centreB += (c - centreB) * csc;
        }
    }

    // One sample's step, and the chain coefficients that follow from it.
    void advance (float env, float* rowA, float* rowB) noexcept
    {
        // The centres move first, so the coefficients belong to the current sample. While the
        // chains are in step rowB is left unwritten, and the caller must not run chain B from it.
        advanceCentres (env);
        shared::simd::allpassChainCoefficients (centreA, stageGain, stages, maxHz, radiansPerHz, rowA);
        if (! chainsInStep)
            shared::simd::allpassChainCoefficients (centreB, stageGain, stages, maxHz, radiansPerHz, rowB);
    }

    // The dry/wet blend of each chain and their average, at the output gain.
    float mix (float x, float a, float b) const noexcept
    {
        // x is the sections' output, not the stage's raw input. With x = 1, both chain outputs 0,
        // dryWet 0.25 and unit gain the result is 0.75.
        const float rA = x * (1.0f - dryWet) + a * dryWet;
        const float rB = x * (1.0f - dryWet) + b * dryWet;
        const float out = chainOut * (rA + rB) * 0.5f;
        return lowRoll ? out * lowRollOut : out;
    }
};

DisperserStage::ChainModulation DisperserStage::startChainModulation() const noexcept
{
    const double fs = model.sampleRate;
    const float w = shapedAmount();

    // The struct has no default values, so any field added to it must be set in this function.
    ChainModulation m;
    m.lowRoll = lowRollMode();
    m.chainOut = current.tuning.phaserChainOutputGain;
    m.lowRollOut = current.tuning.lowRollOutputGain;
    // A negligible amount turns the blend fully dry, matching processPhaserChainFeedforward().
    m.dryWet = w > 1.0e-5f ? (m.lowRoll ? current.tuning.lowRollPhaserDryWet
                                        : current.tuning.phaserDryWet)
                           : 0.0f;
    const float bpm = current.tuning.phaserLfoBpm;
    const float beats = current.tuning.phaserLfoBeats;
    // LFO cycles per sample: 120 bpm over 4 beats is 0.5 Hz, or about 0.0000104 at 48000 Hz. The
    // 0.02 Hz floor limits a cycle to 50 seconds at most.
    m.lfoStep = (float) ((double) std::max (bpm / (beats * 60.0f), 0.02f) / fs);

    m.envAmount = current.tuning.envAmount;
    m.envOctaves = current.tuning.envOctaves;
    m.lfoMix = current.tuning.lowRollLfoMix;
    m.lrHigh = current.tuning.lowRollHighHz;
    m.lrLow = current.tuning.lowRollLowHz;
    m.centreAttack = centreDecay (current.tuning.lowRollCenterAttackSec, fs);
    m.centreRelease = centreDecay (current.tuning.lowRollCenterReleaseSec, fs);
    m.csc = model.centerSmoothCoeff;
    m.centre = model.centerHz;
    m.maxHz = (float) (0.45 * fs);
    m.radiansPerHz = (float) (juce::MathConstants<double>::pi / fs);

    m.stages = model.phaserStages;
    // Defines the entries past the active stages as well, which the loop below does not reach.
    std::fill (std::begin (m.stageGain), std::end (m.stageGain), 0.0f);
    const float v = current.tuning.phaserSpread * current.tuning.phaserSpreadOctaves;
    for (int i = 0; i < m.stages; ++i)
        m.stageGain[i] = std::pow (2.0f, v * ((float) i / (float) std::max (m.stages - 1, 1) - 0.5f));

    // Low-roll mode rules this out because its chains follow opposite LFO phases. Otherwise both
    // the centres and every entry's chain states must match: after a low-roll block the states can
    // still differ. The comparison is bitwise, so 0 and -0 count as different, which only costs
    // running both chains.
    m.chainsInStep = ! m.lowRoll && smoothedCenterA == smoothedCenterB;
    for (std::size_t e = 0; m.chainsInStep && e < phaserState.size(); ++e)
        m.chainsInStep = std::memcmp (phaserState[e][0].data(), phaserState[e][1].data(), sizeof (PhaserChainState)) == 0;

    m.lfo = lfoPhase;
    m.centreA = smoothedCenterA;
    m.centreB = smoothedCenterB;
    return m;
}

// Ends the block begun by startChainModulation(). While in step only chain A's states were kept
// up, so they are copied to chain B here; without that, chain B would resume from old history and
// the next block would find the chains apart.
void DisperserStage::finishChainModulation (const ChainModulation& m) noexcept
{
    if (m.chainsInStep)
        for (auto& chains : phaserState)
            chains[1] = chains[0];

    lfoPhase = m.lfo;
    smoothedCenterA = m.centreA;
    smoothedCenterB = m.centreB;
}

// Peak follower: each channel's value moves towards the rectified input, by attack when rising and
// by release when falling, and envAt receives the loudest channel per sample. The followers
// persist in envelope, so pieces must arrive in order.
void DisperserStage::followEnvelope (const float* const* data, int numChannels, int start, int count,
                                     float attack, float release, float* envAt) noexcept
{
    const auto entries = envelope.size();

    // Every channel with its own envelope: each follows its channel over the
    // piece in turn, and the loudest is kept per sample, as below.
    if ((std::size_t) numChannels <= entries)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float v = envelope[(std::size_t) ch];
            const float* x = data[ch] + start;
            for (int jj = 0; jj < count; ++jj)
            {
                const float a = std::abs (x[jj]);
                v = v + (a - v) * (a > v ? attack : release);
                envAt[jj] = ch == 0 ? v : std::max (envAt[jj], v);
            }
            envelope[(std::size_t) ch] = v;
        }
        return;
    }

    for (int jj = 0; jj < count; ++jj)
    {
        float env = 0.0f;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            // Channels beyond the entries share a follower, so the sample loop has to be the outer
            // one. With two entries, channel 2 updates follower 0 right after channel 0 has done
            // so for the same sample.
            float& v = envelope[(std::size_t) ch % entries];
            const float a = std::abs (data[ch][start + jj]);
            v = v + (a - v) * (a > v ? attack : release);
            env = ch == 0 ? v : std::max (env, v);
        }
        envAt[jj] = env;
    }
}

void DisperserStage::runPieceByChannel (ChainModulation& m, float* const* data, int numChannels, int start, int count,
                                        const float* envAt) noexcept
{
    // Channels go through the sections two at a time, and an odd last one goes alone. The results
    // replace the samples in data, which the phaser code below then reads both as its input and as
    // the dry signal.
    int ch = 0;
    for (; ch + 1 < numChannels; ch += 2)
        runSectionsPair (model.khSections.data(), model.khStages, khState[(std::size_t) ch].data(), khState[(std::size_t) ch + 1].data(),
                         data[ch] + start, data[ch + 1] + start, count);
    if (ch < numChannels)
        runSectionsPair (model.khSections.data(), model.khStages, khState[(std::size_t) ch].data(), nullptr, data[ch] + start, nullptr, count);

    // The centres move sample by sample; the coefficients only follow them,
    // so the piece's rows (one of m.stages per sample, end to end) are worked
    // out together afterwards.
    float centresA[kPiece], centresB[kPiece];
    for (int jj = 0; jj < count; ++jj)
    {
        m.advanceCentres (envAt[jj]);
        centresA[jj] = m.centreA;
        centresB[jj] = m.centreB;
    }

    const int row = m.stages;
    const bool both = ! m.chainsInStep;
    // Chain A's rows begin kPadRows rows into the buffer, so pieceCoeffA has to hold the padding
    // as well as one row for each sample of a full piece.
    float* const kA = pieceCoeffA.data() + kPadRows * m.stages;

    if (numChannels == 2)
    {
        // Both channels' chains together, one per vector lane, each vector's
        // coefficients from one load. Chains in step leave two lanes to spare;
        // they run chain A again on throwaway states.
        alignas (16) float y[4][kPiece];
        // The lane order is channel 0 and 1 for chain A, then channel 0 and 1 for chain B. The
        // states array below must use the same order, and the mixing loop reads chain B from y[2 +
        // ch] accordingly.
        const float* x[4] = { data[0] + start, data[1] + start, data[0] + start, data[1] + start };
        float* out[4] = { y[0], y[1], y[2], y[3] };

        if (both)
        {
            // Both chains' coefficients go into pieceCoeffB in this branch, and kA is not used.
            shared::simd::allpassChainCoefficientRowPairs (centresA, centresB, count, m.stageGain, m.stages, m.maxHz,
                                                           m.radiansPerHz, pieceCoeffB.data());
            FirstOrderApState* states[4] = { phaserState[0][0].data(), phaserState[1][0].data(),
                                             phaserState[0][1].data(), phaserState[1][1].data() };
            shared::simd::allpassChainsSharedRows (x, out, count, states, pieceCoeffB.data(), m.stages, true);
        }
        else
        {
            // One chain per channel: each chain's two halves share the lanes.
            shared::simd::allpassChainCoefficientRows (centresA, count, m.stageGain, m.stages, m.maxHz, m.radiansPerHz, kA);
            // Only chain A's states advance here; finishChainModulation() brings chain B's up to
            // date.
            FirstOrderApState* states[2] = { phaserState[0][0].data(), phaserState[1][0].data() };
            shared::simd::allpassChainPairSplit (x, out, count, states, kA, m.stages);
        }

        for (ch = 0; ch < 2; ++ch)
        {
            // The chains wrote to y, so d still holds the dry signal until the blend overwrites it
            // sample by sample.
            float* d = data[ch] + start;
            const float* a = y[ch];
            const float* b = both ? y[2 + ch] : a;
            for (int jj = 0; jj < count; ++jj)
                d[jj] = m.mix (d[jj], a[jj], b[jj]);
        }
        return;
    }

    shared::simd::allpassChainCoefficientRows (centresA, count, m.stageGain, m.stages, m.maxHz, m.radiansPerHz, kA);
    if (both)
        shared::simd::allpassChainCoefficientRows (centresB, count, m.stageGain, m.stages, m.maxHz, m.radiansPerHz, pieceCoeffB.data());

    alignas (16) float yA[kPiece];
    alignas (16) float yB[kPiece];

    // Handles a single channel or more than two, one channel at a time. All channels read the same
    // coefficient rows, because the centres are shared between them.
    for (ch = 0; ch < numChannels; ++ch)
    {
        float* x = data[ch] + start;
        shared::simd::allpassChainSkewed (x, yA, count, phaserState[(std::size_t) ch][0].data(), kA, m.stages, row);
        if (! m.chainsInStep)
            shared::simd::allpassChainSkewed (x, yB, count, phaserState[(std::size_t) ch][1].data(), pieceCoeffB.data(), m.stages, row);

        const float* b = m.chainsInStep ? yA : yB;
        for (int jj = 0; jj < count; ++jj)
            x[jj] = m.mix (x[jj], yA[jj], b[jj]);
    }
}

// Used when there are more channels than state entries. Each sample passes through every channel
// before the next one starts, so channels that share an entry hand its state on in channel order.
// Only one coefficient row per chain is needed, rewritten for each sample.
void DisperserStage::runPieceInterleaved (ChainModulation& m, float* const* data, int numChannels, int start, int count,
                                          const float* envAt) noexcept
{
    const auto entries = envelope.size();
    float* kA = pieceCoeffA.data();
    float* kB = pieceCoeffB.data();

    for (int jj = 0; jj < count; ++jj)
    {
        const int j = start + jj;
        m.advance (envAt[jj], kA, kB);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            // With two entries, channels 0 and 2 both use entry 0.
            const auto e = (std::size_t) ch % entries;
            float x = data[ch][j];

            auto* ks = khState[e].data();
            for (int sec = 0; sec < model.khStages; ++sec)
                x = khSection (model.khSections[(std::size_t) sec], ks[sec], x);

            const float a = runChain (x, phaserState[e][0].data(), kA, m.stages);
            const float b = m.chainsInStep ? a : runChain (x, phaserState[e][1].data(), kB, m.stages);
            data[ch][j] = m.mix (x, a, b);
        }
    }
}

void DisperserStage::runModel (float* const* data, int numChannels, int n) noexcept
{
    // One snapshot serves the whole block; its LFO and centres carry over from piece to piece.
    auto m = startChainModulation();

    const double fs = model.sampleRate;
    const float attack = envelopeCoeff (m.lowRoll ? current.tuning.lowRollEnvAttackSec
                                                  : current.tuning.envAttackSec, fs);
    const float release = envelopeCoeff (m.lowRoll ? current.tuning.lowRollEnvReleaseSec
                                                   : current.tuning.envReleaseSec, fs);

    // The sections' coefficients are fixed for the block, so when every
    // channel has its own state they run ahead over a piece of the block, one
    // section at a time, and the phaser chains follow over the same piece. The
    // arithmetic per channel is the same, in the same order. Channels that
    // share a state entry take turns sample by sample instead.
    const bool piecewise = numChannels <= (int) envelope.size();

    for (int start = 0; start < n; start += kPiece)
    {
        // The last piece may be shorter. No piece exceeds kPiece, the size of the stack arrays
        // that hold its envelope, centres and chain outputs.
        const int count = std::min (kPiece, n - start);

        // The envelope follows the stage's input, before the sections.
        float envAt[kPiece];
        followEnvelope (data, numChannels, start, count, attack, release, envAt);

        if (piecewise)
            runPieceByChannel (m, data, numChannels, start, count, envAt);
        else
            runPieceInterleaved (m, data, numChannels, start, count, envAt);
    }

    // Must wait until the last piece is done, because the choice to skip chain B holds for the
    // whole block.
    finishChainModulation (m);
}

void DisperserStage::runPostEq (juce::AudioBuffer<float>& buffer)
{
    juce::dsp::AudioBlock<float> block (buffer);
    // The shelves were prepared for preparedChannels, so further channels in the buffer pass by
    // them unfiltered.
    auto filtered = block.getSubsetChannelBlock (0, (std::size_t) std::min (buffer.getNumChannels(), preparedChannels));
    juce::dsp::ProcessContextReplacing<float> context (filtered);
    postLowShelf.process (context);
    postHighShelf.process (context);
}

void DisperserStage::process (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    if (! prepared || n <= 0 || numChannels <= 0)
        return;

    const float chainGain = current.tuning.chainGain;
    float* const* data = buffer.getArrayOfWritePointers();

    // With neither sections nor phaser stages, both the model and the shelves are skipped, and the
    // LFO, envelopes and filter states stand still. The chain gain below still applies.
    if (model.khStages > 0 || model.phaserStages > 0)
    {
        runModel (data, numChannels, n);

        if (postEqSwitchOn())
            runPostEq (buffer);
    }

    if (chainGain != 1.0f)
        for (int ch = 0; ch < numChannels; ++ch)
            shared::simd::bufferScale (data[ch], chainGain, (std::size_t) n);
}
} // namespace zr::dsp
