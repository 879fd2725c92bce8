// The built bundle as a DAW sees it: identity, parameters, buses, latency,
// the dry path, the output gain and the saved state, all through JUCE's VST3
// hosting.

#include "E2eSupport.h"
#include "zunkhost/DemoSignal.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

namespace
{

using zunk_e2e::loadBuiltPlugin;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int expectedLatency = 15;

/** The weight the plug-in gives its delayed input for a DRY setting. */
double dryWeight (double dry)
{
    return dry >= 0.99 ? 0.328 * std::pow (dry, 0.96)
                       : 0.315 * std::pow (dry, 1.05);
}

/** Loads a fresh instance, applies the settings, prepares it and renders the
    input without latency compensation.
*/
juce::AudioBuffer<float> renderFresh (const juce::AudioBuffer<float>& input,
                                      std::initializer_list<std::pair<const char*, const char*>> settings)
{
    auto session = loadBuiltPlugin();

    if (session == nullptr)
        return {};

    for (const auto& [id, value] : settings)
    {
        const auto result = session->setParameter (id, value);
        EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
    }

    EXPECT_TRUE (session->prepare (sampleRate, blockSize).wasOk());
    EXPECT_EQ (session->getLatencySamples(), expectedLatency);

    zunkhost::RenderOptions raw;
    raw.compensateLatency = false;
    auto output = session->render (input, raw);

    // NaNs and infinities would slip through the tolerance checks below.
    for (int channel = 0; channel < output.getNumChannels(); ++channel)
        for (int i = 0; i < output.getNumSamples(); ++i)
            if (! std::isfinite (output.getSample (channel, i)))
                ADD_FAILURE() << "non-finite output at sample " << i << " of channel " << channel;

    return output;
}

float peakOf (const juce::AudioBuffer<float>& buffer)
{
    float peak = 0.0f;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        peak = juce::jmax (peak, buffer.getMagnitude (channel, 0, buffer.getNumSamples()));

    return peak;
}

//==============================================================================
class HostedPlugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        session = loadBuiltPlugin();
        ASSERT_NE (session, nullptr);
    }

    std::unique_ptr<zunkhost::HostSession> session;
};

TEST_F (HostedPlugin, ReportsItsIdentity)
{
    const auto info = session->getInfo();

    EXPECT_EQ (info.name, "ZUNK VST");
    EXPECT_EQ (info.vendor, "Quillmoor");
    EXPECT_EQ (info.version, "0.1.0");
    EXPECT_TRUE (info.category.contains ("Fx")) << info.category;
}

TEST_F (HostedPlugin, PublishesItsTenParametersThenTheWrappersBypass)
{
    struct Expected
    {
        const char* id;
        const char* name;
        float defaultValue; // normalised
        // What the host shows at the default, at 0 and at 1: the knobs' texts.
        const char* atDefault;
        const char* atZero;
        const char* atOne;
    };

    const Expected expected[] {
        { "zunk",           "ZUNK",          0.787401557f, "62%",      "0%",       "79%" },
        { "dry",            "DRY",           0.25f,        "7%",       "0%",       "33%" },
        { "wide",           "WIDE",          0.503937006f, "1.05\xc3\x97", "1.00\xc3\x97", "1.10\xc3\x97" },
        { "buzz",           "BUZZ",          0.196850389f, "10%",      "0%",       "100%" },
        { "dispers",        "DISPERS",       0.0f,         "0%",       "0%",       "100%" },
        { "dispers_freq",   "Disp. Freq.",   0.549526334f, "1.5 kHz",  "70.0 Hz",  "18 kHz" },
        { "shift",          "SHIFT",         0.503937006f, "0 Hz",     "0 Hz",     "+1.0 kHz" },
        { "shift_x_freq",   "Shift X-Freq.", 0.349485010f, "420 Hz",   "134 Hz",   "1.3 kHz" },
        { "input_gain_db",  "Input Gain",    0.5f,         "+0.0 dB",  "-24.0 dB", "+24.0 dB" },
        { "output_gain_db", "Output Gain",   0.5f,         "+0.0 dB",  "-24.0 dB", "+24.0 dB" },
    };

    const auto& parameters = session->getParameters();
    ASSERT_EQ (parameters.size(), 11);

    for (int i = 0; i < 10; ++i)
    {
        const auto& want = expected[i];
        auto& parameter = *parameters[i];
        SCOPED_TRACE (want.id);

        EXPECT_EQ (session->getParameterId (parameter), want.id);
        EXPECT_EQ (parameter.getName (1024), want.name);
        EXPECT_NEAR (parameter.getDefaultValue(), want.defaultValue, 1.0e-6f);
        EXPECT_NEAR (parameter.getValue(), want.defaultValue, 1.0e-6f);

        // The host converts values in the parameters' own units through its
        // table of ranges; where that unit is in the plug-in's text, the two
        // must agree.
        const auto* known = session->getKnownParameter (parameter);
        ASSERT_NE (known, nullptr);

        if (juce::String (known->unit).isNotEmpty())
        {
            EXPECT_NEAR (parameter.getText (0.0f, 1024).getDoubleValue(), known->minimum, 1.0e-3);
            EXPECT_NEAR (parameter.getText (1.0f, 1024).getDoubleValue(), known->maximum, 1.0e-3);
        }

        // Through the VST3 string calls the host sees the knobs' own texts.
        EXPECT_EQ (parameter.getCurrentValueAsText(), juce::String (juce::CharPointer_UTF8 (want.atDefault)));
        EXPECT_EQ (parameter.getText (0.0f, 1024), juce::String (juce::CharPointer_UTF8 (want.atZero)));
        EXPECT_EQ (parameter.getText (1.0f, 1024), juce::String (juce::CharPointer_UTF8 (want.atOne)));
    }

    EXPECT_EQ (session->getPlugin().getBypassParameter(), parameters[10]);
}

