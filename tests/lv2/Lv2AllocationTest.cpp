// The LV2 bundle's audio path as an LV2 host drives it during playback: after a
// short warm-up no run() may touch the heap on the audio thread, neither in the
// plug-in's own code nor in JUCE's LV2 wrapper around it (which copies the
// ports into its own buffer, reads parameter messages from the control
// sequence and writes notifications and the latency back).
//
// The malloc family and operator new are replaced in this executable, and the
// bundle's shared object, loaded into the same process, allocates through them
// too. Counting is per thread.

#include "Lv2TestHost.h"
#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>

namespace
{

constexpr double sampleRate = 48000.0;
constexpr int warmUpRuns = 16;

struct PlaybackCase
{
    const char* name;
    int blockSize; // the maxBlockLength option; every run has this length unless varyLength
    int countedRuns;
    bool automateMacros; // the host sends ZUNK and DRY as patch:Set on every run
    bool varyLength;     // runs of 1 to blockSize samples, as hosts split blocks at loop points
};

std::ostream& operator<< (std::ostream& out, const PlaybackCase& c)    { return out << c.name; }

class Lv2AudioThread : public ::testing::TestWithParam<PlaybackCase> {};

TEST_P (Lv2AudioThread, MakesNoHeapAllocationAfterWarmUp)
{
    const auto& playback = GetParam();

    const zunk_lv2::Lv2World lv2;
    ASSERT_NE (lv2.plugin, nullptr) << zunk_lv2::pluginUri << " not found under " << zunk_lv2::getBundleParent();
    zunk_lv2::Lv2Instance instance (lv2, sampleRate, playback.blockSize);
    ASSERT_TRUE (instance.isValid());

    // Every parameter message's URID is mapped here, before playback.
    const auto zunk = instance.parameterUrid ("zunk");
    const auto dry = instance.parameterUrid ("dry");

    // Every stage switched on, so that the whole chain runs.
    for (const auto* id : { "dispers", "shift", "shift_x_freq", "wide", "buzz" })
        instance.setParameter (instance.parameterUrid (id), 1.0f);

    // Noise at -20 dBFS rather than silence, so every stage has work to do.
    const auto totalSamples = playback.blockSize * (warmUpRuns + playback.countedRuns);
    std::vector<float> left ((std::size_t) totalSamples), right ((std::size_t) totalSamples);
    std::mt19937 rng (19);
    std::uniform_real_distribution<float> noise (-0.1f, 0.1f);
    for (std::size_t i = 0; i < left.size(); ++i)
        left[i] = noise (rng), right[i] = noise (rng);

    long allocations = -1;
    bool outputFinite = true;

    const auto runBlock = [&] (int index)
    {
        const auto start = (std::size_t) index * (std::size_t) playback.blockSize;
        const auto length = playback.varyLength ? 1 + (index * 97) % playback.blockSize : playback.blockSize;

        if (playback.automateMacros)
        {
            const auto phase = (float) (index % 64) / 32.0f;
            const auto value = phase <= 1.0f ? phase : 2.0f - phase;
            instance.setParameter (zunk, value);
            instance.setParameter (dry, 1.0f - value);
        }

        const float* in[] { left.data() + start, right.data() + start };
        float* out[] { left.data() + start, right.data() + start };
        instance.run (in, out, length);

        for (int i = 0; i < length; ++i)
            outputFinite = outputFinite && std::isfinite (out[0][i]) && std::isfinite (out[1][i]);
    };

    // The host's audio thread: a thread of its own, as in playback.
    std::thread audioThread ([&]
    {
        int index = 0;

        for (; index < warmUpRuns; ++index)
            runBlock (index);

        const zr::test::ScopedAllocationCount scope;

        for (; index < warmUpRuns + playback.countedRuns; ++index)
            runBlock (index);

        allocations = scope.count();
    });

    audioThread.join();

    EXPECT_EQ (allocations, 0) << "heap allocations in " << playback.countedRuns << " runs on the audio thread";
    EXPECT_TRUE (outputFinite);
}

INSTANTIATE_TEST_SUITE_P (Playback, Lv2AudioThread,
    ::testing::Values (PlaybackCase { "Blocks512", 512, 128, false, false },
                       PlaybackCase { "Blocks512WithAutomation", 512, 128, true, false },
                       PlaybackCase { "BlocksOf1To512", 512, 128, false, true },
                       PlaybackCase { "OneFrameRunsAsLv2applyMakes", 1, 4096, false, false }),
    [] (const auto& info) { return std::string (info.param.name); });

} // namespace
