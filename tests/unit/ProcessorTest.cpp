/*
 * Unit tests that drive the whole audio processor from outside and compare what it reports with
 * what it plays. They cover the parameter list and bus layouts, the program reset, macro ramps,
 * latency and bypass, and the exact arithmetic of the gain stages. Parameter values travel through
 * smoothers into a macro state, the graph maps that state, and the dry path runs beside the graph
 * with a delay that must match it. Several tests rely on order: values set before prepareToPlay
 * are already in force at the first sample, while values set afterwards ramp in.
 */
#include "PluginProcessor.h"
#include "dsp/DryPath.h"

#include "TestHelpers.h"
#include "NoiseBlock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using zr::mapping::macroSpecs;

namespace
{
// The same seed has to give the same block, because the gain test rebuilds render's input from the
// seeds 100 + b and compares bits.
juce::AudioBuffer<float> noiseBlock (int channels, int n, int seed) { return zr::test::noiseBuffer (channels, n, seed, 1.0f); }

// Takes a value in the parameter's own unit, such as dB, and normalises it, since
// setValueNotifyingHost expects 0 to 1: -24 dB on the gain range becomes 0. A failed ASSERT_NE
// returns from this helper only; the calling test runs on.
void setPlain (ZRZunkRackAudioProcessor& p, const char* id, float plainValue)
{
    auto* param = p.getParameters().getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

// Compares bit patterns, so 0.0f and -0.0f count as different, which a comparison with == would
// let through. The shapes are compared first because memcmp reads the length of a from both
// buffers.
bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

// Runs the same blocks through a fresh processor with the given output gain.
std::vector<juce::AudioBuffer<float>> render (float inputDb, float outputDb, int blocks = 4)
{
    // The gains are set before prepareToPlay because the exact comparisons below start at the
    // first sample and leave no room for a ramp.
    ZRZunkRackAudioProcessor p;
    setPlain (p, "input_gain_db", inputDb);
    setPlain (p, "output_gain_db", outputDb);
    p.prepareToPlay (48000.0, 256);

    std::vector<juce::AudioBuffer<float>> out;
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        auto block = noiseBlock (2, 256, 100 + b);
        p.processBlock (block, midi);
        // processBlock works in place, so the block now holds output, and push_back stores a copy
        // of it.
        out.push_back (block);
    }
    return out;
}

// Accepts a mono input with a stereo output, so that an output channel
// without an input exists.
class MonoInProcessor : public ZRZunkRackAudioProcessor
{
public:
    // setBusesLayout consults this rule, so it has to accept the mono to stereo layout that the
    // surplus channel test asks for.
    bool isBusesLayoutSupported (const BusesLayout& l) const override
    {
        return l.getMainInputChannelSet() == juce::AudioChannelSet::mono()
            && l.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
    }
};
} // namespace

