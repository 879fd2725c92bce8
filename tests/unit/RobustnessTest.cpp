// The whole chain against hostile audio, every sample rate, every block
// pattern a host may use, and itself (determinism). Short forms of what the
// soak tool (tools/soak) runs for minutes.

#include "PluginProcessor.h"
#include "RobustnessChecks.h"
#include "dsp/SignalGuards.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace
{
using zr::soak::NoiseSource;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Finite, so scrubbing leaves it alone; it becomes infinite only if arithmetic inside the chain
// overflows.
constexpr float kMax = std::numeric_limits<float>::max();

#if defined(__SANITIZE_THREAD__)
// Thread sanitizer builds run far slower, so the sweep, block size and fuzz tests shrink their
// workload with this flag, the sweep for example from 1 s to 0.2 s per entry.
constexpr bool kSlowBuild = true;
#else
constexpr bool kSlowBuild = false;
#endif

// Looks up the eight exposed macro values of a named corner. An unknown name marks the test as
// failed but does not stop it; the caller then continues with zeros.
std::array<float, 8> cornerValues (const char* name)
{
    for (const auto& corner : zr::soak::macroCorners())
        if (corner.name == name)
            return corner.values;
    ADD_FAILURE() << "no corner " << name;
    return {};
}

// The macros are set before prepareToPlay so that the smoothers start at the corner instead of
// ramping to it during the first blocks.
std::unique_ptr<ZRZunkRackAudioProcessor> prepared (const char* corner, double rate, int maxBlock)
{
    auto p = std::make_unique<ZRZunkRackAudioProcessor>();
    zr::soak::setMacros (*p, cornerValues (corner));
    p->prepareToPlay (rate, maxBlock);
    return p;
}

// True only if every sample equals zero, of either sign; an empty buffer counts as silent. NaN
// differs from 0 and so counts as sound, which is why the callers check hasNonFinite first.
bool isSilent (const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (b.getSample (ch, i) != 0.0f)
                return false;
    return true;
}

// Lays samples out frame by frame, so sample i of channel ch lands at i * channels + ch. Blocks of
// different lengths can then be appended to one continuous stream.
std::vector<float> interleaved (const juce::AudioBuffer<float>& b)
{
    std::vector<float> out;
    for (int i = 0; i < b.getNumSamples(); ++i)
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            out.push_back (b.getSample (ch, i));
    return out;
}
} // namespace

//==============================================================================
TEST (SignalGuards, FindAndScrubOnlyNaNAndInfinity)
{
    const float values[] = { 0.0f, -0.0f, 1.0f, -1.0f, kMax, -kMax, std::numeric_limits<float>::min(),
                             std::numeric_limits<float>::denorm_min(), kNaN, -kNaN, kInf, -kInf };

    // Lengths around the vector width, the value at the start, middle and end.
    for (const int length : { 1, 7, 64, 67 })
    {
        for (const float v : values)
        {
            // For length 67 these are 0, 33 and 66; the last lies in the remainder after the full
            // vectors. Length 1 tests position 0 three times.
            for (const int at : { 0, length / 2, length - 1 })
            {
                juce::AudioBuffer<float> b (2, length);
                NoiseSource noise (3);
                noise.fill (b, length, 1.0f);
                // Only the second channel is touched, so a scan that stopped after the first would
                // be caught.
                b.setSample (1, at, v);
                // Taken before either guard runs, so the comparison below also notices if
                // hasNonFinite altered the buffer.
                const auto before = interleaved (b);

                const bool bad = ! std::isfinite (v);
                EXPECT_EQ (zr::dsp::hasNonFinite (b), bad) << v << " at " << at << " of " << length;
                EXPECT_EQ (zr::dsp::scrubNonFinite (b), bad);

                const auto after = interleaved (b);
                for (std::size_t i = 0; i < after.size(); ++i)
                {
                    // Finite samples are compared as bits, because == would miss a -0.0f that
                    // turned into 0.0f.
                    if (std::isfinite (before[i]))
                        EXPECT_EQ (std::memcmp (&before[i], &after[i], sizeof (float)), 0);
                    else
                        EXPECT_EQ (after[i], 0.0f);
                }
            }
        }
    }
}

