// The audio thread reads ZR_ZUNK_ variables from one look at the environment
// per block step. What it reads must be what getenv gave at the step's start;
// every other thread, and every other name, still reads the live environment;
// and a change between blocks must reach the very next block.
#include "PluginProcessor.h"
#include "shared/env/EnvVars.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::string text (const char* value)
{
    return value == nullptr ? "<unset>" : value;
}
} // namespace

TEST (EnvSnapshot, AnswersAsGetenvDidAtCaptureOnItsOwnThreadOnly)
{
    zr::test::ScopedEnv a ("ZR_ZUNK_TEST_A", "1.5");
    zr::test::ScopedEnv prefixOfA ("ZR_ZUNK_TEST", "prefix");
    zr::test::ScopedEnv b ("ZR_ZUNK_TEST_B", nullptr);
    zr::test::ScopedEnv other ("ZUNK_TEST_NOT_OURS", "x");

    zr::env::BlockSnapshot storage;
    {
        const zr::env::ScopedBlockSnapshot scope (storage);
        ASSERT_NE (zr::env::snapshotForThisThread(), nullptr);

        EXPECT_EQ (text (zr::env::raw ("ZR_ZUNK_TEST_A")), "1.5");
        EXPECT_EQ (text (zr::env::raw ("ZR_ZUNK_TEST")), "prefix");
        EXPECT_EQ (text (zr::env::raw ("ZR_ZUNK_TEST_B")), "<unset>");
        EXPECT_EQ (text (zr::env::raw ("ZR_ZUNK_TEST_")), "<unset>");

        // Changes during the step wait for the next one; names outside the
        // prefix are always read live.
        setenv ("ZR_ZUNK_TEST_B", "2", 1);
        setenv ("ZUNK_TEST_NOT_OURS", "y", 1);
        EXPECT_EQ (text (zr::env::raw ("ZR_ZUNK_TEST_B")), "<unset>");
        EXPECT_EQ (text (zr::env::raw ("ZUNK_TEST_NOT_OURS")), "y");

        // Another thread meanwhile sees the live environment, and cannot
        // install a snapshot of its own.
        std::string seen;
        bool otherInstalled = true;
        std::thread ([&] {
            zr::env::BlockSnapshot otherStorage;
            const zr::env::ScopedBlockSnapshot otherScope (otherStorage);
            otherInstalled = zr::env::snapshotForThisThread() != nullptr;
            seen = text (zr::env::raw ("ZR_ZUNK_TEST_B"));
        }).join();
        EXPECT_FALSE (otherInstalled);
        EXPECT_EQ (seen, "2");
    }

    EXPECT_EQ (zr::env::snapshotForThisThread(), nullptr);
    EXPECT_EQ (text (zr::env::raw ("ZR_ZUNK_TEST_B")), "2");
}

TEST (EnvSnapshot, TooManyEntriesFallBackToGetenv)
{
    std::deque<std::string> names;
    std::deque<zr::test::ScopedEnv> many;
    for (int i = 0; i < 300; ++i)
    {
        names.push_back ("ZR_ZUNK_TEST_MANY_" + std::to_string (i));
        many.emplace_back (names.back().c_str(), "7");
    }

    zr::env::BlockSnapshot storage;
    const zr::env::ScopedBlockSnapshot scope (storage);
    EXPECT_EQ (zr::env::snapshotForThisThread(), nullptr);
    EXPECT_EQ (text (zr::env::raw ("ZR_ZUNK_TEST_MANY_299")), "7");
}

// A tuning variable set between two blocks shapes the second block, whether
// the mapping, a stage's design or a stage's block step uses it: the mapping
// pass is skipped while macros and environment stay the same, so the changed
// environment must still be read into the tuning at the very next block.
TEST (EnvSnapshot, ChangeBetweenBlocksReachesTheNextBlock)
{
    struct Case
    {
        const char* name;
        const char* value;
    };
    const Case cases[] = { { "ZR_ZUNK_GAIN_DB", "-12" },
                           { "ZR_ZUNK_OVERDRIVE_INPUT_DB", "6" },
                           { "ZR_ZUNK_OTT_PASS2_LOW_DB", "6" },
                           { "ZR_ZUNK_DISPERS_CHAIN_GAIN", "0.5" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        zr::test::ScopedEnv unset (c.name, nullptr);

        auto render = [&c] (bool changeBeforeLastBlock)
        {
            ZRZunkRackAudioProcessor p;
            p.prepareToPlay (48000.0, 256);
            juce::MidiBuffer midi;
            std::vector<float> out;

            for (int block = 0; block < 3; ++block)
            {
                if (block == 2 && changeBeforeLastBlock)
                    setenv (c.name, c.value, 1);

                juce::AudioBuffer<float> buffer (2, 256);
                juce::Random rng (block + 1);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 256; ++i)
                        buffer.setSample (ch, i, 0.5f * (rng.nextFloat() - 0.5f));

                p.processBlock (buffer, midi);
                out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 256);
            }

            unsetenv (c.name);
            return out;
        };

        const auto steady = render (false);
        const auto changed = render (true);

        EXPECT_EQ (std::memcmp (steady.data(), changed.data(), 512 * sizeof (float)), 0) << "the first blocks must not change";
        EXPECT_NE (std::memcmp (steady.data() + 512, changed.data() + 512, 256 * sizeof (float)), 0) << "the last block must";
    }
}
