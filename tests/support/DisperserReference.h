#pragma once

// The disperser's block step written out plainly, one sample at a time through
// the stage's own per-sample operations, reading every tuning variable where
// the model reads it. The stage's process() must match it to float rounding.

#include "dsp/DisperserStage.h"
#include "shared/env/EnvVars.h"

#include <algorithm>
#include <cmath>

namespace zr::test
{
inline void referenceDisperserProcess (zr::dsp::DisperserStage& s, juce::AudioBuffer<float>& buffer)
{
    using zr::env::guardedFloat;
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    if (! s.isPrepared() || n <= 0)
        return;

    const float g = guardedFloat ("ZR_ZUNK_DISPERS_CHAIN_GAIN", 0.85f);
    const float o = guardedFloat ("ZR_ZUNK_DISPERS_PHASER_CHAIN_OUTPUT_GAIN", 0.70710677f);

    if (s.khStages > 0 || s.phaserStages > 0)
    {
        const float bpm = guardedFloat ("ZR_ZUNK_DISPERS_PHASER_LFO_BPM", 120.0f);
        const float beats = guardedFloat ("ZR_ZUNK_DISPERS_PHASER_LFO_BEATS", 4.0f);
        const auto u = (float) ((double) std::max (bpm / (beats * 60.0f), 0.02f) / s.sampleRate);
        zr::dsp::DisperserStage::StageHz hzA {}, hzB {};
        const auto entries = s.envelope.size();

        for (int j = 0; j < n; ++j)
        {
            s.lfoPhase += u;
            if (s.lfoPhase >= 1.0f)
                s.lfoPhase -= 1.0f;

            float env = 0.0f;
            for (int k = 0; k < channels; ++k)
            {
                const bool lowRoll = s.lowRollMode();
                float& v = s.envelope[(std::size_t) k % entries];
                const float x = std::abs (buffer.getSample (k, j));
                const float t = x > v ? (lowRoll ? guardedFloat ("ZR_ZUNK_DISPERS_LOW_ROLL_ENV_ATTACK_SEC", 0.006f)
                                                 : guardedFloat ("ZR_ZUNK_DISPERS_ENV_ATTACK_SEC", 0.02f))
                                      : (lowRoll ? guardedFloat ("ZR_ZUNK_DISPERS_LOW_ROLL_ENV_RELEASE_SEC", 0.4f)
                                                 : guardedFloat ("ZR_ZUNK_DISPERS_ENV_RELEASE_SEC", 0.5f));
                v = v + (x - v) * (float) (1.0 - std::exp (-1.0 / std::max ((double) t * s.sampleRate, 1.0e-4)));
                env = k == 0 ? v : std::max (env, v);
            }

            const float cA = s.modulatedCenterHz (env, s.lfoPhase, 0);
            const float cB = s.modulatedCenterHz (env, s.lfoPhase, 1);
            s.smoothedCenterA += (cA - s.smoothedCenterA) * s.lowRollCenterSmoothCoeff (s.smoothedCenterA, cA);
            s.smoothedCenterB += (cB - s.smoothedCenterB) * s.lowRollCenterSmoothCoeff (s.smoothedCenterB, cB);
            s.buildPhaserStageHz (s.smoothedCenterA, hzA);
            s.buildPhaserStageHz (s.smoothedCenterB, hzB);

            for (int k = 0; k < channels; ++k)
            {
                const auto e = (std::size_t) k % entries;
                float x = buffer.getSample (k, j);

                for (int i = 0; i < s.khStages; ++i)
                {
                    const auto& c = s.khSections[(std::size_t) i];
                    auto& st = s.khState[e][(std::size_t) i];
                    const float y = c.b0 * x + c.b1 * st.x1 + c.b2 * st.x2 - c.a1 * st.y1 - c.a2 * st.y2;
                    st.x2 = st.x1;
                    st.x1 = x;
                    st.y2 = st.y1;
                    st.y1 = y;
                    x = y;
                }

                const float yA = s.processPhaserChainFeedforward (x, s.phaserState[e][0], hzA, false);
                const float yB = s.processPhaserChainFeedforward (x, s.phaserState[e][1], hzB, false);
                float out = o * (yA + yB) * 0.5f;
                if (s.lowRollMode())
                    out *= guardedFloat ("ZR_ZUNK_DISPERS_LOW_ROLL_OUTPUT_GAIN", 0.78f);
                buffer.setSample (k, j, out);
            }
        }

        if (zr::dsp::DisperserStage::postEqSwitchOn())
        {
            juce::dsp::AudioBlock<float> block (buffer);
            juce::dsp::ProcessContextReplacing<float> context (block);
            s.postLowShelf.process (context);
            s.postHighShelf.process (context);
        }
    }

    buffer.applyGain (g);
}
} // namespace zr::test