// Hosts store the VST3 parameters' numeric IDs in their sessions and
// automation lanes: they are fixed for good, whichever JUCE builds the plug-in.
TEST_F (HostedPlugin, KeepsTheNumericVst3ParameterIdsHostsStore)
{
    const char* const expected[] { "3750456",   "99755",     "3649235",    "3035859",   "1671757956", "36012371",
                                   "109407362", "1019360316", "459707849", "1725902848", "1652125811" };

    const auto& parameters = session->getParameters();
    ASSERT_EQ (parameters.size(), (int) std::size (expected));

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (parameters[i]);
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (hosted->getParameterID(), expected[i]) << parameters[i]->getName (64);
    }
}

// Text typed into a host's parameter field goes to the plug-in, which reads
// its own texts and more; what it cannot read leaves the value alone.
TEST_F (HostedPlugin, ReadsTypedTextBackThroughTheHost)
{
    struct Case
    {
        int index;
        const char* typed;
        const char* shows; // nullptr: the value must not move
    };

    const Case cases[] {
        { 0, "62 %",    "62%" },       { 2, "1.07x", "1.07\xc3\x97" }, { 5, "1500 Hz", "1.5 kHz" },
        { 5, "10 kHz",  "10 kHz" },    { 6, "-35 Hz", "-35.0 Hz" },    { 7, "1 kHz",   "1.0 kHz" },
        { 9, "+3 dB",   "+3.0 dB" },   { 0, "loud",  nullptr },         { 6, "35 %",    nullptr },
    };

    const auto& parameters = session->getParameters();
    ASSERT_EQ (parameters.size(), 11);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.index) + " '" + juce::String (juce::CharPointer_UTF8 (c.typed)) + "'");
        auto& parameter = *parameters[c.index];
        parameter.setValue (0.3f);
        const auto before = parameter.getValue();
        const auto value = parameter.getValueForText (juce::String (juce::CharPointer_UTF8 (c.typed)));

        if (c.shows == nullptr)
            EXPECT_NEAR (value, before, 1.0e-7f);
        else
            EXPECT_EQ (parameter.getText (value, 1024), juce::String (juce::CharPointer_UTF8 (c.shows)));
    }
}

TEST_F (HostedPlugin, AcceptsOnlyStereoInAndOut)
{
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto mono = juce::AudioChannelSet::mono();

    EXPECT_TRUE (session->supportsLayout (stereo, stereo));
    EXPECT_FALSE (session->supportsLayout (mono, mono));
    EXPECT_FALSE (session->supportsLayout (mono, stereo));
    EXPECT_FALSE (session->supportsLayout (stereo, mono));

    juce::AudioProcessor::BusesLayout monoLayout;
    monoLayout.inputBuses.add (mono);
    monoLayout.outputBuses.add (mono);
    EXPECT_FALSE (session->getPlugin().setBusesLayout (monoLayout));
    EXPECT_EQ (session->getPlugin().getMainBusNumInputChannels(), 2);
    EXPECT_EQ (session->getPlugin().getMainBusNumOutputChannels(), 2);

    ASSERT_TRUE (session->prepare (sampleRate, blockSize).wasOk());
    EXPECT_EQ (session->getLatencySamples(), expectedLatency);
}

