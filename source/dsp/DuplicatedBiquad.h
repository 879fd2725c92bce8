#pragma once

#include <juce_dsp/juce_dsp.h>

#include "shared/simd/Biquad.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace zr::dsp
{
// Drop-in for ProcessorDuplicator<IIR::Filter<float>, IIR::Coefficients<float>>
// holding second-order designs: the same shared coefficient object (`state`),
// the same prepare/reset/process behaviour and the same bits as JUCE's filter
// built for Intel processors (which snaps quiet states to zero; the kernels do
// it on every processor, see shared/simd/Biquad.h), but the first
// two channels run together through the stereo kernel instead of one after
// the other. Assigning a new design into `*state` keeps the filter states; a
// reset clears them, and so does a change of the design's order, as in JUCE's
// filter. Channels beyond the first two run one at a time.
class DuplicatedBiquad
{
public:
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    DuplicatedBiquad() : state (new Coefficients()) {}

    // Sizes the per-channel states (allocates) and clears them.
    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        channels.resize (spec.numChannels);
        reset();
    }

    void reset() noexcept
    {
        const auto order = state->getFilterOrder();
        for (auto& ch : channels)
            ch = { order, {} };
    }

    // Only order-2 designs are run; every design the stages make is one.
    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
    {
        jassert (! context.isBypassed);
        auto& block = context.getOutputBlock();
        jassert (block.getNumChannels() <= channels.size());

        const auto numChannels = std::min ((std::size_t) block.getNumChannels(), channels.size());
        const auto numSamples = (std::size_t) block.getNumSamples();
        const auto order = state->getFilterOrder();

        for (std::size_t ch = 0; ch < numChannels; ++ch)
            if (channels[ch].order != order)
                channels[ch] = { order, {} };

        if (order != 2)
        {
            jassertfalse;
            return;
        }

        const auto* raw = state->getRawCoefficients();
        const shared::simd::BiquadCoefficients c { raw[0], raw[1], raw[2], raw[3], raw[4] };
        const float bound = identityBound (c);
        const auto passes = [&] (std::size_t channel) noexcept
        {
            return bound > 0.0f && atRest (channels[channel].state)
                   && plainSamples (block.getChannelPointer (channel), numSamples, bound);
        };

        std::size_t ch = 0;
        if (numChannels >= 2)
        {
            if (! (passes (0) && passes (1)))
                shared::simd::biquadStereo (block.getChannelPointer (0), block.getChannelPointer (1), numSamples, c,
                                            channels[0].state, channels[1].state);
            ch = 2;
        }
        for (; ch < numChannels; ++ch)
            if (! passes (ch))
                shared::simd::biquadMono (block.getChannelPointer (ch), numSamples, c, channels[ch].state);
    }

    // Runs filters[0], filters[1], ... in turn over the block, with the same
    // result as calling process on each of them one after the other, but the
    // first two channels pass through up to maxBiquadCascadeSections filters
    // per sweep, sample by sample, so the filters' recurrences overlap.
    static void processInSeries (DuplicatedBiquad* const* filters, std::size_t count,
                                 const juce::dsp::ProcessContextReplacing<float>& context) noexcept
    {
        auto& block = context.getOutputBlock();

        for (std::size_t done = 0; done < count;)
        {
            StereoRun run;
            const auto k = gatherReady (filters + done, count - done, context, run);

            if (k == 0)
            {
                filters[done++]->process (context);
                continue;
            }

            shared::simd::biquadCascadeStereo (block.getChannelPointer (0), block.getChannelPointer (1),
                                               (std::size_t) block.getNumSamples(), run.c, run.state0, run.state1, k);
            scatterStereo (filters + done, run, context);
            done += k;
        }
    }

    // For a caller with its own kernel over the first two channels: the
    // designs and states of filters in series, in order.
    struct StereoRun
    {
        shared::simd::BiquadCoefficients c[shared::simd::maxBiquadCascadeSections];
        shared::simd::BiquadState state0[shared::simd::maxBiquadCascadeSections];
        shared::simd::BiquadState state1[shared::simd::maxBiquadCascadeSections];
        std::size_t count = 0;
    };

    // True, with `run` filled, when all `count` filters (at most
    // maxBiquadCascadeSections) can take the first two channels through the
    // stereo kernels. The caller then runs them there on run.c and run.state0/1
    // and hands `run` to scatterStereo.
    static bool gatherStereo (DuplicatedBiquad* const* filters, std::size_t count,
                              const juce::dsp::ProcessContextReplacing<float>& context, StereoRun& run) noexcept
    {
        return count <= shared::simd::maxBiquadCascadeSections && gatherReady (filters, count, context, run) == count;
    }

    // Stores the first two channels' states back and runs the channels
    // beyond them, one at a time, through each filter in turn: filters
    // [from, to) of the run, all of them by default.
    static void scatterStereo (DuplicatedBiquad* const* filters, const StereoRun& run,
                               const juce::dsp::ProcessContextReplacing<float>& context, std::size_t from = 0,
                               std::size_t to = shared::simd::maxBiquadCascadeSections) noexcept
    {
        auto& block = context.getOutputBlock();
        const auto numSamples = (std::size_t) block.getNumSamples();

        for (std::size_t k = from; k < std::min (to, run.count); ++k)
        {
            auto& f = *filters[k];
            f.channels[0].state = run.state0[k];
            f.channels[1].state = run.state1[k];

            const auto numChannels = std::min ((std::size_t) block.getNumChannels(), f.channels.size());
            for (std::size_t ch = 2; ch < numChannels; ++ch)
                shared::simd::biquadMono (block.getChannelPointer (ch), numSamples, run.c[k], f.channels[ch].state);
        }
    }

    Coefficients::Ptr state;

private:
    // A design that passes its input through (b0 = 1, b1 = a1, b2 = a2: a
    // shelf or a peak at 0 dB), run from states at exactly +0, computes
    // out = in * 1 + 0 and states x * b - x * a = +0 for every sample that is
    // finite, not -0 and small enough that its products stay finite: the
    // block comes out as it went in and the states stay at +0, so such a
    // block is not run at all. identityBound is the largest such sample, or
    // 0 for any other design; a block with a larger, non-finite or -0 sample
    // runs through the filter as usual.
    static float identityBound (const shared::simd::BiquadCoefficients& c) noexcept
    {
        if (! (c.b0 == 1.0f && c.b1 == c.a1 && c.b2 == c.a2 && std::isfinite (c.b1) && std::isfinite (c.b2)))
            return 0.0f;
        const float largest = std::max ({ 1.0f, std::abs (c.b1), std::abs (c.b2) });
        return 0.5f * std::numeric_limits<float>::max() / largest;
    }

    static bool atRest (const shared::simd::BiquadState& s) noexcept
    {
        std::uint32_t a, b;
        std::memcpy (&a, &s.lv1, sizeof (a));
        std::memcpy (&b, &s.lv2, sizeof (b));
        return (a | b) == 0;
    }

    // Every sample finite, at most `bound` in magnitude and not -0, tested on
    // the bits so the loop vectorises.
    static bool plainSamples (const float* x, std::size_t n, float bound) noexcept
    {
        std::uint32_t limit;
        std::memcpy (&limit, &bound, sizeof (limit));
        std::uint32_t bad = 0;
        for (std::size_t i = 0; i < n; ++i)
        {
            std::uint32_t bits;
            std::memcpy (&bits, x + i, sizeof (bits));
            bad |= (std::uint32_t) ((bits & 0x7fffffffu) > limit) | (std::uint32_t) (bits == 0x80000000u);
        }
        return bad == 0;
    }

    // The order check of process; true when the filter's first two channels
    // can go through the stereo kernels.
    bool readyForStereo (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
    {
        jassert (! context.isBypassed);
        auto& block = context.getOutputBlock();
        jassert (block.getNumChannels() <= channels.size());

        const auto numChannels = std::min ((std::size_t) block.getNumChannels(), channels.size());
        const auto order = state->getFilterOrder();

        for (std::size_t ch = 0; ch < numChannels; ++ch)
            if (channels[ch].order != order)
                channels[ch] = { order, {} };

        return order == 2 && numChannels >= 2;
    }

    // Fills `run` with the leading filters (up to maxBiquadCascadeSections of
    // the `count`) that can take the stereo kernels; returns how many.
    static std::size_t gatherReady (DuplicatedBiquad* const* filters, std::size_t count,
                                    const juce::dsp::ProcessContextReplacing<float>& context, StereoRun& run) noexcept
    {
        std::size_t k = 0;
        for (; k < shared::simd::maxBiquadCascadeSections && k < count; ++k)
        {
            auto& f = *filters[k];
            if (! f.readyForStereo (context))
                break;
            const auto* raw = f.state->getRawCoefficients();
            run.c[k] = { raw[0], raw[1], raw[2], raw[3], raw[4] };
            run.state0[k] = f.channels[0].state;
            run.state1[k] = f.channels[1].state;
        }

        run.count = k;
        return k;
    }

    struct Channel
    {
        std::size_t order = 0;
        shared::simd::BiquadState state;
    };

    std::vector<Channel> channels;
};

} // namespace zr::dsp
