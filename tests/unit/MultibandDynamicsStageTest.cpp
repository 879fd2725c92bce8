/*
 * Tests one dynamics stage on its own and, in one test, the five such stages inside the rack
 * graph. Most tests prepare a stage, apply a voicing made from a kind, a zunk amount and a tuning,
 * then either read the resulting design or send audio through it. Expected values come from
 * tables, from JUCE's own filter makers and compressor, or from a per-sample reference of the
 * crossover all-pass. Audio is processed in place, and state stays in the stage between blocks, so
 * a run that must start from silence gets a new stage or a reset.
 */
#include "dsp/MultibandDynamicsStage.h"
#include "dsp/ZRZunkRackGraph.h"

#include "TestHelpers.h"
#include "NoiseBlock.h"

#include <gtest/gtest.h>

#include <cstring>

#include <cmath>
#include <limits>
#include <vector>

using Step = zr::dsp::ZRZunkRackGraph::Step;
using zr::dsp::MultibandDynamicsStage;
using Kind = MultibandDynamicsStage::Kind;
using Tone = MultibandDynamicsStage::Tone;

namespace
{
constexpr double kRate = 48000.0;
constexpr float kDefaultZunk = 0.78740156f; // 100/127
// NaN marks a table entry without an expected value. It compares unequal to everything, itself
// included, so the loop has to look for it with isnan.
constexpr float kUnchecked = std::numeric_limits<float>::quiet_NaN();

using Tuning = zr::settings::DynamicsTuning;

// Prepares first and applies second, so the voicing is designed at the rate given here. Later
// calls to process should stay within the block size.
void prepareStage (MultibandDynamicsStage& s, Kind kind, float zunk, const Tuning& tuning = {}, int block = 512,
                   double rate = kRate)
{
    s.prepare ({ rate, (juce::uint32) block, 2 });
    s.apply (zr::mapping::dynamicsVoicing (kind, zunk, tuning));
}

// Without the model delay: the band-split models' levels settle from the
// first sample.
Tuning noModelDelay()
{
    // The tuning value is optional and unset means a delay of three samples, so zero has to be
    // written out.
    Tuning t;
    t.mbdModelDelay = 0;
    return t;
}

// Reads the gain from the coefficients without running audio. They hold no sample rate of their
// own, so the result is right only for a stage prepared at kRate.
double magnitudeDb (const MultibandDynamicsStage::Filter& f, double hz)
{
    return 20.0 * std::log10 (f.state->getMagnitudeForFrequency (hz, kRate));
}

double gainDb (float linear) { return 20.0 * std::log10 ((double) linear); }

juce::AudioBuffer<float> noise (int numSamples, int seed = 7, float level = 0.5f) { return zr::test::noiseBuffer (2, numSamples, seed, level); }

juce::AudioBuffer<float> impulse (int numSamples)
{
    juce::AudioBuffer<float> b (2, numSamples);
    b.clear();
    b.setSample (0, 0, 1.0f);
    b.setSample (1, 0, 1.0f);
    return b;
}

// Runs the whole buffer through the stage in blocks of at most blockSize.
void processInBlocks (MultibandDynamicsStage& s, juce::AudioBuffer<float>& buffer, int blockSize)
{
    // The view points into the caller's buffer, so the output replaces the input. The last block
    // takes what is left: 4000 samples in blocks of 333 make twelve full blocks and one of 4.
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int n = std::min (blockSize, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        s.process (view);
    }
}

// Compares with float !=, so one NaN makes the buffers differ while 0 and -0 count as equal. Sizes
// are taken from a, and b must have at least as many channels and samples.
bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return false;
    return true;
}

int firstNonZero (const juce::AudioBuffer<float>& b, int channel)
{
    for (int i = 0; i < b.getNumSamples(); ++i)
        if (b.getSample (channel, i) != 0.0f)
            return i;
    return -1;
}
} // namespace