TEST (Processor, ParametersMatchTheRackTable)
{
    ZRZunkRackAudioProcessor p;
    const auto& params = p.getParameters().processor.getParameters();
    // Fatal on purpose: the loop below indexes params up to 9.
    ASSERT_EQ (params.size(), 10);

    const char* ids[] = { "zunk", "dry", "wide", "buzz", "dispers", "dispers_freq", "shift", "shift_x_freq", "input_gain_db", "output_gain_db" };
    const char* names[] = { "ZUNK", "DRY", "WIDE", "BUZZ", "DISPERS", "Disp. Freq.", "SHIFT", "Shift X-Freq.", "Input Gain", "Output Gain" };

    for (int i = 0; i < 10; ++i)
    {
        auto* param = dynamic_cast<juce::AudioParameterFloat*> (params[i]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getParameterID(), ids[i]);
        EXPECT_EQ (param->getName (64), names[i]);
        EXPECT_EQ (param->getVersionHint(), 1);
        EXPECT_TRUE (param->isAutomatable());

        // The first eight parameters are macros in the order of macroSpecs; the last two are the
        // gains in dB.
        if (i < 8)
        {
            EXPECT_EQ (param->get(), macroSpecs[(size_t) i].defaultValue) << ids[i];
            // AudioParameterFloat keeps its getDefaultValue override private, so the call goes
            // through the base class. That one is normalised while get() is not, and both equal
            // the same table value only because a macro's plain range matches 0 to 1.
            EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (param)->getDefaultValue(), macroSpecs[(size_t) i].defaultValue);
        }
        else
        {
            EXPECT_EQ (param->get(), 0.0f);
            EXPECT_EQ (param->getLabel(), "dB");
            EXPECT_EQ (param->range.start, -24.0f);
            EXPECT_EQ (param->range.end, 24.0f);
            EXPECT_FLOAT_EQ (param->range.interval, 0.1f);
        }
    }

    for (const char* hidden : { "air", "soft", "add_wide", "xtra_wide" })
        EXPECT_EQ (p.getParameters().getParameter (hidden), nullptr);

    // Out-of-range host values land on the range ends.
    auto* gain = p.getParameters().getParameter ("output_gain_db");
    // Unclamped, 1.5 on a linear range from -24 to 24 would mean -24 + 1.5 * 48 = 48 dB.
    gain->setValueNotifyingHost (1.5f);
    EXPECT_EQ (gain->convertFrom0to1 (gain->getValue()), 24.0f);
}

TEST (Processor, IdentityAndLayouts)
{
    ZRZunkRackAudioProcessor p;
    EXPECT_EQ (p.getName(), "ZUNK VST");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    // The reverb's longest ring to -90 dB (the end-to-end test measures it);
    // no latency is added before a preparation gives a sample rate.
    EXPECT_NEAR (p.getTailLengthSeconds(), 2.7412, 0.0005);
    EXPECT_TRUE (p.hasEditor());

    using Set = juce::AudioChannelSet;
    // An empty list gives a layout with no bus on that side, which differs from a bus that exists
    // but is disabled. Both forms are tested as inputs below.
    auto layout = [] (std::initializer_list<Set> ins, std::initializer_list<Set> outs)
    {
        juce::AudioProcessor::BusesLayout l;
        for (const auto& s : ins)
            l.inputBuses.add (s);
        for (const auto& s : outs)
            l.outputBuses.add (s);
        return l;
    };

    EXPECT_TRUE (p.checkBusesLayoutSupported (layout ({ Set::stereo() }, { Set::stereo() })));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout ({ Set::mono() }, { Set::mono() })));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout ({ Set::stereo() }, { Set::create5point1() })));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout ({}, { Set::stereo() })));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout ({ Set::disabled() }, { Set::stereo() })));
}

TEST (Processor, ProgramResetsEveryParameter)
{
    ZRZunkRackAudioProcessor p;
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getProgramName (0), "ADG Rack Default");
    EXPECT_EQ (p.getProgramName (1), "");

    // Moves the parameters off their defaults so that the reset has something to change.
    for (auto* param : p.getParameters().processor.getParameters())
        param->setValueNotifyingHost (0.9f);

    // Only index 0 exists, so index 1 must leave the values as they are.
    p.setCurrentProgram (1);
    EXPECT_EQ (p.getParameters().getParameter ("zunk")->getValue(), 0.9f);

    struct Counter : juce::AudioProcessorListener
    {
        int changes = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } counter;

    p.addListener (&counter);
    p.setCurrentProgram (0);
    // The processor outlives the counter, which was declared after it, so the pointer must be
    // taken out before the counter is destroyed.
    p.removeListener (&counter);

    // Eight macros and two gains, one notification each. A reset that skipped the host would count
    // 0.
    EXPECT_EQ (counter.changes, 10);
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ (p.getParameters().getParameter (macroSpecs[i].id)->getValue(), macroSpecs[i].defaultValue);
    EXPECT_EQ (*p.getParameters().getRawParameterValue ("input_gain_db"), 0.0f);
    EXPECT_EQ (*p.getParameters().getRawParameterValue ("output_gain_db"), 0.0f);

    // Without audio running the snap takes effect at once.
    EXPECT_EQ (p.getMacroState()[0], macroSpecs[0].defaultValue);
}