//==============================================================================
// Renders of one impulse at two DRY settings, with known dry weights, pin down
// both the wet signal and the delayed dry copy, however the wet chain treats
// the impulse.
TEST (HostedPluginRender, DryCopyArrivesExactlyOneLatencyLateAndMixesByWeight)
{
    constexpr int impulseAt = 32;
    juce::AudioBuffer<float> impulse (2, 4096);
    impulse.clear();
    impulse.setSample (0, impulseAt, 1.0f);
    impulse.setSample (1, impulseAt, 1.0f);

    const auto full = renderFresh (impulse, { { "dry", "1" } });
    const auto half = renderFresh (impulse, { { "dry", "0.5" } });
    const auto quarter = renderFresh (impulse, { { "dry", "0.25" } });
    ASSERT_EQ (full.getNumSamples(), impulse.getNumSamples());
    ASSERT_EQ (half.getNumSamples(), impulse.getNumSamples());
    ASSERT_EQ (quarter.getNumSamples(), impulse.getNumSamples());

    const auto w1 = dryWeight (0.5), w2 = dryWeight (0.25);
    ASSERT_NEAR (w1, 0.152135, 1.0e-6);
    ASSERT_NEAR (w2, 0.073476, 1.0e-6);

    // The renders are floats and solving divides by w1 - w2, so the error
    // bound scales with the signal.
    const auto tolerance = 2.0e-5 * (1.0 + juce::jmax (peakOf (half), peakOf (quarter), peakOf (full)));

    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE ("channel " + std::to_string (channel));
        double worstDry = 0.0, worstMix = 0.0;
        int worstDryAt = -1, worstMixAt = -1;

        for (int i = 0; i < impulse.getNumSamples(); ++i)
        {
            const double y1 = half.getSample (channel, i), y2 = quarter.getSample (channel, i);
            const auto dry = ((1.0 - w1) * y2 - (1.0 - w2) * y1) / (w2 - w1);
            const auto wet = (w2 * y1 - w1 * y2) / (w2 - w1);

            const auto dryError = std::abs (dry - (i == impulseAt + expectedLatency ? 1.0 : 0.0));
            const auto mixError = std::abs (full.getSample (channel, i) - (0.672 * wet + 0.328 * dry));

            if (dryError > worstDry)  { worstDry = dryError; worstDryAt = i; }
            if (mixError > worstMix)  { worstMix = mixError; worstMixAt = i; }
        }

        EXPECT_LE (worstDry, tolerance) << "dry path differs from a unit impulse at sample " << worstDryAt;
        EXPECT_LE (worstMix, tolerance) << "DRY = 1 is not 0.672 wet + 0.328 dry at sample " << worstMixAt;
    }
}

TEST (HostedPluginRender, OutputGainIsAnExactFinalScale)
{
    auto demo = zunkhost::makeDemoSignal (sampleRate);
    demo.setSize (2, (int) sampleRate, true); // its first second

    const auto unity = renderFresh (demo, { { "output_gain_db", "0" } });
    const auto quiet = renderFresh (demo, { { "output_gain_db", "-24" } });
    ASSERT_EQ (unity.getNumSamples(), demo.getNumSamples());
    ASSERT_EQ (quiet.getNumSamples(), demo.getNumSamples());
    ASSERT_GT (peakOf (unity), 1.0e-3f) << "the comparison needs a non-silent render";

    const float factor = std::pow (10.0f, -24.0f * 0.05f);
    int mismatches = 0, firstMismatch = -1;

    for (int channel = 0; channel < 2; ++channel)
    {
        for (int i = 0; i < demo.getNumSamples(); ++i)
        {
            if (quiet.getSample (channel, i) != unity.getSample (channel, i) * factor)
            {
                if (mismatches++ == 0)
                    firstMismatch = i;
            }
        }
    }

    EXPECT_EQ (mismatches, 0) << "first at sample " << firstMismatch;
}

// A value of every parameter that is not its default.
const std::pair<const char*, const char*> kStoredSettings[] {
    { "zunk", "0.3" }, { "dry", "0.8" }, { "wide", "0.1" }, { "buzz", "0.9" }, { "dispers", "0.6" },
    { "dispers_freq", "0.2" }, { "shift", "0.7" }, { "shift_x_freq", "0.45" },
    { "input_gain_db", "-6" }, { "output_gain_db", "3.5" },
};