//==============================================================================
// Each filter's gain is read back from its response where the design puts it
// exactly: a low shelf at DC, a high shelf at Nyquist, a peak at its centre.
// At DC a low shelf's single-precision coefficients nearly cancel, which costs
// about 0.002 dB there; the other readings hold to 1e-4 dB.
TEST (MultibandInfluence, ToneFiltersGainsAndUpwardDepthFollowTheZunkMacro)
{
    struct Case
    {
        Kind kind;
        float zunk;
        float lowDb, midDb, highDb, presenceDb, modelGainDb, postShelfDb, postGainDb, upwardDb;
    };

    // The upward depth is proportional to the macro in the OTT rows: 9 x 0.635 = 5.715 dB at 1,
    // and 5.715 x 0.7874 = 4.5 dB at the default. Mbc has no upward stage, hence its 0.
    const Case cases[] = {
        { Kind::Ott, kDefaultZunk, 0.2549f, -1.0f, -0.5934f, 3.375f, 3.1997f, 0.0f, 0.0f, 4.5f },
        { Kind::OttPass2, kDefaultZunk, 0.2549f, -0.15f, -0.3634f, 3.375f, -1.5566f, 0.095f, -0.0425f, 4.5f },
        { Kind::Mbc, kDefaultZunk, 0.0942f, 0.0f, -0.0029f, 1.4772f, -0.0071f, 0.0f, 0.0f, 0.0f },
        // At the top the mid term shrinks to a quarter and the upward depth is 9 x 0.635.
        { Kind::Ott, 1.0f, kUnchecked, -1.2084f, kUnchecked, kUnchecked, kUnchecked, 0.0f, 0.0f, 5.715f },
        { Kind::OttPass2, 1.0f, kUnchecked, -0.4337f, kUnchecked, kUnchecked, kUnchecked, kUnchecked, kUnchecked, 5.715f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("kind " + std::to_string ((int) c.kind) + " zunk " + std::to_string (c.zunk));
        MultibandDynamicsStage s;
        prepareStage (s, c.kind, c.zunk);

        // Mbc puts the mid and presence peaks at other frequencies than the two OTT kinds. A peak
        // filter shows its full gain only at its centre, so the frequency read must follow the
        // kind.
        const bool mbc = c.kind == Kind::Mbc;
        constexpr double fine = 1.0e-4, atDc = 3.0e-3;
        const struct
        {
            float expected;
            double actual, tolerance;
        } checks[] = {
            { c.lowDb, magnitudeDb (s.toneFilter (Tone::lowShelf), 0.0), atDc },
            { c.midDb, magnitudeDb (s.toneFilter (Tone::midPeak), mbc ? 2800.0 : 2600.0), fine },
            { c.highDb, magnitudeDb (s.toneFilter (Tone::highShelf), kRate / 2), fine },
            { c.presenceDb, magnitudeDb (s.toneFilter (Tone::presencePeak), mbc ? 7200.0 : 13000.0), fine },
            { c.modelGainDb, gainDb (s.modelGainLinear()), fine },
            { c.postShelfDb, magnitudeDb (s.toneFilter (Tone::postLowShelf), 0.0), atDc },
            { c.postGainDb, gainDb (s.postGainLinear()), fine },
        };

        for (const auto& check : checks)
            if (! std::isnan (check.expected))
                EXPECT_NEAR (check.actual, check.expected, check.tolerance);

        EXPECT_NEAR (s.design().upwardAmountDb, c.upwardDb, 1.0e-3f);
        EXPECT_EQ (s.design().upwardEnabled, ! mbc);
        EXPECT_TRUE (s.design().modelActive);
        EXPECT_EQ (s.design().wet, 1.0f);
    }
}

TEST (MultibandInfluence, DesignsAreJuceMakersAtTheStagesOwnRate)
{
    using C = juce::dsp::IIR::Coefficients<float>;
    // A rate other than kRate shows that the designs use the rate given to prepare and not a fixed
    // one.
    constexpr double rate = 44100.0;
    const auto db = [] (float x) { return juce::Decibels::decibelsToGain (x); };

    // Checks the count before the loop indexes both lists. ASSERT leaves just this lambda, so the
    // later designs are still checked. Equality is exact, so frequency, Q and gain must reach the
    // maker as the same floats.
    const auto expectDesign = [] (const MultibandDynamicsStage::Filter& f, const C::Ptr& fresh, const char* what)
    {
        SCOPED_TRACE (what);
        ASSERT_EQ (f.state->coefficients.size(), fresh->coefficients.size());
        for (int i = 0; i < fresh->coefficients.size(); ++i)
            EXPECT_EQ (f.state->coefficients[i], fresh->coefficients[i]) << "coefficient " << i;
    };

    MultibandDynamicsStage s;
    s.prepare ({ rate, 256, 2 });
    expectDesign (s.toneFilter (Tone::lowShelf), C::makeLowShelf (rate, 180.0f, 0.707f, 1.0f), "reset low shelf");
    expectDesign (s.toneFilter (Tone::midPeak), C::makePeakFilter (rate, 2800.0f, 1.0f, 1.0f), "reset mid peak");
    expectDesign (s.toneFilter (Tone::highShelf), C::makeHighShelf (rate, 6000.0f, 0.707f, 1.0f), "reset high shelf");
    expectDesign (s.toneFilter (Tone::presencePeak), C::makePeakFilter (rate, 7000.0f, 8.0f, 1.0f), "reset presence");
    expectDesign (s.toneFilter (Tone::postLowShelf), C::makeLowShelf (rate, 220.0f, 0.707f, 1.0f), "reset post shelf");

    // At zunk 0 every term of the OTT model vanishes but the presence lift
    // and the fixed model gain.
    s.apply (zr::mapping::dynamicsVoicing (Kind::Ott, 0.0f));
    expectDesign (s.toneFilter (Tone::lowShelf), C::makeLowShelf (rate, 180.0f, 0.707f, 1.0f), "ott low shelf");
    expectDesign (s.toneFilter (Tone::midPeak), C::makePeakFilter (rate, 2600.0f, 1.0f, 1.0f), "ott mid peak");
    expectDesign (s.toneFilter (Tone::highShelf), C::makeHighShelf (rate, 6500.0f, 0.707f, 1.0f), "ott high shelf");
    expectDesign (s.toneFilter (Tone::presencePeak), C::makePeakFilter (rate, 13000.0f, 8.0f, db (3.0f)), "ott presence");
    EXPECT_EQ (s.modelGainLinear(), db (-2.0f));

    // The same stage now switches kind, so nothing of the OTT design may stay: the mid peak moves
    // from 2600 Hz to 2800 Hz and the model gain goes from -2 dB back to 1.
    s.apply (zr::mapping::dynamicsVoicing (Kind::Mbc, 0.0f));
    expectDesign (s.toneFilter (Tone::lowShelf), C::makeLowShelf (rate, 180.0f, 0.707f, db (0.28f / 3.0f)), "mbc low shelf");
    expectDesign (s.toneFilter (Tone::midPeak), C::makePeakFilter (rate, 2800.0f, 1.0f, 1.0f), "mbc mid peak back to reset");
    expectDesign (s.toneFilter (Tone::highShelf), C::makeHighShelf (rate, 2600.0f, 0.707f, 1.0f), "mbc high shelf");
    expectDesign (s.toneFilter (Tone::presencePeak), C::makePeakFilter (rate, 7200.0f, 9.0f, db (4.4f / 3.0f)), "mbc presence");
    EXPECT_EQ (s.modelGainLinear(), 1.0f);
}

// Follows a requested band model to the one the design uses. An MBC request of 5 becomes 2, while
// -1 and unset become 0. A zunk of 0 switches the model off whatever is asked, and without an
// active MBC model the phase order is 0 too.
TEST (MultibandInfluence, BandModelNumbersComeFromTheTuningOnlyWhenActive)
{
    struct Case
    {
        Kind kind;
        float zunk;
        std::optional<int> model;
        int phase;
        int ott, mbc, phaseOrder;
    };

    const Case cases[] = {
        { Kind::Ott, kDefaultZunk, 4, 0, 4, 0, 0 },
        { Kind::OttPass2, kDefaultZunk, 0, 0, 0, 0, 0 },
        { Kind::Ott, 0.0f, 2, 0, 0, 0, 0 },
        { Kind::Mbc, kDefaultZunk, 1, 4, 0, 1, 4 },
        { Kind::Mbc, kDefaultZunk, 5, 2, 0, 2, 2 },
        { Kind::Mbc, kDefaultZunk, 0, 3, 0, 0, 0 },
        { Kind::Mbc, kDefaultZunk, -1, 3, 0, 0, 0 },
        { Kind::Mbc, kDefaultZunk, std::nullopt, 3, 0, 0, 0 },
        { Kind::Mbc, 0.0f, 2, 3, 0, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string ("model ") + (c.model ? std::to_string (*c.model) : "unset") + " zunk "
                      + std::to_string (c.zunk));
        const bool mbc = c.kind == Kind::Mbc;
        Tuning tuning;
        if (mbc)
            tuning.mbcPerBandModel = c.model;
        else
            tuning.ottPerBandModel = c.model.value_or (0);
        tuning.mbcPerBandPhaseOrder = c.phase;

        MultibandDynamicsStage s;
        prepareStage (s, c.kind, c.zunk, tuning);
        EXPECT_EQ (s.design().ottBandModel, c.ott);
        EXPECT_EQ (s.design().mbcBandModel, c.mbc);
        EXPECT_EQ (s.design().mbcBandPhaseOrder, c.phaseOrder);
        // A band-split OTT model replaces the upward stage.
        EXPECT_EQ (s.design().upwardEnabled, ! mbc && c.zunk > 0.0f && c.ott == 0);
    }
}

//==============================================================================
TEST (MultibandProcess, ZunkZeroBypassesEveryKindWithoutDelay)
{
    for (const auto kind : { Kind::Ott, Kind::OttPass2, Kind::Mbc })
    {
        MultibandDynamicsStage s;
        prepareStage (s, kind, 0.0f);
        EXPECT_EQ (s.design().wet, 0.0f);
        EXPECT_FALSE (s.design().modelActive);

        // The default tuning has a model delay of three samples, but the output must equal the
        // input from sample 0 on. The bypass therefore has to skip the delay as well as the
        // filters.
        const auto input = noise (512);
        auto block = input;
        s.process (block);
        EXPECT_TRUE (identical (block, input)) << "kind " << (int) kind;
    }
}

// No voicing is applied after prepare. The stage then has to match a JUCE compressor at -24 dB,
// 2.5:1, 25 ms attack and 100 ms release, sample for sample.
TEST (MultibandProcess, BeforeTheFirstInfluenceTheBlockGoesThroughThePlainCompressor)
{
    const juce::dsp::ProcessSpec spec { kRate, 256, 2 };
    MultibandDynamicsStage s;
    s.prepare (spec);

    juce::dsp::Compressor<float> reference;
    reference.prepare (spec);
    reference.setThreshold (-24.0f);
    reference.setRatio (2.5f);
    reference.setAttack (25.0f);
    reference.setRelease (100.0f);

    // The threshold of -24 dB is an amplitude of about 0.063, so loud noise makes the compressor
    // work. A quiet block would pass at unity and say little about the settings.
    auto block = noise (256, 3, 0.9f);
    auto expected = block;
    juce::dsp::AudioBlock<float> view (expected);
    reference.process (juce::dsp::ProcessContextReplacing<float> (view));

    s.process (block);
    EXPECT_TRUE (identical (block, expected));
}

// Calls the delay directly and not through process, so a zunk of 0 does not bypass it. Unset gives
// 3 samples, a negative value gives 0 and 20 is held at 8.
TEST (MultibandProcess, ModelDelayFollowsItsTuningAcrossAnyBlockSize)
{
    struct Case
    {
        std::optional<int> value;
        int delay;
    };

    for (const auto& c : { Case { std::nullopt, 3 }, Case { 0, 0 }, Case { -2, 0 }, Case { 20, 8 }, Case { 5, 5 } })
    {
        Tuning tuning;
        tuning.mbdModelDelay = c.value;

        // Blocks longer and shorter than the delay take different paths.
        for (const int blockSize : { 64, 1, 3 })
        {
            SCOPED_TRACE (std::string (c.value ? std::to_string (*c.value) : "unset") + ", blocks of "
                          + std::to_string (blockSize));
            MultibandDynamicsStage s;
            prepareStage (s, Kind::Ott, 0.0f, tuning, 64);
            EXPECT_EQ (s.latencySamples(), c.delay);

            auto signal = noise (200);
            const auto input = signal;
            // The lengths do not divide evenly: blocks of 64 end with one of 8, and blocks of 3
            // with one of 2. With blocks of 1 and a delay of 3, a sample has to be kept across
            // three calls before it comes out.
            for (int start = 0; start < 200; start += blockSize)
            {
                const int n = std::min (blockSize, 200 - start);
                juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), 2, start, n);
                s.applyModelDelay (view);
            }

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 200; ++i)
                    ASSERT_EQ (signal.getSample (ch, i), i < c.delay ? 0.0f : input.getSample (ch, i - c.delay)) << "sample " << i;
        }
    }
}

