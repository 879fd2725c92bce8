// Mapping steps: the width stage, the hybrid reverb, the utility, the buzz
// parallel path and the limiter.

#include "dsp/ZRZunkRackGraph.h"
#include "shared/dsp/Decibels.h"
#include "shared/env/EnvVars.h"

#include <algorithm>
#include <cmath>

namespace zr::dsp
{
namespace
{
using Designs = juce::dsp::IIR::ArrayCoefficients<float>;
using F = debug::MappedSnapshot;
using mapping::clamp01;
using mapping::kGrid100;
using mapping::kGridCentre;

constexpr float kGridSpanAboveCentre = 0.496063f; // 63/127
constexpr float kGrid25 = 0.19685039f;            // 25/127
constexpr float kGridSpanAbove25 = 0.8031496f;     // 102/127

// A macro counts as "high" once its position past the start point is beyond
// 92 % of its travel.
inline bool pastNinetyTwoPercent (float position) noexcept
{
    return position >= 0.0f && std::min (position, 1.0f) > 0.92f;
}
} // namespace

void ZRZunkRackGraph::mapWidth (const Macros&, const Derived& d)
{
    wideNestedChain.wideAmount = d.wideAmount;

    float peakDb = -0.65f;
    float shelfDb = 0.0f;

    if (d.wideEngaged)
    {
        // Below the centre both gains stay at 0 dB; full width gives +1.1 / +0.35 dB.
        const float e = std::max (d.wideAmount, kGridCentre) - kGridCentre;
        peakDb = e * 1.1f / kGridSpanAboveCentre;
        shelfDb = e * 0.35f / kGridSpanAboveCentre;
    }

    const double fs = wideNestedChain.sampleRate;
    *wideNestedChain.peak.state = Designs::makePeakFilter (fs, 1200.0f, 0.85f, shared::dsp::decibelsToGain (peakDb));
    *wideNestedChain.highShelf.state = Designs::makeHighShelf (fs, 5500.0f, 0.707f, shared::dsp::decibelsToGain (shelfDb));
}

void ZRZunkRackGraph::mapReverb (const Macros& m, const Derived& d)
{
    // A high buzz or shift takes the reverb out entirely.
    const bool buzzHigh = pastNinetyTwoPercent ((clamp01 (m[mapping::kBuzz]) - kGrid25) / kGridSpanAbove25);
    const bool shiftHigh = pastNinetyTwoPercent ((clamp01 (m[mapping::kShift]) - kGridCentre) / kGridSpanAboveCentre);

    const float wetBase = 0.55f * clamp01 (m[mapping::kXtraWide]) * d.zunkChain * (1.0f - 0.38f * d.zunkTop * d.zunkTop);
    const float wet = (buzzHigh || shiftHigh) ? 0.0f : wetBase;

    const float room = 0.25f + 0.73f * clamp01 (m[mapping::kAir]);
    const float soft = m[mapping::kSoft];
    const float dampingBase = soft < 0.0f ? 0.95f : 0.95f - 0.79999995f * std::min (soft, 1.0f);
    const float damping = std::clamp (dampingBase + 0.22f * d.zunkTop, 0.0f, 1.0f);
    const float dry = std::clamp (1.0f - 0.65f * wet, 0.0f, 1.0f);
    const float addWide = m[mapping::kAddWide];
    const float width = addWide < 0.0f ? 0.5f : 0.5f + 1.5f * std::min (addWide, 1.0f);

    juce::Reverb::Parameters p;
    p.roomSize = room;
    p.damping = damping;
    p.wetLevel = wet;
    p.dryLevel = dry;
    p.width = width;
    p.freezeMode = 0.0f;
    reverb.setParameters (p);

    hybridWet = wet;
    hybridDry = dry;

    snapshot.set (F::soft, soft);
    snapshot.set (F::hybridRoom, room);
    snapshot.set (F::hybridDamping, damping);
    snapshot.set (F::hybridWet, wet);
}

void ZRZunkRackGraph::mapUtility (const Macros& m, const Derived& d)
{
    const float y = d.zunkAmount;
    const float w = d.wideAmount;
    const float dry = clamp01 (m[mapping::kDry]);

    float width = 1.0f;
    if (d.wideEngaged)
    {
        if (w >= 0.99999f)
            width = 1.0954452f;
        else if (w <= kGridCentre)
            width = 1.0f + 0.048098326f * w / kGridCentre;
        else
            width = 1.0480983f + 0.04734683f * (w - kGridCentre) / kGridSpanAboveCentre;
    }

    utility.utilityWidth = width;
    utility.wideAmount = w;

    const float linked = env::switchOn ("ZR_ZUNK_LINKED_MODEL")
                             ? mapping::smoothstep (clamp01 ((y - 0.5f) / 0.14999998f))
                             : 0.0f;

    const float n = w <= 1.0e-5f ? 0.0f : (w >= kGridCentre ? 1.0f : w / kGridCentre);
    const float oneMinusW = 1.0f - w;
    const float p = y >= kGrid100 ? 1.0f : 0.14f + 0.86f * y / kGrid100;

    float gainDb = 3.85f - 0.97f * y;
    gainDb += n * (1.65f * (oneMinusW * oneMinusW * oneMinusW * oneMinusW) + 0.85f * (w * w * w * w));
    gainDb += n < 0.04f ? -2.15f : 0.0f;
    gainDb += y < 0.77740157f ? 4.0f - 4.0f * y / kGrid100 : 0.0f;
    gainDb += y > 0.79740155f ? 2.6f * (y - kGrid100) / mapping::kGridTopSpan : 0.0f;
    gainDb += -7.8f * linked;
    gainDb += -4.9f * (1.0f - p);
    gainDb += dry < 0.05f ? -0.85f : 0.0f;
    gainDb += env::plainFloat ("ZR_ZUNK_GAIN_DB", 0.0f);

    const float gainLinear = shared::dsp::decibelsToGain (gainDb);
    utility.gain.setGainLinear (gainLinear);

    const float shelfDb = 2.0f * linked + env::plainFloat ("ZR_ZUNK_LOW_SHELF_DB", 0.0f);
    *utility.lowShelf.state = Designs::makeLowShelf (utility.sampleRate, 180.0f, 0.707f, shared::dsp::decibelsToGain (shelfDb));

    snapshot.set (F::beef, mapping::kRackBeef);
    snapshot.set (F::utilityGainLinear, gainLinear);
    snapshot.set (F::utilityWidth, width);
}

void ZRZunkRackGraph::mapBuzzPath (const Macros& m, const Derived&)
{
    buzzParallelWet = clamp01 (mapping::smoothstep (m[mapping::kBuzz]));
    snapshot.set (F::buzzParallelWet, buzzParallelWet);
}

void ZRZunkRackGraph::mapLimiter (const Macros&, const Derived& d)
{
    limiter.zunkAmount = d.zunkAmount;
    limiter.setMacroInfluence (mapping::kRackMaximize, mapping::kLimiterSoft);
}
} // namespace zr::dsp
