// The limiter's output delay and the mapping's space, width, utility and
// limiter settings as the built bundle shows them to a host.

#include "E2eSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/wait.h>

namespace
{

using zunk_e2e::loadBuiltPlugin;
using zunk_e2e::ScratchFolder;
using zunk_e2e::writeNoiseWav;

/** Sets an environment variable for one scope (the plug-in reads it in-process
    or in the child host), restoring the previous value afterwards. */
struct ScopedVariable
{
    // The old value is copied into a string before setenv, which may overwrite the storage getenv
    // pointed to. Only the name's pointer is kept, so it must outlive the scope, as the string
    // literals here do; the value may be a temporary because setenv copies it.
    ScopedVariable (const char* nameIn, const char* value) : name (nameIn)
    {
        if (const char* old = std::getenv (name))
            previous = old;
        setenv (name, value, 1);
    }

    ~ScopedVariable()
    {
        // An empty optional means the variable did not exist, so it is removed again rather than
        // left behind as an empty string.
        if (previous.has_value())
            setenv (name, previous->c_str(), 1);
        else
            unsetenv (name);
    }

    const char* name;
    std::optional<std::string> previous;
};

double dryWeight (double dry)
{
    return 0.315 * std::pow (dry, 1.05);
}

// If the bundle fails to load, the result is an empty buffer and latency keeps the caller's -1, so
// the caller must check the length before reading samples.
juce::AudioBuffer<float> renderImpulse (const char* dry, int impulseAt, int& latency)
{
    juce::AudioBuffer<float> impulse (2, 4096);
    impulse.clear();
    impulse.setSample (0, impulseAt, 0.5f);
    impulse.setSample (1, impulseAt, 0.5f);

    auto session = loadBuiltPlugin();
    if (session == nullptr)
        return {};

    EXPECT_TRUE (session->setParameter ("dry", dry).wasOk());
    EXPECT_TRUE (session->prepare (48000.0, 512).wasOk());
    latency = session->getLatencySamples();

    zunkhost::RenderOptions raw;
    // Keeps the delay in the rendered stream, so that sample positions can be compared with the
    // reported latency.
    raw.compensateLatency = false;
    return session->render (impulse, raw);
}

//==============================================================================
TEST (SpaceLimiterBundle, LimiterOutputDelayGrowsTheLatencyAndTheDryPathFollows)
{
    constexpr int delay = 100;
    constexpr int impulseAt = 32;
    // Must be set before the plug-in is loaded and stay set through both renders.
    const ScopedVariable variable ("ZR_ZUNK_LIMITER_OUTPUT_DELAY_SAMPLES", "100");

    int latencyHalf = -1, latencyQuarter = -1;
    const auto half = renderImpulse ("0.5", impulseAt, latencyHalf);
    const auto quarter = renderImpulse ("0.25", impulseAt, latencyQuarter);
    ASSERT_EQ (half.getNumSamples(), 4096);
    ASSERT_EQ (quarter.getNumSamples(), 4096);
    EXPECT_EQ (latencyHalf, 15 + delay);
    EXPECT_EQ (latencyQuarter, 15 + delay);

    // Two dry weights separate the delayed dry copy from the processed signal.
    const double w1 = dryWeight (0.5), w2 = dryWeight (0.25);

    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE ("channel " + std::to_string (channel));
        int dryPeakAt = -1, firstWetAt = -1;
        double dryPeak = 0.0;

        for (int i = 0; i < 4096; ++i)
        {
            const double y1 = half.getSample (channel, i), y2 = quarter.getSample (channel, i);
            // Each render is y = w * dry + (1 - w) * wet, so two renders with different weights
            // can be solved for both parts. This holds only if the dry setting alters nothing but
            // the mix. The divisor is about -0.079, which magnifies rounding errors roughly
            // tenfold.
            const double dryPart = ((1.0 - w1) * y2 - (1.0 - w2) * y1) / (w2 - w1);
            const double wetPart = (w2 * y1 - w1 * y2) / (w2 - w1);

            if (std::abs (dryPart) > std::abs (dryPeak))
            {
                dryPeak = dryPart;
                dryPeakAt = i;
            }

            // If nothing crosses the threshold the index stays -1, and the check below fails on a
            // silent processed signal too.
            if (firstWetAt < 0 && std::abs (wetPart) > 1.0e-4)
                firstWetAt = i;
        }

        // 32 + 15 + 100 = 147. The weight has been divided out, so the peak is the input's own
        // 0.5, sign included.
        EXPECT_EQ (dryPeakAt, impulseAt + 15 + delay);
        EXPECT_NEAR (dryPeak, 0.5, 1.0e-4);
        // The processed signal itself comes out of the limiter's delay line.
        EXPECT_GE (firstWetAt, impulseAt + delay);
    }
}

//==============================================================================
TEST (SpaceLimiterBundle, LastSnapshotLineCarriesTheDefaultSettings)
{
    ScratchFolder scratch;
    const auto input = scratch / "short.wav";
    writeNoiseWav (input, 4800, 3);

    const auto log = scratch / "trace.ndjson";
    {
        // Set only around the child process, which inherits it through std::system.
        const ScopedVariable variable ("ZR_ZUNK_PARITY_LOG", log.getFullPathName().toRawUTF8());
        const juce::String command = "cd '" + scratch.folder.getFullPathName() + "' && '" + ZUNK_E2E_HOST_EXECUTABLE
                                     + "' --input short.wav --output out.wav >/dev/null 2>&1 </dev/null";
        const auto status = std::system (command.toRawUTF8());
        ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << command;
    }

    // Each match overwrites the one before, so the final snapshot is kept. Blank lines parse to a
    // void value and match nothing.
    juce::var last;
    for (const auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
    {
        const auto parsed = juce::JSON::parse (line.trim());
        if (parsed["message"].toString() == "mapped_snapshot")
            last = parsed["data"];
    }
    ASSERT_TRUE (last.isObject()) << log.loadFileAsString();

    struct Field
    {
        const char* key;
        double value;
    };

    const Field fields[] = {
        { "maximize", 0.535433 },
        { "limiter_threshold_db", -6.54032 },
        { "limiter_release_ms", 131.496078 },
        { "beef", 0.0 },
        { "utility_gain_linear", 1.452271 },
        { "utility_width", 1.048098 },
        { "hybrid_room", 0.609207 },
        { "hybrid_damping", 0.616666 },
        { "hybrid_wet", 0.088606 },
        { "zunk_chain_scale", 0.620001 },
        { "dry_mix", 0.25 },
        { "buzz_parallel_wet", 0.100994 },
        { "soft", 0.416667 },
    };

    for (const auto& f : fields)
    {
        // A missing key would convert to 0 and pass unnoticed for "beef", so presence is checked
        // first.
        ASSERT_TRUE (last.hasProperty (f.key)) << f.key;
        // The tolerance leaves room for the table's rounding to six decimals.
        EXPECT_NEAR ((double) last[f.key], f.value, 2.0e-6) << f.key;
    }
}

} // namespace