// The literal per-sample cascade: every sample runs through all sections in
// turn, low crossover first.
std::vector<float> referenceCrossoverPhase (const std::vector<float>& in, double rate, float lowHz, float highHz, int order)
{
    const float pi = 3.1415927f;
    // Turns each crossover into t = tan(pi f / rate) and then into a first-order all-pass
    // coefficient: 2500 Hz at 48 kHz gives t = 0.165 and a = -0.835 / 1.165 = -0.717. This is done
    // in float because one test compares the result with the stage for exact equality.
    const float tL = std::tan (lowHz * pi / (float) rate), tH = std::tan (highHz * pi / (float) rate);
    const float cs[2] = { (tL - 1.0f) / (tL + 1.0f), (tH - 1.0f) / (tH + 1.0f) };
    // One delayed input and output per section, with four places for each crossover, so order may
    // be at most 4. The state starts at zero in each call, so a signal has to be passed whole.
    // With order 0 the input is returned unchanged.
    float x1[8] = {}, y1[8] = {};
    std::vector<float> out;

    for (float x : in)
    {
        for (int band = 0; band < 2; ++band)
            for (int s = 0; s < order; ++s)
            {
                const int k = 4 * band + s;
                const float a = cs[band];
                // At DC, where input and output stand still, this reads y (1 + a) = x (1 + a), so
                // the level is kept. An all-pass does the same at other frequencies and moves only
                // the phase.
                const float y = a * x + x1[k] - a * y1[k];
                x1[k] = x;
                y1[k] = y;
                x = y;
            }
        out.push_back (x);
    }
    return out;
}

