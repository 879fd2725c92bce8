// The CLAP against the VST3 bundle, each loaded by a host the way a DAW loads
// it: the same output, byte for byte, and one state for both formats.

#include "ClapHost.h"
#include "E2eSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
using zunk_clap::ParamEvent;
using Settings = std::vector<std::pair<juce::String, double>>; // plain values by ID

// The golden renders' settings.
const std::pair<const char*, Settings> kSettings[] = {
    { "default", {} },
    { "heaviest", { { "zunk", 1.0 }, { "dry", 1.0 }, { "wide", 1.0 }, { "buzz", 1.0 }, { "dispers", 1.0 },
                    { "dispers_freq", 0.05 }, { "shift", 1.0 }, { "shift_x_freq", 1.0 } } },
    { "mixed", { { "zunk", 0.4 }, { "wide", 0.7 }, { "buzz", 0.3 }, { "input_gain_db", 6.0 } } },
};

struct Formats
{
    Formats()
    {
        plugin.init();
        for (const auto& info : plugin.params())
            byName[info.name] = info.id;
    }

    // The CLAP event that sets a parameter to a plain value: the macros' plain
    // value is their position, the gains' range is -24..24 dB, normalised in
    // float as the plug-in does it.
    ParamEvent eventFor (const juce::String& id, double plain)
    {
        auto* parameter = vst3->findParameter (id);
        const bool isGain = id.endsWith ("_gain_db");
        const double normalised = isGain ? (double) (((float) plain + 24.0f) / 48.0f) : plain;
        return { byName.at (parameter->getName (64).toStdString()), normalised };
    }

    zunk_clap::Library library { ZUNK_CLAP_FILE };
    zunk_clap::Plugin plugin { library };
    std::unique_ptr<zunkhost::HostSession> vst3 = zunk_e2e::loadBuiltPlugin();
    std::map<std::string, clap_id> byName;
};

void fillInput (juce::AudioBuffer<float>& input)
{
    juce::Random rng (11);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (ch, i, (float) (0.3 * std::sin (0.01 * (ch + 1) * i)) + 0.4f * (rng.nextFloat() * 2.0f - 1.0f));
}

// The processor's own blob inside the VST3 host's state (its component state
// may carry it behind a header of the wrapper's).
juce::MemoryBlock blobInside (const juce::MemoryBlock& hostState)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    juce::MemoryBlock component;
    if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr
        || ! component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText()))
        return {};

    const auto* bytes = static_cast<const char*> (component.getData());
    for (size_t i = 0; i + 8 <= component.getSize(); ++i)
        if (std::memcmp (bytes + i, "VC2!", 4) == 0)
        {
            const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + i + 4);
            return { bytes + i, juce::jmin (component.getSize() - i, 8 + length + 1) };
        }
    return {};
}

// A VST3 host's state whose component state is the processor's blob itself.
juce::MemoryBlock hostStateWith (const juce::MemoryBlock& blob)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (blob.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (state, hostState);
    return hostState;
}
} // namespace

TEST (ClapAndVst3, RenderTheSameBytesWithEventsAtBlockStarts)
{
    for (const auto& [name, settings] : kSettings)
        for (const int blockSize : { 512, 64 })
        {
            SCOPED_TRACE (juce::String (name) + " at " + juce::String (blockSize));
            Formats formats;
            ASSERT_NE (formats.vst3, nullptr);

            juce::AudioBuffer<float> input (2, 24000);
            fillInput (input);
            auto viaVst3 = input;

            // Set for the first block, then ZUNK moved at block 30: the
            // VST3 host hands each change to the block that follows it.
            ASSERT_TRUE (formats.vst3->prepare (48000.0, blockSize, zunkhost::HostSession::Mode::realtime).wasOk());
            for (const auto& [id, plain] : settings)
                ASSERT_TRUE (formats.vst3->setPlainValue (*formats.vst3->findParameter (id), plain).wasOk());

            const int split = 30 * blockSize;
            juce::AudioBuffer<float> first (viaVst3.getArrayOfWritePointers(), 2, 0, split);
            juce::AudioBuffer<float> rest (viaVst3.getArrayOfWritePointers(), 2, split, viaVst3.getNumSamples() - split);
            formats.vst3->process (first);
            ASSERT_TRUE (formats.vst3->setPlainValue (*formats.vst3->findParameter ("zunk"), 0.15).wasOk());
            formats.vst3->process (rest);

            std::map<std::size_t, std::vector<ParamEvent>> events;
            for (const auto& [id, plain] : settings)
                events[0].push_back (formats.eventFor (id, plain));
            events[30].push_back (formats.eventFor ("zunk", 0.15));

            std::vector<float> left (input.getReadPointer (0), input.getReadPointer (0) + input.getNumSamples());
            std::vector<float> right (input.getReadPointer (1), input.getReadPointer (1) + input.getNumSamples());
            ASSERT_TRUE (formats.plugin.activate (48000.0, 1, (std::uint32_t) blockSize));
            formats.plugin.render (left, right, (std::uint32_t) blockSize, events);
            formats.plugin.deactivate();

            EXPECT_EQ (std::memcmp (left.data(), viaVst3.getReadPointer (0), left.size() * sizeof (float)), 0);
            EXPECT_EQ (std::memcmp (right.data(), viaVst3.getReadPointer (1), right.size() * sizeof (float)), 0);
        }
}

TEST (ClapAndVst3, OneStateForBothFormats)
{
    Formats formats;
    ASSERT_NE (formats.vst3, nullptr);

    // VST3 -> CLAP: the VST3's values arrive whole.
    const Settings moved { { "zunk", 0.3 }, { "dry", 0.65 }, { "wide", 0.9 }, { "buzz", 1.0 }, { "dispers", 0.4 },
                           { "dispers_freq", 0.2 }, { "shift", 0.1 }, { "shift_x_freq", 0.8 },
                           { "input_gain_db", -6.5 }, { "output_gain_db", 3.2 } };
    for (const auto& [id, plain] : moved)
        ASSERT_TRUE (formats.vst3->setPlainValue (*formats.vst3->findParameter (id), plain).wasOk());

    const auto blob = blobInside (formats.vst3->getState());
    ASSERT_GT (blob.getSize(), 9u);
    const auto* bytes = static_cast<const std::uint8_t*> (blob.getData());
    ASSERT_TRUE (formats.plugin.loadState ({ bytes, bytes + blob.getSize() }));

    for (const auto& [id, plain] : moved)
    {
        double value = -1.0;
        const auto expected = formats.eventFor (id, plain);
        ASSERT_TRUE (formats.plugin.paramValue (expected.id, value));
        EXPECT_NEAR (value, expected.value, 1.0e-6) << id;
    }

    // CLAP -> VST3: the CLAP's state, changed there, loads into a fresh VST3.
    formats.plugin.flush ({ formats.eventFor ("zunk", 0.7), formats.eventFor ("output_gain_db", -1.5) });
    std::vector<std::uint8_t> saved;
    ASSERT_TRUE (formats.plugin.saveState (saved));

    auto fresh = zunk_e2e::loadBuiltPlugin();
    ASSERT_NE (fresh, nullptr);
    ASSERT_TRUE (fresh->setState (hostStateWith (juce::MemoryBlock (saved.data(), saved.size()))).wasOk());

    for (auto [id, plain] : moved)
    {
        if (id == "zunk")
            plain = 0.7;
        if (id == "output_gain_db")
            plain = -1.5;
        EXPECT_NEAR (fresh->getPlainValue (*fresh->findParameter (id)), plain, 1.0e-5) << id;
    }
}