TEST (Processor, MacroRampReachesTargetOverThreeBlocks)
{
    ZRZunkRackAudioProcessor p;
    auto* zunk = p.getParameters().getParameter ("zunk");
    // Set before prepareToPlay, which starts the smoother at this value instead of ramping towards
    // it.
    zunk->setValueNotifyingHost (0.0f);
    p.prepareToPlay (48000.0, 480);
    EXPECT_EQ (p.getMacroState()[0], 0.0f);

    zunk->setValueNotifyingHost (1.0f);
    juce::MidiBuffer midi;
    // The ramp lasts 1440 samples, 30 ms at 48 kHz, so each block of 480 covers a third of the way
    // from 0 to 1.
    const float expected[] = { 1.0f / 3.0f, 2.0f / 3.0f, 1.0f };

    for (float e : expected)
    {
        juce::AudioBuffer<float> block (2, 480);
        block.clear();
        p.processBlock (block, midi);
        // 1440 per-sample float steps accumulate a few ulps.
        EXPECT_NEAR (p.getMacroState()[0], e, 1.0e-5f);
        // Hidden macros always reach the graph at their defaults.
        for (std::size_t i = 8; i < 12; ++i)
            EXPECT_EQ (p.getMacroState()[i], macroSpecs[i].defaultValue);
    }

    // An empty block still maps, with the smoothers' current values.
    zunk->setValueNotifyingHost (0.5f);
    juce::AudioBuffer<float> empty (2, 0);
    p.processBlock (empty, midi);
    // The new target of 0.5 has not moved the state, because the ramp advances per sample and this
    // block has none.
    EXPECT_EQ (p.getMacroState()[0], 1.0f);
    const auto mapped = zr::mapping::mapMacros (p.getMacroState(), zr::settings::Tuning {});
    EXPECT_EQ (mapped.rawZunk, 1.0f);
    EXPECT_EQ (p.getGraph().snapshot().values, mapped.snapshot.values); // the graph mapped this very state
}

TEST (Processor, LatencyFollowsTheDryAlignment)
{
    // The latency a host reads before the first preparation is the one that
    // preparation reports: five model delays, the limiter's output delay and
    // the hand-set adjustment, never below 0.
    struct Case
    {
        const char* modelDelay;
        const char* limiterDelay;
        const char* align;
        int expected;
    };

    // With 2 and 7 the sum is 5 * 2 + 7 = 17, so the adjustment defaults to 0. With 0, 300 and -20
    // it is 280. An adjustment of -100 would take the default 15 to -85, which is held at 0.
    for (const auto& c : { Case { nullptr, nullptr, nullptr, 15 }, Case { nullptr, nullptr, "-100", 0 },
                           Case { "2", "7", nullptr, 17 }, Case { "0", "300", "-20", 280 } })
    {
        // The variables must be set before the processor is built, since its latency is read
        // before any preparation. Locals die in reverse order, so the processor also goes before
        // the environment is restored.
        zr::test::ScopedEnv m ("ZR_ZUNK_MBD_MODEL_DELAY", c.modelDelay);
        zr::test::ScopedEnv l ("ZR_ZUNK_LIMITER_OUTPUT_DELAY_SAMPLES", c.limiterDelay);
        zr::test::ScopedEnv a ("ZR_ZUNK_DRY_ALIGN_SAMPLES", c.align);
        ZRZunkRackAudioProcessor p;
        SCOPED_TRACE (c.expected);
        EXPECT_EQ (p.getLatencySamples(), c.expected);
        p.prepareToPlay (44100.0, 512);
        EXPECT_EQ (p.getLatencySamples(), c.expected);
        // The reported latency, the graph's delay and the dry path's delay must agree, or dry and
        // wet sound would be mixed out of step.
        EXPECT_EQ (p.getGraph().latencySamples(), c.expected);
        EXPECT_EQ (p.getDryPath().delaySamples(), c.expected);
    }
}

