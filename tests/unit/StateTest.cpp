/*
 * Checks how the processor saves and restores its state as a binary blob: four magic bytes, a
 * little-endian length, XML text and a closing zero byte. Blobs come from a real processor or from
 * hand-written XML, are loaded into a processor, and the outcome is read back from its parameters,
 * its macro state and its graph. Intact, partial, damaged and random blobs are tried. The last
 * test fixes the order of a load during playback: parameters change at once, macros and graph with
 * the next block.
 */
#include "PluginProcessor.h"
#include "StateBlobs.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

using zr::mapping::macroSpecs;

namespace
{
// Returns getValue() for each parameter, thus normalised 0 to 1 positions rather than dB or Hz, in
// registration order. An eleventh parameter would go unchecked until the 10 is raised here.
std::array<float, 10> plainValues (ZRZunkRackAudioProcessor& p)
{
    std::array<float, 10> v {};
    // The processor's getParameters() gives the parameter tree, so the flat list is reached
    // through the tree's processor reference.
    const auto& params = p.getParameters().processor.getParameters();
    for (int i = 0; i < 10; ++i)
        v[(size_t) i] = params[i]->getValue();
    return v;
}

using zr::test::blobFromXml;

void load (ZRZunkRackAudioProcessor& p, const juce::MemoryBlock& blob)
{
    zr::test::loadState (p, blob);
}

// Gives the same number on hosts of either byte order. The caller must make sure that offset + 4
// lies within the block.
juce::uint32 readLE32 (const juce::MemoryBlock& b, size_t offset)
{
    return juce::ByteOrder::littleEndianInt (static_cast<const char*> (b.getData()) + offset);
}
} // namespace

TEST (State, FreshBlobLayout)
{
    ZRZunkRackAudioProcessor p;
    juce::MemoryBlock blob;
    p.getStateInformation (blob);

    // Fatal on failure, because the reads below need the 8 header bytes, some text and the
    // terminator to exist.
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (juce::String (static_cast<const char*> (blob.getData()), 4), "VC2!");
    EXPECT_EQ (readLE32 (blob, 4), blob.getSize() - 9);
    EXPECT_EQ (static_cast<const char*> (blob.getData())[blob.getSize() - 1], 0);

    const juce::String text (juce::CharPointer_UTF8 (static_cast<const char*> (blob.getData()) + 8), readLE32 (blob, 4));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS>"));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    juce::StringArray ids;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        ids.add (child->getStringAttribute ("id"));
    }

    // The comparison is order-sensitive: children must be written sorted by id.
    EXPECT_EQ (ids, juce::StringArray ({ "buzz", "dispers", "dispers_freq", "dry", "input_gain_db",
                                         "output_gain_db", "shift", "shift_x_freq", "wide", "zunk" }));
    EXPECT_EQ (xml->getChildByAttribute ("id", "dry")->getDoubleAttribute ("value"), 0.25);
}

TEST (State, RoundTripAndPartialBlobs)
{
    ZRZunkRackAudioProcessor source;
    for (auto* param : source.getParameters().processor.getParameters())
        param->setValueNotifyingHost (0.3f);

    juce::MemoryBlock blob;
    source.getStateInformation (blob);

    ZRZunkRackAudioProcessor restored;
    load (restored, blob);
    EXPECT_EQ (plainValues (restored), plainValues (source));

    // The macros take the loaded values at once; hidden ones keep their defaults.
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_EQ (restored.getMacroState()[i], i < 8 ? restored.getParameters().getParameter (macroSpecs[i].id)->getValue()
                                                     : macroSpecs[i].defaultValue);
    // Shows that the load reached the graph too, without a block having been processed.
    EXPECT_EQ (restored.getGraph().rawDry(), restored.getMacroState()[1]);

    // Lower-case root accepted; a blob with only "zunk" resets everything else.
    load (restored, blobFromXml ("<params><PARAM id=\"zunk\" value=\"0.125\"/></params>"));
    // 0.125 is a power of two, so it survives text and float conversion exactly.
    EXPECT_EQ (restored.getParameters().getParameter ("zunk")->getValue(), 0.125f);
    for (std::size_t i = 1; i < 8; ++i)
        EXPECT_EQ (restored.getParameters().getParameter (macroSpecs[i].id)->getValue(), macroSpecs[i].defaultValue) << macroSpecs[i].id;
    EXPECT_EQ (*restored.getParameters().getRawParameterValue ("output_gain_db"), 0.0f);
    EXPECT_EQ (restored.getMacroState()[0], 0.125f);
}

