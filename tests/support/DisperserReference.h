#pragma once

// The disperser's block step written out plainly, one sample at a time through
// the stage's own per-sample operations, reading every tuning variable where
// the model reads it. It keeps its own running state (envelopes, sections,
// chains, LFO, chain centres, post equaliser) and reads only the stage's
// design, so the stage's process() can be run beside it on the same input and
// must match it to float rounding.

#include "dsp/DisperserStage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace zr::test
{
class ReferenceDisperser
{
public:
    using Stage = zr::dsp::DisperserStage;

    // The LFO and the chain centres as this model has moved them.
    Stage::Motion motion;

    // Starts from a prepared stage's state: silence in every section and
    // chain, the LFO and the chain centres where the stage has them.
    explicit ReferenceDisperser (const Stage& s)
        : motion (s.motion()),
          stage (s),
          khState ((std::size_t) std::max (1, s.channelStates())),
          phaserState (khState.size()),
          envelope (khState.size(), 0.0f),
          postLowShelf (s.postLowShelfFilter()),
          postHighShelf (s.postHighShelfFilter())
    {
    }

    // A new model (every apply) starts both chain centres at its centre.
    void modelRebuilt() noexcept { motion.smoothedCenterA = motion.smoothedCenterB = stage.design().centerHz; }

    void process (juce::AudioBuffer<float>& buffer)
    {
        const auto& tuning = stage.settings().tuning;
        const int n = buffer.getNumSamples();
        const int channels = buffer.getNumChannels();

        if (! stage.isPrepared() || n <= 0)
            return;

        const auto d = stage.design();
        const float g = tuning.chainGain;
        const float o = tuning.phaserChainOutputGain;

        if (d.khStages > 0 || d.phaserStages > 0)
        {
            const float bpm = tuning.phaserLfoBpm;
            const float beats = tuning.phaserLfoBeats;
            const auto u = (float) ((double) std::max (bpm / (beats * 60.0f), 0.02f) / d.sampleRate);
            Stage::StageHz hzA {}, hzB {};
            const auto entries = envelope.size();
            auto& m = motion;

            for (int j = 0; j < n; ++j)
            {
                m.lfoPhase += u;
                if (m.lfoPhase >= 1.0f)
                    m.lfoPhase -= 1.0f;

                float env = 0.0f;
                for (int k = 0; k < channels; ++k)
                {
                    const bool lowRoll = stage.lowRollMode();
                    float& v = envelope[(std::size_t) k % entries];
                    const float x = std::abs (buffer.getSample (k, j));
                    const float t = x > v ? (lowRoll ? tuning.lowRollEnvAttackSec
                                                     : tuning.envAttackSec)
                                          : (lowRoll ? tuning.lowRollEnvReleaseSec
                                                     : tuning.envReleaseSec);
                    v = v + (x - v) * (float) (1.0 - std::exp (-1.0 / std::max ((double) t * d.sampleRate, 1.0e-4)));
                    env = k == 0 ? v : std::max (env, v);
                }

                const float cA = stage.modulatedCenterHz (env, m.lfoPhase, 0);
                const float cB = stage.modulatedCenterHz (env, m.lfoPhase, 1);
                m.smoothedCenterA += (cA - m.smoothedCenterA) * stage.lowRollCenterSmoothCoeff (m.smoothedCenterA, cA);
                m.smoothedCenterB += (cB - m.smoothedCenterB) * stage.lowRollCenterSmoothCoeff (m.smoothedCenterB, cB);
                stage.buildPhaserStageHz (m.smoothedCenterA, hzA);
                stage.buildPhaserStageHz (m.smoothedCenterB, hzB);

                for (int k = 0; k < channels; ++k)
                {
                    const auto e = (std::size_t) k % entries;
                    float x = buffer.getSample (k, j);

                    for (int i = 0; i < d.khStages; ++i)
                    {
                        const auto& c = d.khSections[(std::size_t) i];
                        auto& st = khState[e][(std::size_t) i];
                        const float y = c.b0 * x + c.b1 * st.x1 + c.b2 * st.x2 - c.a1 * st.y1 - c.a2 * st.y2;
                        st.x2 = st.x1;
                        st.x1 = x;
                        st.y2 = st.y1;
                        st.y1 = y;
                        x = y;
                    }

                    const float yA = stage.processPhaserChainFeedforward (x, phaserState[e][0], hzA, false);
                    const float yB = stage.processPhaserChainFeedforward (x, phaserState[e][1], hzB, false);
                    float out = o * (yA + yB) * 0.5f;
                    if (stage.lowRollMode())
                        out *= tuning.lowRollOutputGain;
                    buffer.setSample (k, j, out);
                }
            }

            if (stage.postEqSwitchOn())
            {
                juce::dsp::AudioBlock<float> block (buffer);
                juce::dsp::ProcessContextReplacing<float> context (block);
                postLowShelf.process (context);
                postHighShelf.process (context);
            }
        }

        buffer.applyGain (g);
    }

private:
    const Stage& stage;
    std::vector<std::array<Stage::KhState, Stage::kMaxKhStages>> khState;
    std::vector<std::array<Stage::PhaserChainState, 2>> phaserState;
    std::vector<float> envelope;
    // Copies of the stage's post filters: their own states, the stage's
    // (shared) designs.
    Stage::PostFilter postLowShelf, postHighShelf;
};
} // namespace zr::test