TEST (Processor, SurplusOutputChannelsAreClearedBeforeProcessing)
{
    // Channel 1 has no input here, so whatever it holds on entry is leftover data. Two runs with
    // different leftovers can only match bit for bit if the leftovers never reach the output.
    auto run = [] (float surplusValue)
    {
        MonoInProcessor p;
        auto layout = p.getBusesLayout();
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
        EXPECT_TRUE (p.setBusesLayout (layout));
        EXPECT_EQ (p.getTotalNumInputChannels(), 1);
        p.prepareToPlay (48000.0, 64);

        auto block = noiseBlock (2, 64, 3);
        for (int i = 0; i < 64; ++i)
            block.setSample (1, i, surplusValue);

        juce::MidiBuffer midi;
        p.processBlock (block, midi);
        return block;
    };

    EXPECT_TRUE (sameBits (run (0.0f), run (0.75f)));
}

TEST (Processor, GainStagesScaleExactlyOrNotAtAll)
{
    const auto unity = render (0.0f, 0.0f);
    const auto quiet = render (0.0f, -24.0f);
    // About 0.0631. The comparison is exact, so the output gain must be a single multiplication by
    // this very float after everything else, with no ramp.
    const float factor = std::pow (10.0f, -24.0f * 0.05f);

    for (size_t b = 0; b < unity.size(); ++b)
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < unity[b].getNumSamples(); ++i)
                ASSERT_EQ (quiet[b].getSample (ch, i), unity[b].getSample (ch, i) * factor);

    // Both gains at 0 dB: bit-identical to the block flow without any gain stage.
    ZRZunkRackAudioProcessor reference;
    reference.prepareToPlay (48000.0, 256);
    auto& graph = reference.getGraph();
    auto& dry = reference.getDryPath();
    for (size_t b = 0; b < unity.size(); ++b)
    {
        auto block = noiseBlock (2, 256, 100 + (int) b);
        // The order matters: applyMacros must run before rawDry is read, capture must take the
        // input before the graph overwrites the block, and mix needs the weight that capture was
        // given.
        graph.applyMacros (reference.getMacroState());
        const float w = zr::dsp::dryWeight (graph.rawDry());
        dry.capture (block, w);
        graph.processBlockStageMask (block);
        dry.mix (block, w);
        EXPECT_TRUE (sameBits (block, unity[b])) << "block " << b;
    }
}

TEST (Processor, BypassKeepsTheReportedLatency)
{
    ZRZunkRackAudioProcessor p;
    EXPECT_EQ (p.getLatencySamples(), 15); // known before the first preparation
    p.prepareToPlay (48000.0, 8);

    std::vector<float> left;
    juce::MidiBuffer midi;
    // Five blocks of 8 give 40 samples. The impulse at sample 2 must come out at 2 + 15 = 17,
    // which is sample 1 of the third block, so the delay has to carry over between calls.
    for (int b = 0; b < 5; ++b)
    {
        juce::AudioBuffer<float> block (2, 8);
        block.clear();
        if (b == 0)
        {
            block.setSample (0, 2, 1.0f);
            // The opposite sign on the right shows up any swapping or mixing of the channels.
            block.setSample (1, 2, -1.0f);
        }

        p.processBlockBypassed (block, midi);
        for (int i = 0; i < 8; ++i)
        {
            left.push_back (block.getSample (0, i));
            EXPECT_EQ (block.getSample (1, i), -block.getSample (0, i));
        }
    }

    for (int i = 0; i < (int) left.size(); ++i)
        EXPECT_EQ (left[(size_t) i], i == 2 + 15 ? 1.0f : 0.0f) << i;
}