TEST (State, RejectedBlobsChangeNothing)
{
    ZRZunkRackAudioProcessor p;
    for (auto* param : p.getParameters().processor.getParameters())
        param->setValueNotifyingHost (0.6f);
    // Settles the macros before the baseline is taken, so a mapping pass during a rejected load
    // cannot pass for a change.
    p.setStateInformation (nullptr, 0); // maps once more; values unchanged

    juce::MemoryBlock good;
    {
        // Default values, unlike the 0.6 in p, so a blob accepted by mistake would show.
        ZRZunkRackAudioProcessor other;
        other.getStateInformation (good);
    }

    auto mutated = [&] (auto&& change)
    {
        juce::MemoryBlock b (good);
        change (b);
        return b;
    };

    // Offset 4 is the length, offset 8 the first text byte, and size - 2 the last one before the
    // terminator. Byte 12 is the "l" of "<?xml". The last case is well formed and fails by its
    // root name alone.
    const juce::MemoryBlock cases[] = {
        juce::MemoryBlock (good.getData(), 8),
        mutated ([] (juce::MemoryBlock& b) { std::swap (static_cast<char*> (b.getData())[0], static_cast<char*> (b.getData())[3]); }),
        mutated ([] (juce::MemoryBlock& b) { b.copyFrom ("\0\0\0\0", 4, 4); }),                 // L = 0
        mutated ([] (juce::MemoryBlock& b) { b.copyFrom ("\xff\xff\xff\xff", 4, 4); }),         // L < 0
        mutated ([] (juce::MemoryBlock& b) { b.copyFrom ("garbage<<<", 8, 10); }),
        // Text that is not UTF-8: a multi-byte sequence cut off at the end of
        // the text (JUCE's decoder would read past the buffer), and a lone
        // continuation byte inside it.
        mutated ([] (juce::MemoryBlock& b) { b.copyFrom ("\xf0", b.getSize() - 2, 1); }),
        mutated ([] (juce::MemoryBlock& b) { b.copyFrom ("\x80", 12, 1); }),
        blobFromXml ("<STATE><PARAM id=\"zunk\" value=\"0.1\"/></STATE>"),
    };

    const auto before = plainValues (p);
    const auto macrosBefore = p.getMacroState().values;

    for (const auto& blob : cases)
    {
        load (p, blob);
        EXPECT_EQ (plainValues (p), before);
        EXPECT_EQ (p.getMacroState().values, macrosBefore);
    }
}

TEST (State, FuzzedBlobsNeverCrashAndOnlyValidOnesApply)
{
    ZRZunkRackAudioProcessor p;
    juce::MemoryBlock seed;
    p.getStateInformation (seed);

    // The fixed seed makes a failing round number reproducible.
    std::mt19937 rng (1234);
    auto byte = [&] { return (char) (rng() & 0xff); };

    for (int round = 0; round < 3000; ++round)
    {
        juce::MemoryBlock blob;
        if (round % 3 == 0)
        {
            blob.setSize (rng() % 64);
            for (size_t i = 0; i < blob.getSize(); ++i)
                static_cast<char*> (blob.getData())[i] = byte();
            // Multiples of 6 get the magic, so that random bytes also reach the checks behind it.
            if (round % 2 == 0 && blob.getSize() >= 4)
                blob.copyFrom ("VC2!", 0, 4);
        }
        else
        {
            blob = seed;
            for (int flips = 1 + (int) (rng() % 4); flips > 0; --flips)
                static_cast<char*> (blob.getData())[rng() % blob.getSize()] = byte();
            // Rounds such as 5 and 10 are also cut, to anything from empty to full length.
            if (round % 5 == 0)
                blob.setSize (rng() % (blob.getSize() + 1));
        }

        // Taken anew each round, since an accepted blob leaves its values in p.
        const auto before = plainValues (p);
        load (p, blob);

        // Tests one direction: a change implies a blob that JUCE itself decodes to a PARAMS root.
        if (plainValues (p) != before)
        {
            auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
            ASSERT_NE (xml, nullptr) << "round " << round;
            EXPECT_TRUE (xml->getTagName().equalsIgnoreCase ("PARAMS")) << "round " << round;
        }
    }
}

TEST (State, LoadWhileAudioRunsLandsAtTheNextBlockWithoutARamp)
{
    ZRZunkRackAudioProcessor source;
    source.getParameters().getParameter ("zunk")->setValueNotifyingHost (0.1f);
    juce::MemoryBlock blob;
    source.getStateInformation (blob);

    ZRZunkRackAudioProcessor p;
    p.prepareToPlay (48000.0, 128);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (2, 128);
    block.clear();
    // One block must run before the load, so that it arrives with audio under way.
    p.processBlock (block, midi);

    load (p, blob);
    EXPECT_EQ (p.getParameters().getParameter ("zunk")->getValue(), 0.1f);
    EXPECT_EQ (p.getMacroState()[0], macroSpecs[0].defaultValue); // the audio thread owns the graph

    p.processBlock (block, midi);
    // Exact after a single block; a ramp would still be between the default and 0.1.
    EXPECT_EQ (p.getMacroState()[0], 0.1f);
    // Repeats the mapping independently with default tuning, which p must be using too for the
    // snapshots to match.
    const auto mapped = zr::mapping::mapMacros (p.getMacroState(), zr::settings::Tuning {});
    EXPECT_EQ (mapped.rawZunk, 0.1f);
    EXPECT_EQ (p.getGraph().snapshot().values, mapped.snapshot.values); // the graph mapped this very state
}
