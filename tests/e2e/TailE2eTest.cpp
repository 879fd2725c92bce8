// The tail the built bundle reports to a host: after an impulse, the output
// must have died away to -90 dB of its peak within it, or a host that stops
// processing on silence (or ends a bounce with the material) cuts the reverb.

#include "E2eSupport.h"

#include <cmath>
#include <utility>
#include <vector>

namespace
{

using zunk_e2e::loadBuiltPlugin;

struct TailCase
{
    const char* name;
    double sampleRate;
    std::vector<std::pair<const char*, const char*>> settings;
};

// Index of the last output sample (either channel) at or above -90 dB of the
// output's peak, counted from the impulse.
int lastSampleAboveMinus90dB (const juce::AudioBuffer<float>& out)
{
    float peak = 0.0f;
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        peak = juce::jmax (peak, out.findMinMax (ch, 0, out.getNumSamples()).getEnd(),
                           -out.findMinMax (ch, 0, out.getNumSamples()).getStart());

    const float threshold = peak * std::pow (10.0f, -90.0f / 20.0f);
    int last = -1;
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        for (int i = out.getNumSamples(); --i > last;)
            if (std::abs (out.getSample (ch, i)) >= threshold)
            {
                last = i;
                break;
            }

    return last;
}

TEST (TailBundle, OutputFallsBelowMinus90dBWithinTheReportedTail)
{
    // The longest ring found by searching the host parameters: both drive and
    // dispersion up, the input hot, the dry path almost closed, so that the
    // reverb's tail is lifted most against the impulse's peak.
    const std::vector<TailCase> cases = {
        { "default", 48000.0, {} },
        { "longest ring", 48000.0,
          { { "zunk", "0.75" }, { "dry", "0.05" }, { "buzz", "0.87" }, { "dispers", "1" },
            { "dispers_freq", "0.42" }, { "shift", "0.35" }, { "input_gain_db", "24" } } },
        { "longest ring at 96 kHz", 96000.0,
          { { "zunk", "0.75" }, { "dry", "0.05" }, { "buzz", "0.87" }, { "dispers", "1" },
            { "dispers_freq", "0.42" }, { "shift", "0.35" }, { "input_gain_db", "24" } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto session = loadBuiltPlugin();
        ASSERT_NE (session, nullptr);

        for (const auto& [id, value] : c.settings)
            ASSERT_TRUE (session->setParameter (id, value).wasOk()) << id;

        ASSERT_TRUE (session->prepare (c.sampleRate, 512).wasOk());

        const double tail = session->getPlugin().getTailLengthSeconds();
        ASSERT_TRUE (std::isfinite (tail));
        // A tail of 0 s was the fault; one of many seconds would keep hosts
        // processing silence for nothing.
        EXPECT_GT (tail, 0.5);
        EXPECT_LT (tail, 5.0);

        juce::AudioBuffer<float> impulse (2, 64);
        impulse.clear();
        impulse.setSample (0, 0, 1.0f);
        impulse.setSample (1, 0, 1.0f);

        // The raw stream, so the latency counts against the tail as a host
        // sees it; a second more than the tail shows whatever rings past it.
        zunkhost::RenderOptions options;
        options.compensateLatency = false;
        options.tailSamples = (int) std::ceil ((tail + 1.0) * c.sampleRate);
        const auto out = session->render (impulse, options);
        ASSERT_GT (out.getNumSamples(), options.tailSamples);

        const int last = lastSampleAboveMinus90dB (out);
        ASSERT_GE (last, 0);
        EXPECT_LT (last, tail * c.sampleRate) << "rings to -90 dB for " << last / c.sampleRate << " s";
        std::printf ("[ %s ] rings to -90 dB for %.3f s; reported tail %.3f s\n", c.name,
                     last / c.sampleRate, tail);
    }
}

} // namespace