TEST (SignalGuards, DesignFrequencyStaysInsideTheStableRange)
{
    struct Case { float hz; double rate; float expected; };
    // The upper limit is 0.49 times the rate: 0.49 * 32000 = 15680 and 0.49 * 22050 = 10804.5,
    // while at 44100 it is 21609 and leaves 18000 alone. Zero, negative values and NaN go to the
    // floor, and infinity goes to the upper limit.
    const Case cases[] = {
        { 1000.0f, 48000.0, 1000.0f },            // untouched
        { 18000.0f, 44100.0, 18000.0f },          // below 0.49 fs: untouched
        { 18000.0f, 32000.0, 15680.0f },          // above Nyquist: pulled down
        { 18000.0f, 22050.0, 10804.5f },
        { 24000.0f, 48000.0, 23520.0f },          // exactly Nyquist
        { 0.0f, 48000.0, zr::dsp::kMinDesignHz },
        { -5.0f, 48000.0, zr::dsp::kMinDesignHz },
        { kNaN, 48000.0, zr::dsp::kMinDesignHz },
        { kInf, 48000.0, 23520.0f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (zr::dsp::clampDesignFrequency (c.hz, c.rate), c.expected) << c.hz << " Hz at " << c.rate;

    using Maker = juce::dsp::IIR::ArrayCoefficients<float>;
    // The six coefficients are b0, b1, b2, a0, a1, a2. After division by a0, both poles lie inside
    // the unit circle exactly when |a2| < 1 and |a1| < 1 + a2. A NaN or infinite coefficient is
    // rejected explicitly.
    auto stable = [] (const std::array<float, 6>& c)
    {
        const float a1 = c[4] / c[3], a2 = c[5] / c[3];
        return std::isfinite (a1) && std::isfinite (a2) && std::abs (a2) < 1.0f && std::abs (a1) < 1.0f + a2;
    };

    // The fault being guarded against: an 18 kHz peak at 32 kHz folds over
    // and its poles leave the unit circle.
    EXPECT_FALSE (stable (Maker::makePeakFilter (32000.0, 18000.0f, 0.7f, 2.0f)));

    // About 3.98 as a factor; 1 / gain further down is the matching 12 dB cut.
    const float gain = juce::Decibels::decibelsToGain (12.0f);
    for (const double rate : zr::soak::kSampleRates)
    {
        // At 0 Hz the low-pass and shelf makers divide by zero; the floor
        // keeps them finite (how well a float biquad holds a pole that close
        // to 1 is another matter).
        for (const float wanted : { 0.0f, kNaN })
        {
            const float f = zr::dsp::clampDesignFrequency (wanted, rate);
            for (const auto& c : { Maker::makeLowPass (rate, f, 0.7f), Maker::makeHighPass (rate, f, 0.7f),
                                   Maker::makeLowShelf (rate, f, 0.7f, gain), Maker::makeHighShelf (rate, f, 0.7f, gain),
                                   Maker::makePeakFilter (rate, f, 0.7f, gain) })
                for (const float coefficient : c)
                    EXPECT_TRUE (std::isfinite (coefficient)) << wanted << " Hz at " << rate;
        }

        // Half the rate and the full rate are always above the limit and get pulled down to 0.49
        // of the rate. 18 kHz is pulled down only at rates below about 36.7 kHz.
        for (const float wanted : { 18000.0f, 0.5f * (float) rate, (float) rate })
        {
            const float f = zr::dsp::clampDesignFrequency (wanted, rate);
            SCOPED_TRACE (testing::Message() << wanted << " Hz at " << rate << " Hz -> " << f);
            EXPECT_TRUE (stable (Maker::makePeakFilter (rate, f, 0.7f, gain)));
            // A narrow cut puts the poles much closer to the unit circle than the broad boost
            // before it, so rounding has less room.
            EXPECT_TRUE (stable (Maker::makePeakFilter (rate, f, 8.0f, 1.0f / gain)));
            EXPECT_TRUE (stable (Maker::makeLowShelf (rate, f, 0.7f, gain)));
            EXPECT_TRUE (stable (Maker::makeHighShelf (rate, f, 0.7f, gain)));
            EXPECT_TRUE (stable (Maker::makeLowPass (rate, f, 0.7f)));
            EXPECT_TRUE (stable (Maker::makeHighPass (rate, f, 0.7f)));
        }
    }
}

//==============================================================================
// A NaN, an infinity or the largest floats in the input: no output sample is
// ever non-finite, and the first finite block afterwards is heard again.
TEST (Robustness, HostileInputNeverPoisonsTheChain)
{
    for (const char* corner : { "defaults", "all at 0", "all at 1" })
    {
        for (const float hostile : { kNaN, kInf, -kInf, kMax, -kMax })
        {
            for (const bool wholeBlock : { false, true })
            {
                SCOPED_TRACE (testing::Message() << corner << ", " << hostile << (wholeBlock ? " everywhere" : " once"));
                auto p = prepared (corner, 48000.0, 64);
                NoiseSource noise (9);
                juce::AudioBuffer<float> b (2, 64);
                juce::MidiBuffer midi;

                // Ten blocks of ordinary noise fill the delay lines and filter states, so the
                // hostile block meets a chain that is already running.
                for (int i = 0; i < 10; ++i)
                {
                    noise.fill (b, 64, 0.5f);
                    p->processBlock (b, midi);
                }

                noise.fill (b, 64, 0.5f);
                // Either both channels are flooded or a single sample of the right channel is
                // replaced in otherwise normal noise.
                if (wholeBlock)
                    for (int ch = 0; ch < 2; ++ch)
                        juce::FloatVectorOperations::fill (b.getWritePointer (ch), hostile, 64);
                else
                    b.setSample (1, 37, hostile);

                // Read just before the hostile block, so the comparison below concerns that one
                // call.
                const int silencedBefore = p->getNonFiniteBlockCount();
                p->processBlock (b, midi);
                EXPECT_FALSE (zr::dsp::hasNonFinite (b));
                // Non-finite input is scrubbed on the way in; only what the
                // chain itself overflows is silenced.
                if (std::isnan (hostile) || std::isinf (hostile))
                    EXPECT_EQ (p->getNonFiniteBlockCount(), silencedBefore);

                // One audible block among the eight is enough. The finite check comes first in the
                // loop, because isSilent would take a NaN for sound.
                bool heard = false;
                for (int i = 0; i < 8; ++i)
                {
                    noise.fill (b, 64, 0.5f);
                    p->processBlock (b, midi);
                    ASSERT_FALSE (zr::dsp::hasNonFinite (b)) << "block " << i << " after";
                    heard = heard || ! isSilent (b);
                }
                EXPECT_TRUE (heard) << "silent for good";
            }
        }
    }
}

// The graph's own recursive states (colour, clipper, reverb, alignment lines)
// keep a swallowed NaN forever; resetState is what lets the processor recover.
TEST (Robustness, GraphResetClearsASwallowedNaN)
{
    // The graph is driven directly because the processor scrubs its input, so a NaN fed through it
    // would not reach these states.
    zr::dsp::ZRZunkRackGraph graph;
    graph.prepare ({ 48000.0, 64, 2 });
    zr::mapping::MacroState macros;
    // Exposed macros go to 1 and hidden ones stay at their defaults, as they do when the processor
    // feeds the graph.
    for (std::size_t i = 0; i < zr::mapping::kNumMacros; ++i)
        macros[i] = zr::mapping::macroSpecs[i].exposed ? 1.0f : zr::mapping::macroSpecs[i].defaultValue;
    graph.applyMacros (macros);
    // The graph's own recursive paths, all on whatever the mapping chose.
    auto settings = zr::mapping::mapMacros (macros, zr::settings::Tuning {});
    // applyMacros has already run, so these hand-set stages are applied last and are what the next
    // block uses.
    settings.zunkChain = { 1.0f, 1.0f };
    settings.parallelClipper = { 0.5f };
    settings.reverb.wetLevel = 0.3f;
    graph.applySettings (settings);

    juce::AudioBuffer<float> b (2, 64);
    NoiseSource noise (5);
    noise.fill (b, 64, 0.5f);
    b.setSample (0, 3, kNaN);
    b.setSample (1, 3, kNaN);
    graph.processBlockStageMask (b);

    // This input is finite again, so a NaN in the output can only come from stored state. Without
    // this check the loop after the reset could pass even if resetState did nothing.
    noise.fill (b, 64, 0.5f);
    graph.processBlockStageMask (b);
    EXPECT_TRUE (zr::dsp::hasNonFinite (b)) << "a finite block after the NaN came out finite without a reset";

    graph.resetState();
    // Four blocks, 256 samples, give a NaN left in a short delay line time to come out.
    for (int i = 0; i < 4; ++i)
    {
        noise.fill (b, 64, 0.5f);
        graph.processBlockStageMask (b);
        EXPECT_FALSE (zr::dsp::hasNonFinite (b)) << "block " << i << " after the reset";
    }
}

TEST (Robustness, NaNParameterValuesAreHarmless)
{
    auto p = prepared ("defaults", 48000.0, 128);
    // setValue is the entry point a host uses, and it takes the value without notifying listeners.
    for (auto* parameter : p->getParameters().processor.getParameters())
        parameter->setValue (kNaN);

    NoiseSource noise (2);
    juce::AudioBuffer<float> b (2, 128);
    juce::MidiBuffer midi;
    bool heard = false;

    // Fifty blocks of 128 are 6400 samples, well past the 1440 of a macro ramp, so a smoother
    // heading for a NaN target would have arrived.
    for (int i = 0; i < 50; ++i)
    {
        noise.fill (b, 128, 0.5f);
        p->processBlock (b, midi);
        ASSERT_FALSE (zr::dsp::hasNonFinite (b)) << "block " << i;
        heard = heard || ! isSilent (b);
    }

    EXPECT_TRUE (heard);
    // Both comparisons are false for NaN, so this catches it along with values outside the range.
    for (float v : p->getMacroState().values)
        EXPECT_TRUE (v >= 0.0f && v <= 1.0f) << v;
}

//==============================================================================
// Every rate at every macro corner, one second of full-scale noise each (the
// soak tool runs the same sweep with ten seconds: --sweep-seconds 10).
TEST (Robustness, EveryRateAndMacroCornerStaysFiniteAndBelow24dBFS)
{
    const auto entries = zr::soak::sweepSampleRates (kSlowBuild ? 0.2 : 1.0, 512);
    // One entry for every pair of rate and corner; without this check an empty or short sweep
    // would pass the loop below.
    ASSERT_EQ (entries.size(), zr::soak::kSampleRates.size() * zr::soak::macroCorners().size());

    for (const auto& e : entries)
    {
        EXPECT_EQ (e.figures.nonFiniteSamples, 0) << e.sampleRate << " Hz, " << e.corner;
        // A silenced block is finite and quiet, so it would slip past the other checks and hide an
        // overflow.
        EXPECT_EQ (e.figures.silencedBlocks, 0) << e.sampleRate << " Hz, " << e.corner << ": the chain overflowed";
        EXPECT_LT (e.figures.peak, zr::soak::kMaxOutputPeak) << e.sampleRate << " Hz, " << e.corner;
        // Rules out passing the limits above by giving no sound at all.
        EXPECT_GT (e.figures.peak, 0.0f) << e.sampleRate << " Hz, " << e.corner << ": silent";
    }
}

TEST (Robustness, EveryBlockSizeAHostMayUse)
{
    // Sizes such as 1, 3 and 17 do not fill whole vectors and split the stream at odd places. Each
    // processor is prepared for exactly the size it then receives.
    for (const int size : { 1, 2, 3, 17, 64, 512, 4096 })
    {
        for (const char* corner : { "defaults", "all at 1" })
        {
            auto p = prepared (corner, 44100.0, size);
            // Half a second at 44.1 kHz is 22050 samples: as many calls at size 1, but only a
            // handful at 4096.
            const auto figures = zr::soak::renderNoise (*p, 44100.0, size, kSlowBuild ? 0.05 : 0.5, 1.0f, 4);
            EXPECT_TRUE (figures.finiteAndBelow (zr::soak::kMaxOutputPeak))
                << size << ", " << corner << ": " << figures.nonFiniteSamples << " non-finite, peak " << figures.peak;
        }
    }
}

// Sizes that change on every call, empty blocks, a block eight times the
// prepared maximum, and a new preparation in the middle of the stream.
TEST (Robustness, VaryingEmptyOversizedBlocksAndPreparingAgain)
{
    auto p = prepared ("all at 1", 48000.0, 512);
    NoiseSource noise (8);
    // Allocated at the largest size used, so that run can change the length without new memory.
    juce::AudioBuffer<float> b (2, 4096);
    juce::MidiBuffer midi;

    // A failed ASSERT_FALSE leaves only this lambda, so the loops that call it go on and may
    // report further blocks.
    auto run = [&] (int n, const char* what)
    {
        // The last argument avoids reallocation; old contents are not kept, since fill overwrites
        // them at once.
        b.setSize (2, n, false, false, true);
        noise.fill (b, n, 0.8f);
        p->processBlock (b, midi);
        ASSERT_FALSE (zr::dsp::hasNonFinite (b)) << what << ", " << n << " samples";
    };

    // Every seventh call is empty, and the modulo gives 0 to 512, so no block here exceeds the
    // prepared 512. Sizes and audio come from the same seeded generator, which keeps the sequence
    // repeatable.
    for (int i = 0; i < 1500; ++i)
        run (i % 7 == 0 ? 0 : (int) (noise.nextInt() % 513), "varying");

    run (4096, "oversized");
    for (int i = 0; i < 50; ++i)
        run ((int) (noise.nextInt() % 513), "after the oversized block");

    // The same instance is prepared again without a release in between. Its capacity goes from 512
    // to 128, up to 2048 and down to 1, so buffers sized for an earlier preparation must not be
    // relied on.
    for (const auto& [rate, size] : { std::pair { 96000.0, 128 }, std::pair { 22050.0, 2048 }, std::pair { 192000.0, 1 } })
    {
        p->prepareToPlay (rate, size);
        // The 1 + and the modulo keep the other sizes between 1 and the new maximum; for a maximum
        // of 1 they are all 1.
        for (int i = 0; i < 300; ++i)
            run (i % 11 == 0 ? 0 : 1 + (int) (noise.nextInt() % (juce::uint32) size), "after preparing again");
    }
}

// The same input in the same blocks gives the same output, bit for bit, on a
// fresh instance (the parity trace and other instances share nothing audible).
TEST (Robustness, SameInputSameBlocksSameOutput)
{
    for (const char* corner : { "defaults", "all at 1" })
    {
        for (const bool varying : { false, true })
        {
            // Each call builds a new processor and new generators from fixed seeds, so nothing
            // carries over from the first run to the second.
            auto render = [&]
            {
                auto p = prepared (corner, 48000.0, 256);
                // Block sizes have their own generator, so drawing them takes nothing from the
                // noise sequence.
                NoiseSource noise (77), sizes (78);
                juce::AudioBuffer<float> b (2, 256);
                juce::MidiBuffer midi;
                std::vector<float> out;

                for (int i = 0; i < 300; ++i)
                {
                    const int n = varying ? (int) (sizes.nextInt() % 257) : 256;
                    b.setSize (2, n, false, false, true);
                    noise.fill (b, n, 0.7f);
                    p->processBlock (b, midi);
                    const auto block = interleaved (b);
                    out.insert (out.end(), block.begin(), block.end());
                }
                return out;
            };

            const auto first = render();
            const auto second = render();
            // Must be fatal, because memcmp reads as many floats from second as first holds.
            ASSERT_EQ (first.size(), second.size());
            EXPECT_EQ (std::memcmp (first.data(), second.data(), first.size() * sizeof (float)), 0)
                << corner << (varying ? ", varying blocks" : ", constant blocks");
        }
    }
}

//==============================================================================
// The short form of the soak tool's long fuzz (--state-fuzz 100000).
TEST (Robustness, FuzzedStateBlobsNeverCrashOrChangeParametersWhenRejected)
{
    // The fixed second argument keeps the run the same every time.
    const auto figures = zr::soak::fuzzStateBlobs (kSlowBuild ? 500 : 4000, 99);
    EXPECT_EQ (figures.blobs, kSlowBuild ? 500 : 4000);
    EXPECT_EQ (figures.rejectedButChanged, 0);
    EXPECT_EQ (figures.acceptedWithBadValues, 0);
    // If every blob were rejected, the check on accepted blobs would pass without testing
    // anything.
    EXPECT_GT (figures.accepted, 0) << "the fuzz never produced a valid blob";
}