TEST (HostedPluginState, RestoresAllParametersInAFreshInstance)
{
    const auto& settings = kStoredSettings;

    auto original = loadBuiltPlugin();
    ASSERT_NE (original, nullptr);

    for (const auto& [id, value] : settings)
        ASSERT_TRUE (original->setParameter (id, value).wasOk()) << id;

    const auto state = original->getState();
    ASSERT_GT (state.getSize(), 0u);

    auto restored = loadBuiltPlugin();
    ASSERT_NE (restored, nullptr);
    EXPECT_TRUE (restored->setState (juce::MemoryBlock ("not a state", 11)).failed());
    ASSERT_TRUE (restored->setState (state).wasOk());

    for (const auto& [id, value] : settings)
    {
        SCOPED_TRACE (id);
        auto* source = original->findParameter (id);
        auto* copy = restored->findParameter (id);
        ASSERT_NE (source, nullptr);
        ASSERT_NE (copy, nullptr);

        EXPECT_NEAR (restored->getPlainValue (*copy), juce::String (value).getDoubleValue(), 1.0e-5);
        EXPECT_NEAR (copy->getValue(), source->getValue(), 1.0e-6f);
    }
}

// A project saved with the plug-in built on JUCE 7.0.5 opens with the one
// built on JUCE 8.0.6 and the other way round: the two wrappers write the
// VST2-compatible bank header a little differently (JUCE 8 counts the one
// program in it), and each must read the other's.
TEST (HostedPluginState, LoadsStatesSavedByTheJuce7AndJuce8Builds)
{
    for (const char* name : { "state_juce7.vst3state", "state_juce8.vst3state" })
    {
        SCOPED_TRACE (name);
        juce::MemoryBlock state;
        ASSERT_TRUE (juce::File (ZUNK_E2E_DATA).getChildFile (name).loadFileAsData (state));

        auto restored = loadBuiltPlugin();
        ASSERT_NE (restored, nullptr);
        ASSERT_TRUE (restored->setState (state).wasOk());

        for (const auto& [id, value] : kStoredSettings)
        {
            auto* parameter = restored->findParameter (id);
            ASSERT_NE (parameter, nullptr) << id;
            EXPECT_NEAR (restored->getPlainValue (*parameter), juce::String (value).getDoubleValue(), 1.0e-5) << id;
        }
    }
}

// Projects saved before the window kept its zoom, its preset and its A/B
// slots in the state (the default settings and every knob moved) open with
// their ten values, and with nothing of those set.
TEST (HostedPluginState, LoadsStatesSavedBeforePresetsAndZoom)
{
    const std::vector<std::pair<const char*, double>> moved {
        { "zunk", 0.3 }, { "dry", 0.65 }, { "wide", 0.9 }, { "buzz", 1.0 }, { "dispers", 0.4 },
        { "dispers_freq", 0.2 }, { "shift", 0.1 }, { "shift_x_freq", 0.8 }, { "input_gain_db", -6.5 }, { "output_gain_db", 3.2 },
    };

    for (const char* name : { "state_before_presets_default.vst3state", "state_before_presets_moved.vst3state" })
    {
        SCOPED_TRACE (name);
        juce::MemoryBlock state;
        ASSERT_TRUE (juce::File (ZUNK_E2E_DATA).getChildFile (name).loadFileAsData (state));

        auto restored = loadBuiltPlugin();
        auto fresh = loadBuiltPlugin();
        ASSERT_NE (restored, nullptr);
        ASSERT_NE (fresh, nullptr);
        ASSERT_TRUE (restored->setState (state).wasOk());

        const bool isMoved = juce::String (name).contains ("moved");
        for (const auto& [id, value] : moved)
        {
            auto* parameter = restored->findParameter (id);
            ASSERT_NE (parameter, nullptr) << id;
            const double expected = isMoved ? value : fresh->getPlainValue (*fresh->findParameter (id));
            EXPECT_NEAR (restored->getPlainValue (*parameter), expected, 1.0e-5) << id;
        }

        // Saved again, the state holds no zoom, preset or slots.
        const auto again = restored->getState();
        const auto xml = juce::AudioProcessor::getXmlFromBinary (again.getData(), (int) again.getSize());
        ASSERT_NE (xml, nullptr);
        juce::MemoryBlock inner;
        ASSERT_TRUE (inner.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText()));
        EXPECT_EQ (inner.toString().indexOf ("editorZoom"), -1);
        EXPECT_EQ (inner.toString().indexOf ("presetName"), -1);
    }
}

