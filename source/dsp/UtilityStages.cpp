/*
 * Two stages process a block in place and share one pattern: prepare fits the filters to the
 * sample rate with flat gains, apply guards new settings, stores them in current and redesigns the
 * filters, and process works from both. Because prepare flattens the gains, apply has to follow it
 * before any mapped gain is heard. One stage runs a peak and a high shelf in series; the other
 * runs mid/side width, then gain, then a low shelf.
 */
#include "dsp/UtilityStages.h"

#include "shared/dsp/Decibels.h"
#include "shared/settings/SettingsGuards.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace zr::dsp
{
namespace
{
using Designs = juce::dsp::IIR::ArrayCoefficients<float>;

void processInPlace (DuplicatedFilter& filter, juce::AudioBuffer<float>& buffer) noexcept
{
    juce::dsp::AudioBlock<float> block (buffer);
    filter.process (juce::dsp::ProcessContextReplacing<float> (block));
}
} // namespace

//==============================================================================
void WideNestedChainStubStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;

    // Designed before the filters are prepared so that their state is sized
    // for second-order sections from the start.
    *peak.state = Designs::makePeakFilter (sampleRate, 1200.0f, 0.85f, 1.0f);
    *highShelf.state = Designs::makeHighShelf (sampleRate, 5500.0f, 0.707f, 1.0f);
    // Keeps the stored gains in step with the flat designs above; engaged is left as it was, so an
    // engaged stage runs flat until the next apply.
    current.peakDb = 0.0f;
    current.shelfDb = 0.0f;
    peak.prepare (spec);
    highShelf.prepare (spec);
}

void WideNestedChainStubStage::apply (const settings::WidthSettings& settingsIn)
{
    using settings::guarded, settings::kMaxFilterDb;
    const settings::WidthSettings d {};
    auto s = settingsIn;
    s.peakDb = guarded (s.peakDb, -kMaxFilterDb, kMaxFilterDb, d.peakDb);
    s.shelfDb = guarded (s.shelfDb, -kMaxFilterDb, kMaxFilterDb, d.shelfDb);
    current = s;
    *peak.state = Designs::makePeakFilter (sampleRate, 1200.0f, 0.85f, shared::dsp::decibelsToGain (s.peakDb));
    *highShelf.state = Designs::makeHighShelf (sampleRate, 5500.0f, 0.707f, shared::dsp::decibelsToGain (s.shelfDb));
}

void WideNestedChainStubStage::reset() noexcept
{
    peak.reset();
    highShelf.reset();
}

void WideNestedChainStubStage::process (juce::AudioBuffer<float>& buffer) noexcept
{
    // Neither filter is called while the stage is disengaged, so their state does not decay during
    // that time.
    if (buffer.getNumSamples() <= 0 || ! current.engaged)
        return;

    // In series through one pass: the two sections share a register.
    juce::dsp::AudioBlock<float> block (buffer);
    DuplicatedFilter* const series[] = { &peak, &highShelf };
    DuplicatedFilter::processInSeries (series, std::size (series), juce::dsp::ProcessContextReplacing<float> (block));
}

//==============================================================================
void UtilityStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;

    gain.setRampDurationSeconds (0.0);
    gain.prepare (spec);
    gain.setGainLinear (1.0f);
    current.gainLinear = 1.0f;
    current.lowShelfDb = 0.0f;

    *lowShelf.state = Designs::makeLowShelf (sampleRate, 180.0f, 0.707f, 1.0f);
    lowShelf.prepare (spec);
}

void UtilityStage::apply (const settings::UtilitySettings& settingsIn)
{
    // The width is pulled into 0..2 where it is used, and the settings keep
    // it as written (out of that range too), so its guard only keeps it a
    // plain number. The gain is a level factor (the macro's gain times the
    // tuning's), never negative.
    using settings::guarded, settings::kMaxFilterDb;
    const settings::UtilitySettings d {};
    auto s = settingsIn;
    s.width = guarded (s.width, -100.0f, 100.0f, d.width);
    s.gainLinear = guarded (s.gainLinear, 0.0f, settings::kMaxLinearGain, d.gainLinear);
    s.lowShelfDb = guarded (s.lowShelfDb, -kMaxFilterDb, kMaxFilterDb, d.lowShelfDb);
    current = s;
    gain.setGainLinear (s.gainLinear);
    *lowShelf.state = Designs::makeLowShelf (sampleRate, 180.0f, 0.707f, shared::dsp::decibelsToGain (s.lowShelfDb));
}

void UtilityStage::reset() noexcept
{
    // juce's Gain drops only a running ramp here and keeps its target, so the level set by apply
    // survives a reset.
    gain.reset();
    lowShelf.reset();
}

bool UtilityStage::widthActive() const noexcept
{
    // Clamped as in process, so the answer matches what the width step does: a stored 3 counts as
    // 2 and is active, while 1.000001 is close enough to 1 to skip the step.
    const float w = std::clamp (current.width, 0.0f, 2.0f);
    return current.widthOn && std::abs (w - 1.0f) >= 1.0e-5f;
}

void UtilityStage::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    if (n <= 0)
        return;

    // Mono has no side signal and goes straight to the gain; with more than two channels only the
    // first two are widened.
    if (buffer.getNumChannels() >= 2 && widthActive())
    {
        const float w = std::clamp (current.width, 0.0f, 2.0f);
        float* left = buffer.getWritePointer (0);
        float* right = buffer.getWritePointer (1);

        for (int i = 0; i < n; ++i)
        {
            // Both inputs are read before either output is written, since each output needs both.
            // With left 1 and right 0, m is 0.5: width 0 gives 0.5 on both sides, width 2 gives s
            // = 1 and so 1.5 and -0.5.
            const float l = left[i];
            const float r = right[i];
            const float m = (l + r) * 0.5f;
            const float s = (l - r) * 0.5f * w;
            left[i] = m + s;
            right[i] = m - s;
        }
    }

    juce::dsp::AudioBlock<float> block (buffer);
    gain.process (juce::dsp::ProcessContextReplacing<float> (block));
    processInPlace (lowShelf, buffer);
}
} // namespace zr::dsp
