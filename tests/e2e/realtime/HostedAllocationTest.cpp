// The shipped bundle's audio path, as a DAW drives it during playback: after a
// short warm-up, no block may touch the heap on the audio thread, neither in
// the plug-in's own code nor in JUCE's VST3 wrapper around it.
//
// The malloc family and operator new are replaced in this executable, and the
// bundle's shared object, loaded into the same process, allocates through them
// too. Counting is per thread, so the host's message thread and the plug-in's
// own background threads don't count.

#include "E2eSupport.h"
#include "AllocationCounter.h"
#include "zunkhost/DemoSignal.h"

#include <cmath>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace
{

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int warmUpBlocks = 16;
constexpr int countedBlocks = 128;

// Every stage in the chain switched on; Shift X-Freq. at its top puts the
// shifter's band split on.
const std::vector<std::pair<const char*, const char*>> everyStageActive {
    { "dispers", "1" }, { "shift", "1" }, { "shift_x_freq", "1" }, { "wide", "1" }, { "buzz", "1" }
};

struct PlaybackCase
{
    const char* name;
    std::vector<std::pair<const char*, const char*>> settings;
    bool automateMacros; // the host moves ZUNK and DRY on every block
};

std::ostream& operator<< (std::ostream& out, const PlaybackCase& c)    { return out << c.name; }

class HostedAudioThread : public ::testing::TestWithParam<PlaybackCase> {};

TEST_P (HostedAudioThread, MakesNoHeapAllocationAfterWarmUp)
{
    const auto& playback = GetParam();

    auto session = zunk_e2e::loadBuiltPlugin();
    ASSERT_NE (session, nullptr);

    for (const auto& [id, value] : playback.settings)
    {
        const auto result = session->setParameter (id, value);
        ASSERT_TRUE (result.wasOk()) << id << ": " << result.getErrorMessage();
    }

    ASSERT_TRUE (session->prepare (sampleRate, blockSize, zunkhost::HostSession::Mode::realtime).wasOk());

    auto* zunk = session->findParameter ("zunk");
    auto* dry = session->findParameter ("dry");
    ASSERT_NE (zunk, nullptr);
    ASSERT_NE (dry, nullptr);

    // Music rather than silence, so that every stage has something to work on.
    const auto demo = zunkhost::makeDemoSignal (sampleRate);
    const auto demoBlocks = demo.getNumSamples() / blockSize;
    ASSERT_GT (demoBlocks, 0);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (256);
    auto& plugin = session->getPlugin();
    long allocations = -1;
    bool outputFinite = true;
    float lastZunk = zunk->getValue();

    const auto runBlock = [&] (int index)
    {
        const auto start = (index % demoBlocks) * blockSize;

        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom (channel, 0, demo, channel, start, blockSize);

        if (playback.automateMacros)
        {
            // A slow triangle, as a drawn automation lane would send it.
            const auto phase = (float) (index % 64) / 32.0f;
            const auto value = phase <= 1.0f ? phase : 2.0f - phase;
            zunk->setValue (value);
            dry->setValue (1.0f - value);
            lastZunk = value;
        }

        plugin.processBlock (block, midi);
        midi.clear();

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                outputFinite = outputFinite && std::isfinite (block.getSample (channel, i));
    };

    // The DAW's audio thread: a thread of its own, as in playback.
    std::thread audioThread ([&]
    {
        int index = 0;

        for (; index < warmUpBlocks; ++index)
            runBlock (index);

        const zr::test::ScopedAllocationCount scope;

        for (; index < warmUpBlocks + countedBlocks; ++index)
            runBlock (index);

        allocations = scope.count();
    });

    audioThread.join();

    EXPECT_EQ (allocations, 0) << "heap allocations in " << countedBlocks << " blocks on the audio thread";
    EXPECT_TRUE (outputFinite);

    session->release();

    if (playback.automateMacros)
    {
        // The automation must have reached the plug-in through the wrapper,
        // or this case would only repeat the one without it.
        auto copy = zunk_e2e::loadBuiltPlugin();
        ASSERT_NE (copy, nullptr);
        ASSERT_TRUE (copy->setState (session->getState()).wasOk());
        EXPECT_NEAR (copy->findParameter ("zunk")->getValue(), lastZunk, 1.0e-6f);
        EXPECT_NE (lastZunk, zunk->getDefaultValue());
    }
}

// A host that sends longer blocks than it announced (an offline bounce, a
// buffer-size change before the next preparation) must get finite audio and
// no heap traffic, and the same audio as if it had sent pieces of the
// announced length: the wrapper and the plug-in work through such a block in
// those pieces.
TEST (HostedAudioThread, BlocksLongerThanAnnouncedAllocateNothing)
{
    constexpr int announced = 64;
    const std::vector<int> lengths { 65, 1000, 8192 };
    const auto demo = zunkhost::makeDemoSignal (sampleRate);

    // Warm-up blocks of the announced length, then the long blocks, either
    // whole or cut into announced-length pieces by the host.
    const auto play = [&] (bool whole, std::vector<juce::AudioBuffer<float>>& blocks, std::vector<long>& allocations)
    {
        auto session = zunk_e2e::loadBuiltPlugin();
        ASSERT_NE (session, nullptr);

        for (const auto& [id, value] : everyStageActive)
            ASSERT_TRUE (session->setParameter (id, value).wasOk()) << id;

        ASSERT_TRUE (session->prepare (sampleRate, announced, zunkhost::HostSession::Mode::realtime).wasOk());

        blocks.clear();
        for (const auto length : lengths)
        {
            ASSERT_LE (length, demo.getNumSamples());
            blocks.emplace_back (2, length);
            for (int channel = 0; channel < 2; ++channel)
                blocks.back().copyFrom (channel, 0, demo, channel, 0, length);
        }

        auto& plugin = session->getPlugin();
        juce::MidiBuffer midi;
        midi.ensureSize (256);
        juce::AudioBuffer<float> warmUp (2, announced);
        allocations.assign (lengths.size(), -1);

        std::thread audioThread ([&]
        {
            for (int i = 0; i < warmUpBlocks; ++i)
            {
                for (int channel = 0; channel < 2; ++channel)
                    warmUp.copyFrom (channel, 0, demo, channel, i * announced, announced);
                plugin.processBlock (warmUp, midi);
            }

            for (std::size_t k = 0; k < blocks.size(); ++k)
            {
                const zr::test::ScopedAllocationCount scope;

                if (whole)
                {
                    plugin.processBlock (blocks[k], midi);
                }
                else
                {
                    for (int start = 0; start < lengths[k]; start += announced)
                    {
                        juce::AudioBuffer<float> piece (blocks[k].getArrayOfWritePointers(), 2, start,
                                                        juce::jmin (announced, lengths[k] - start));
                        plugin.processBlock (piece, midi);
                    }
                }

                allocations[k] = scope.count();
            }
        });

        audioThread.join();
        session->release();
    };

    std::vector<juce::AudioBuffer<float>> whole, pieces;
    std::vector<long> wholeAllocations, pieceAllocations;
    play (true, whole, wholeAllocations);
    play (false, pieces, pieceAllocations);
    ASSERT_EQ (whole.size(), lengths.size());
    ASSERT_EQ (pieces.size(), lengths.size());

    for (std::size_t k = 0; k < lengths.size(); ++k)
    {
        EXPECT_EQ (wholeAllocations[k], 0) << lengths[k] << "-sample block after announcing " << announced;

        for (int channel = 0; channel < 2; ++channel)
        {
            for (int i = 0; i < lengths[k]; ++i)
                ASSERT_TRUE (std::isfinite (whole[k].getSample (channel, i))) << lengths[k] << ": " << channel << ", " << i;

            EXPECT_EQ (std::memcmp (whole[k].getReadPointer (channel), pieces[k].getReadPointer (channel),
                                    sizeof (float) * (std::size_t) lengths[k]), 0)
                << lengths[k] << "-sample block, channel " << channel << ": differs from the same audio sent in pieces";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Playback, HostedAudioThread,
    ::testing::Values (PlaybackCase { "DefaultMacros", {}, false },
                       PlaybackCase { "EveryStageActive", everyStageActive, false },
                       PlaybackCase { "EveryStageActiveWithAutomation", everyStageActive, true }),
    [] (const auto& info) { return std::string (info.param.name); });

} // namespace