// The stage gets the signal in three blocks and the reference in one run, so equality past samples
// 100 and 200 shows that the section states carry over between calls.
TEST (MultibandProcess, CrossoverPhaseEqualsThePerSampleCascade)
{
    MultibandDynamicsStage s;
    s.prepare ({ kRate, 100, 2 });

    auto signal = noise (300);
    std::vector<float> in (300);
    for (int i = 0; i < 300; ++i)
        in[(size_t) i] = signal.getSample (0, i);

    for (int start = 0; start < 300; start += 100)
    {
        juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), 2, start, 100);
        s.applyCrossoverPhase (view, 88.281815f, 2499.9995f, 3);
    }

    const auto expected = referenceCrossoverPhase (in, kRate, 88.281815f, 2499.9995f, 3);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ (signal.getSample (0, i), expected[(size_t) i]) << "sample " << i;
}

// The all-pass sections come first in the model chain, so a stage with order n
// equals n reference sections per crossover followed by a stage with none.
TEST (MultibandProcess, PhaseOrderSetsTheCrossoverSections)
{
    for (const int sections : { 0, 2, 1, 4 })
    {
        SCOPED_TRACE (sections);
        for (const auto kind : { Kind::Ott, Kind::Mbc })
        {
            const bool mbc = kind == Kind::Mbc;
            juce::AudioBuffer<float> actual = impulse (1024), expected;

            {
                Tuning tuning;
                tuning.mbdPhaseOrder = sections;
                MultibandDynamicsStage s;
                prepareStage (s, kind, kDefaultZunk, tuning, 1024);
                s.process (actual);
            }
            {
                // Here the reference runs the sections ahead of the stage, at the crossovers of
                // the kind, and the stage is told to use none. It is a second stage, so no state
                // comes over from the first run.
                Tuning tuning;
                tuning.mbdPhaseOrder = 0;
                std::vector<float> in (1024, 0.0f);
                in[0] = 1.0f;
                const auto phased = referenceCrossoverPhase (in, kRate, mbc ? 98.34363f : 88.281815f,
                                                             mbc ? 1661.195f : 2499.9995f, sections);
                expected.setSize (2, 1024);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 1024; ++i)
                        expected.setSample (ch, i, phased[(size_t) i]);

                MultibandDynamicsStage s;
                prepareStage (s, kind, kDefaultZunk, tuning, 1024);
                s.process (expected);
            }

            // The all-pass answers an impulse at once, as its coefficient is not 0, so the first
            // non-zero sample marks the delay alone.
            EXPECT_EQ (firstNonZero (actual, 0), 3) << "the model delay";
            for (int i = 0; i < 1024; ++i)
                ASSERT_NEAR (actual.getSample (0, i), expected.getSample (0, i), 1.0e-5f) << "sample " << i;
        }
    }
}