// A project file damaged on disk reaches the plug-in as a component state
// whose length fields point past its end. The wrapper must not read outside
// the state: it either refuses it, leaving every parameter as it was, or (a
// chunk length longer than what follows is cut to what is there) loads what
// is whole. JUCE 7's own wrapper read far past the end, a crash in the host,
// in each of the cases but the long chunk length; JUCE 8's allocated and
// cleared two gigabytes for the long chunk length and ended the host on the
// program count.
TEST (HostedPluginState, DamagedComponentStatesAreRefusedWithoutHarm)
{
    auto source = loadBuiltPlugin();
    ASSERT_NE (source, nullptr);
    for (const auto& [id, value] : kStoredSettings)
        ASSERT_TRUE (source->setParameter (id, value).wasOk()) << id;

    // The host's state is XML around the plug-in's own component state
    // (base64): that inner state is what gets damaged.
    const auto saved = source->getState();
    std::vector<float> savedValues;
    for (const auto* p : source->getPlugin().getParameters())
        savedValues.push_back (p->getValue());

    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    auto* component = xml->getChildByName ("IComponent");
    ASSERT_NE (component, nullptr);
    juce::MemoryBlock inner;
    ASSERT_TRUE (inner.fromBase64Encoding (component->getAllSubText()));

    const auto* bytes = static_cast<const char*> (inner.getData());
    const auto size = (int) inner.getSize();
    ASSERT_GT (size, 200);
    ASSERT_EQ (std::memcmp (bytes, "VstW", 4), 0);
    const juce::String privateMark ("JUCEPrivateData");
    ASSERT_EQ (juce::String (bytes + size - privateMark.length(), (size_t) privateMark.length()), privateMark);

    const int bankStart = 8 + (int) juce::ByteOrder::bigEndianInt (bytes + 4);
    const int chunkSizeAt = bankStart + 156; // after the bank's eight header words and 124 reserved bytes
    const int privateSizeAt = size - privateMark.length() - 8;

    struct Damage
    {
        const char* what;
        int at;        // where to write, or -1 to cut the state short
        juce::uint64 value;
        int width;     // bytes written, big-endian for the bank's words
        int alsoAt = 0; // a second big-endian word, where a case needs one
        juce::uint32 alsoValue = 0;
    };
    const Damage cases[] = {
        { "bank header length far past the end", 4, 0x7ffffff0u, 4 },
        { "bank header length negative", 4, 0xfffffff0u, 4 },
        { "chunk length far past the end", chunkSizeAt, 0x7ffffff0u, 4 },
        { "chunk length negative", chunkSizeAt, 0x80000000u, 4 },
        { "private data length far past the end", privateSizeAt, 0x00000000fffffff0ull, 8 },
        { "cut after the first header word", -1, 6, 0 },
        // A bank of separate programs with more of them than bytes: JUCE 8's
        // reader sized its list of programs by the count first.
        { "program count far past the end", bankStart + 24, 0x7fffffffu, 4, bankStart + 8, 0x4678426bu /* FxBk */ },
    };

    for (const auto& damage : cases)
    {
        SCOPED_TRACE (damage.what);
        juce::MemoryBlock damaged (inner);
        auto* out = static_cast<unsigned char*> (damaged.getData());

        if (damage.at < 0)
            damaged.setSize ((size_t) damage.value);
        else if (damage.width == 4)
            for (int k = 0; k < 4; ++k)
                out[damage.at + k] = (unsigned char) (damage.value >> (8 * (3 - k)));
        else
            for (int k = 0; k < 8; ++k) // the private length is little-endian
                out[damage.at + k] = (unsigned char) (damage.value >> (8 * k));
        if (damage.alsoAt > 0)
            for (int k = 0; k < 4; ++k)
                out[damage.alsoAt + k] = (unsigned char) (damage.alsoValue >> (8 * (3 - k)));

        juce::XmlElement state (*xml);
        state.getChildByName ("IComponent")->deleteAllTextElements();
        state.getChildByName ("IComponent")->addTextElement (damaged.toBase64Encoding());
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (state, blob);

        auto target = loadBuiltPlugin();
        ASSERT_NE (target, nullptr);
        std::vector<float> before;
        for (const auto* p : target->getPlugin().getParameters())
            before.push_back (p->getValue());

        target->setState (blob); // must come back, whatever it makes of the state

        const auto& after = target->getPlugin().getParameters();
        bool unchanged = true, restored = true;
        for (int i = 0; i < after.size(); ++i)
        {
            unchanged = unchanged && after[i]->getValue() == before[(std::size_t) i];
            restored = restored && std::abs (after[i]->getValue() - savedValues[(std::size_t) i]) < 1.0e-6f;
        }
        EXPECT_TRUE (unchanged || restored) << "the parameters are neither as they were nor as saved";
    }
}

} // namespace