// A crossover pushed to or beyond half the sample rate (or below 0 Hz) would
// make the all-pass sections unstable; it is held inside the stable range.
TEST (MultibandProcess, CrossoverScalesOutsideTheStableRangeKeepTheOutputBounded)
{
    const auto render = [] (float lowScale, float highScale)
    {
        Tuning tuning;
        tuning.mbdPhaseLowScale = lowScale;
        tuning.mbdPhaseHighScale = highScale;
        MultibandDynamicsStage s;
        prepareStage (s, Kind::Ott, kDefaultZunk, tuning);
        auto out = noise (48000, 11, 0.25f);
        processInBlocks (s, out, 512);
        return out;
    };

    // By the reference formula, 0 Hz gives a = -1, and a crossover just below 0 or just past half
    // the rate gives a negative tan and an a beyond 1 in size, whose feedback grows. Taking
    // 2499.9995 Hz as the unscaled high crossover, 9.7 puts it near 24250 Hz, just over the 24000
    // Hz limit.
    for (const float scale : { 1000.0f, -5.0f, 0.0f, 9.7f })
    {
        const auto out = render (scale, scale);
        float peak = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                // Checked for each sample because std::max, with the peak as its first argument,
                // returns the peak when the sample is NaN. The bound below would miss it.
                ASSERT_TRUE (std::isfinite (out.getSample (ch, i))) << scale << " at " << i;
                peak = std::max (peak, std::abs (out.getSample (ch, i)));
            }
        EXPECT_LT (peak, 4.0f) << scale;
    }

    // Guards against the scale being ignored: one inside the stable range has to change the
    // output.
    EXPECT_FALSE (identical (render (1.5f, 1.0f), render (1.0f, 1.0f)));
}

//==============================================================================
// The tone filters and gains are linear, so the level difference between a
// quiet and a loud sine through the same stage is the upward gain alone.
TEST (MultibandUpward, QuietMaterialRisesByTheUpwardDepthAndLoudPassesAtUnity)
{
    struct Case
    {
        Kind kind;
        float zunk;
        std::optional<float> reference;
        double expectedDb;
    };

    const Case cases[] = {
        { Kind::Ott, kDefaultZunk, std::nullopt, 4.5 },
        { Kind::OttPass2, 1.0f, std::nullopt, 5.715 },
        // A reference of 0 becomes 0.00001: even the quiet sine is above it.
        { Kind::Ott, kDefaultZunk, 0.0f, 0.0 },
    };

    // Returns output RMS over input amplitude, taken from the second half of the run so that
    // filters and envelope have settled. Those 24000 samples hold 500 whole cycles of 1 kHz. The
    // sine's own factor of 0.707 is in both levels and cancels in the quotient.
    const auto rmsOfTail = [] (Kind kind, float zunk, std::optional<float> reference, float amplitude)
    {
        Tuning tuning;
        tuning.ottUpwardRef = reference;
        MultibandDynamicsStage s;
        prepareStage (s, kind, zunk, tuning);
        juce::AudioBuffer<float> sine (2, 48000);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 48000; ++i)
                sine.setSample (ch, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / kRate));
        processInBlocks (s, sine, 512);
        return (double) sine.getRMSLevel (0, 24000, 24000) / amplitude;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reference ? std::to_string (*c.reference) : "default reference");
        // 1.0e-4 is -80 dB and 0.95 is about -0.4 dB. With the reference at 0.00001, or -100 dB,
        // both lie above it, so neither is raised and the difference is 0 dB.
        const double quiet = rmsOfTail (c.kind, c.zunk, c.reference, 1.0e-4f);
        const double loud = rmsOfTail (c.kind, c.zunk, c.reference, 0.95f);
        EXPECT_NEAR (20.0 * std::log10 (quiet / loud), c.expectedDb, 0.01);
    }
}

// The upward compressor's curve and gain run on vector maths unless exact
// maths is asked for; the two forms stay at least 100 dB apart (error RMS
// under signal RMS) on noise and on a mixed signal that swells and fades
// across the reference, for both OTT passes.
TEST (MultibandUpward, VectorMathsStayWithin100dBOfExactMaths)
{
    const auto mixed = []
    {
        juce::AudioBuffer<float> b (2, 48000);
        juce::Random rng (11);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 48000; ++i)
            {
                const double t = i / kRate;
                const double swell = 0.5 + 0.49 * std::sin (2.0 * juce::MathConstants<double>::pi * 1.5 * t);
                const double tone = std::sin (2.0 * juce::MathConstants<double>::pi * (ch == 0 ? 110.0 : 660.0) * t);
                b.setSample (ch, i, (float) (swell * (0.6 * tone + 0.3 * (rng.nextDouble() * 2.0 - 1.0))));
            }
        return b;
    }();

    struct Case
    {
        Kind kind;
        float zunk;
        const char* signal;
    };
    const Case cases[] = { { Kind::Ott, kDefaultZunk, "noise" }, { Kind::Ott, kDefaultZunk, "mixed" },
                           { Kind::OttPass2, 1.0f, "noise" }, { Kind::OttPass2, 1.0f, "mixed" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << (int) c.kind << " " << c.signal);
        const auto input = std::string (c.signal) == "noise" ? noise (48000, 3, 0.3f) : mixed;

        const auto run = [&] (bool exact)
        {
            // The maths routines are taken at preparation.
            auto settings = zr::mapping::dynamicsVoicing (c.kind, c.zunk);
            // Applied before prepare, the reverse of prepareStage. In the usual order the flag
            // would arrive after the routines had been taken.
            settings.exactMaths = exact;
            MultibandDynamicsStage s;
            s.apply (settings);
            s.prepare ({ kRate, 512, 2 });
            auto out = input;
            processInBlocks (s, out, 512);
            return out;
        };
        const auto fast = run (false);
        const auto exact = run (true);

        double signal = 0.0, error = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 48000; ++i)
            {
                const double e = exact.getSample (ch, i), d = (double) fast.getSample (ch, i) - e;
                signal += e * e;
                error += d * d;
            }
        ASSERT_GT (signal, 0.0);
        // Runs that match exactly have no error, and log10 of 0 is minus infinity, so -400 dB
        // takes its place. The limit of -100 dB means an error power of at most 1e-10 of the
        // signal's.
        EXPECT_LE (error > 0.0 ? 10.0 * std::log10 (error / signal) : -400.0, -100.0);
    }
}

//==============================================================================
// Settled levels through a band-split model: a constant input lands entirely
// in the low band, so the output over the input is the low band's drive
// (+5.2 dB OTT, +6 dB MBC) plus its gain at the band level.
TEST (MultibandBandSplit, SettledLowBandGainsMatchTheModels)
{
    struct Case
    {
        Kind kind;
        int model;
        std::optional<float> amount, outputDb, compScale; // unset: the tuning's defaults
        double bandLevelDb; // after the drive
        double expectedDb;  // output over input
    };

    constexpr double ottDrive = 5.2, mbcDrive = 6.0;
    constexpr auto unset = std::nullopt;
    // The default OTT row, traced: 5.2 + 10.3 + 12 = 27.5 dB is a factor of 23.71, and half of it
    // plus half the input is 12.36, or 21.84 dB. The rows of MBC model 2 fit a cut of 0.43 dB per
    // dB above -21.75: 10 dB over gives 4.3, a scale of 2 doubles that to 8.6, and 60 dB over
    // would give 25.8, where the table expects 24.
    const Case cases[] = {
        { Kind::Ott, 1, 1.0f, 0.0f, unset, -30.0, ottDrive + 10.3 },
        // Defaults: half the processed signal, 12 dB louder, over half the input.
        { Kind::Ott, 1, unset, unset, unset, -30.0, 21.838168 },
        { Kind::Ott, 2, 1.0f, 0.0f, unset, -50.0, ottDrive + 0.24 * 9.25 + 10.3 },
        { Kind::Ott, 4, 1.0f, 0.0f, unset, -50.0, ottDrive + 17.33 },
        { Kind::Ott, 3, 1.0f, 0.0f, unset, -20.0, ottDrive - 3.24375 },
        { Kind::Ott, 3, 1.0f, 0.0f, unset, 10.0, ottDrive - 36.0 + 10.3 }, // held at -36 before the makeup
        { Kind::Mbc, 1, 1.0f, 0.0f, unset, -11.75, mbcDrive },
        { Kind::Mbc, 2, unset, unset, unset, -30.0, mbcDrive }, // below the threshold
        { Kind::Mbc, 2, unset, unset, unset, -11.75, mbcDrive - 4.3 },
        { Kind::Mbc, 2, unset, unset, 2.0f, -11.75, mbcDrive - 8.6 },
        { Kind::Mbc, 2, unset, unset, unset, -21.75 + 60.0, mbcDrive - 24.0 },
    };

    for (const auto& c : cases)
    {
        const bool mbc = c.kind == Kind::Mbc;
        SCOPED_TRACE (std::string (mbc ? "mbc" : "ott") + " model " + std::to_string (c.model) + " at "
                      + std::to_string (c.bandLevelDb) + " dB");
        auto tuning = noModelDelay();
        if (mbc)
        {
            tuning.mbcPerBandModel = c.model;
            tuning.mbcPerBandAmount = c.amount.value_or (tuning.mbcPerBandAmount);
            tuning.mbcPerBandOutputDb = c.outputDb.value_or (tuning.mbcPerBandOutputDb);
        }
        else
        {
            tuning.ottPerBandModel = c.model;
            tuning.ottPerBandAmount = c.amount.value_or (tuning.ottPerBandAmount);
            tuning.ottPerBandOutputDb = c.outputDb.value_or (tuning.ottPerBandOutputDb);
        }
        tuning.mbcPerBandCompScale = c.compScale.value_or (tuning.mbcPerBandCompScale);

        MultibandDynamicsStage s;
        prepareStage (s, c.kind, kDefaultZunk, tuning);

        // Takes the drive off beforehand, so that the band sits at the wanted level after it: -30
        // dB for OTT needs an input of -35.2 dB, or 0.0174. The last row needs about 41, far over
        // full scale, which float samples can hold.
        const double x = std::pow (10.0, (c.bandLevelDb - (mbc ? mbcDrive : ottDrive)) / 20.0);
        juce::AudioBuffer<float> dc (2, 3 * 48000);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (dc.getWritePointer (ch), (float) x, dc.getNumSamples());
        processInBlocks (s, dc, 512);

        // The end of three seconds, when the envelope has settled, so one sample is enough for a
        // constant input.
        const double out = dc.getSample (1, dc.getNumSamples() - 1);
        EXPECT_NEAR (20.0 * std::log10 (out / x), c.expectedDb, 0.02);
    }
}

// MBC model 1 is a plain gain of amount x output x input + (1 - amount),
// whatever the signal; with the phase order set the crossover phase follows.
TEST (MultibandBandSplit, MbcModelOneIsAPlainGainThenTheCrossoverPhase)
{
    auto tuning = noModelDelay();
    tuning.mbcPerBandModel = 1;
    tuning.mbcPerBandAmount = 0.75f;
    tuning.mbcPerBandInputDb = -3.0f;
    tuning.mbcPerBandOutputDb = -1.0f;
    // The input setting enters with its sign turned: -3 dB becomes a boost of 3 dB. With -1 dB of
    // output that makes 2 dB, a factor of 1.259, and 0.75 x 1.259 + 0.25 = 1.194.
    const float gain = 0.75f * juce::Decibels::decibelsToGain (-1.0f) * juce::Decibels::decibelsToGain (3.0f) + 0.25f;

    for (const int phase : { 0, 2 })
    {
        tuning.mbcPerBandPhaseOrder = phase;
        MultibandDynamicsStage s;
        prepareStage (s, Kind::Mbc, kDefaultZunk, tuning);

        auto signal = noise (2048);
        std::vector<float> in (2048);
        // A constant gain and the linear all-pass can change places, so the gain is put on the
        // input and the reference runs on the result. For phase 0 the reference hands it back as
        // it is.
        for (int i = 0; i < 2048; ++i)
            in[(size_t) i] = signal.getSample (0, i) * gain;
        processInBlocks (s, signal, 512);

        const auto expected = referenceCrossoverPhase (in, kRate, 98.34363f, 1661.195f, phase);
        for (int i = 0; i < 2048; ++i)
            ASSERT_NEAR (signal.getSample (0, i), expected[(size_t) i], 2.0e-6f) << "order " << phase << " sample " << i;
    }
}

//==============================================================================
// The first two channels run their filters and envelopes in shared loops; a
// third runs each on its own. Fed the first channel's signal, it must come
// out with the first channel's bits, whatever the kind, crossover order and
// block size.
TEST (MultibandProcess, AThirdChannelFedTheFirstsSignalComesOutIdentical)
{
    for (const auto kind : { Kind::Ott, Kind::OttPass2, Kind::Mbc })
        for (const int order : { 2, 3, 0 })
            for (const int blockSize : { 512, 64, 333 })
            {
                SCOPED_TRACE (::testing::Message() << (int) kind << " order " << order << " blocks of " << blockSize);
                Tuning tuning;
                tuning.mbdPhaseOrder = order;
                MultibandDynamicsStage s;
                // prepareStage is fixed to two channels, so the stage is prepared for three by
                // hand.
                s.prepare ({ kRate, 512, 3 });
                s.apply (zr::mapping::dynamicsVoicing (kind, 1.0f, tuning));

                const auto source = noise (4000, 5, 0.2f);
                juce::AudioBuffer<float> buffer (3, 4000);
                buffer.copyFrom (0, 0, source, 0, 0, 4000);
                buffer.copyFrom (1, 0, source, 1, 0, 4000);
                buffer.copyFrom (2, 0, source, 0, 0, 4000);
                processInBlocks (s, buffer, blockSize);

                // memcmp looks at the bits, so unlike == it tells 0 from -0 and lets equal NaN
                // patterns match.
                for (int i = 0; i < 4000; ++i)
                    ASSERT_EQ (std::memcmp (buffer.getReadPointer (0) + i, buffer.getReadPointer (2) + i, sizeof (float)), 0)
                        << "sample " << i;
                // The check above would also hold for a stage that did nothing, so the output must
                // differ from the source.
                EXPECT_FALSE (std::memcmp (buffer.getReadPointer (0), source.getReadPointer (0), 4000 * sizeof (float)) == 0);
            }
}

// Both stages get the same voicing, and only one hears noise before its reset. Equal output
// afterwards means that its state is back at the start and that reset has kept the voicing, since
// none is applied again.
TEST (MultibandProcess, ResetClearsEveryAudioState)
{
    MultibandDynamicsStage used, fresh;
    prepareStage (used, Kind::OttPass2, kDefaultZunk);
    prepareStage (fresh, Kind::OttPass2, kDefaultZunk);

    auto warmUp = noise (4096);
    processInBlocks (used, warmUp, 512);
    used.reset();

    auto a = impulse (512), b = impulse (512);
    used.process (a);
    fresh.process (b);
    EXPECT_TRUE (identical (a, b));
}

// The mapping hands every stage the zunk amount and the graph its chain amounts.
TEST (MultibandMapping, ApplyMacrosDrivesTheFiveStagesAndTheZunkChain)
{
    zr::dsp::ZRZunkRackGraph graph;
    graph.prepare ({ kRate, 512, 2 });

    zr::mapping::MacroState m;
    for (std::size_t i = 0; i < zr::mapping::kNumMacros; ++i)
        m.values[i] = zr::mapping::macroSpecs[i].defaultValue;

    graph.applyMacros (m);
    const Kind expectedKinds[] = { Kind::Ott, Kind::OttPass2, Kind::Mbc, Kind::Mbc, Kind::Mbc };
    // The step is a template argument and must be a compile-time constant, so a loop index cannot
    // choose it. The pointers make the loops below possible.
    const MultibandDynamicsStage* stages[] = { &graph.stage<Step::dynamics0>(), &graph.stage<Step::dynamics1>(), &graph.stage<Step::dynamics2>(), &graph.stage<Step::dynamics3>(), &graph.stage<Step::dynamics4>() };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (stages[i]->design().kind, expectedKinds[i]) << i;
        EXPECT_TRUE (stages[i]->design().modelActive) << i;
    }
    // The expected amounts fit the clamped macro times 100/127: 0.7874 x 0.7874 = 0.62 at the
    // default and 1 x 0.7874 at the top. The half amount at the default is 0.31.
    EXPECT_NEAR (graph.stage<Step::zunkColour>().settings().amount, 0.6200012f, 1.0e-6f);
    EXPECT_NEAR (graph.stage<Step::zunkColour>().settings().halfAmount, 0.3100006f, 1.0e-6f);

    m.values[zr::mapping::kZunk] = 1.5f; // clamped to 1
    graph.applyMacros (m);
    EXPECT_NEAR (graph.stage<Step::dynamics1>().design().upwardAmountDb, 5.715f, 1.0e-3f);
    EXPECT_NEAR (graph.stage<Step::zunkColour>().settings().amount, 0.78740156f, 1.0e-7f);

    // Going back to 0 after full zunk must clear the wet level and the chain amounts, not leave
    // the last ones standing.
    m.values[zr::mapping::kZunk] = 0.0f;
    graph.applyMacros (m);
    for (const auto* s : stages)
        EXPECT_EQ (s->design().wet, 0.0f);
    EXPECT_EQ (graph.stage<Step::zunkColour>().settings().amount, 0.0f);
    EXPECT_EQ (graph.stage<Step::zunkColour>().settings().halfAmount, 0.0f);
}

// At 22.05 kHz the 13 kHz presence peak lies beyond half the rate, where the
// maker's design is unstable; it is designed just below half the rate instead.
TEST (MultibandProcess, DesignsAboveHalfTheSampleRateAreHeldBelowIt)
{
    constexpr double rate = 22050.0;
    MultibandDynamicsStage s;
    prepareStage (s, Kind::Ott, kDefaultZunk, {}, 512, rate);

    // 0.49 x 22050 = 10804.5 Hz takes the place of 13000 Hz, while the Q of 8 and the 3.375 dB of
    // gain stay as they are at 48 kHz.
    const auto fresh = juce::dsp::IIR::Coefficients<float>::makePeakFilter (rate, (float) (0.49 * rate), 8.0f,
                                                                           juce::Decibels::decibelsToGain (3.375f));
    for (int i = 0; i < fresh->coefficients.size(); ++i)
        EXPECT_EQ (s.toneFilter (Tone::presencePeak).state->coefficients[i], fresh->coefficients[i]) << "coefficient " << i;

    // A second of noise gives an unstable filter time to grow past the bound.
    auto out = noise ((int) rate, 13, 0.25f);
    processInBlocks (s, out, 512);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_LT (std::abs (out.getSample (ch, i)), 4.0f) << "sample " << i; // NaN fails too
}
