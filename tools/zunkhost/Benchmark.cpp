/*
 * Measures how long a prepared plug-in takes per block of audio. The run generates its noise,
 * feeds it through block by block, and reduces the timings to median, mean and worst. The
 * real-time factor is then derived from the median, so a few slow blocks hardly affect it.
 */
#include "zunkhost/Benchmark.h"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <vector>

namespace zunkhost
{
namespace
{
constexpr int warmUpBlocks = 16;
}

// A 480-sample block at 48000 Hz lasts 0.01 s; a median of 100 microseconds gives a factor of 100.
// A default-constructed result gives 0 instead of dividing by zero.
double BenchmarkResult::realTimeFactor() const noexcept
{
    if (medianMicroseconds <= 0.0 || secondsOfAudio <= 0.0 || blocks <= 0)
        return 0.0;

    const auto blockSeconds = secondsOfAudio / blocks;
    return blockSeconds / (medianMicroseconds * 1.0e-6);
}

BenchmarkResult runBenchmark (HostSession& session, double seconds)
{
    jassert (session.isPrepared());

    const auto blockSize = session.getBlockSize();
    const auto sampleRate = session.getSampleRate();
    // Rounds up: 1 s at 48000 Hz in blocks of 512 is 93.75, so 94. At least one block is needed
    // for the statistics below.
    const auto blocks = juce::jmax (1, (int) std::ceil (seconds * sampleRate / blockSize));

    // All the noise is made up front, so the timed loop does nothing but
    // copy a block in and hand it to the plug-in.
    const auto totalBlocks = warmUpBlocks + blocks;
    juce::AudioBuffer<float> noise (2, blockSize * totalBlocks);
    juce::Random rng (1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (ch, i, rng.nextFloat() * 0.5f - 0.25f);

    auto& plugin = session.getPlugin();
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<double> micros;
    micros.reserve ((std::size_t) blocks);

    for (int b = 0; b < totalBlocks; ++b)
    {
        // processBlock works in place, so the input must be copied in again each time.
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, noise, ch, b * blockSize, blockSize);

        const auto start = std::chrono::steady_clock::now();
        plugin.processBlock (block, midi);
        const auto end = std::chrono::steady_clock::now();
        // Keeps any MIDI the plug-in emitted from becoming input to the next block.
        midi.clear();

        if (b >= warmUpBlocks)
            micros.push_back (std::chrono::duration<double, std::micro> (end - start).count());
    }

    BenchmarkResult result;
    result.blockSize = blockSize;
    result.blocks = blocks;
    result.secondsOfAudio = (double) blocks * blockSize / sampleRate;
    result.meanMicroseconds = std::accumulate (micros.begin(), micros.end(), 0.0) / (double) micros.size();
    result.worstMicroseconds = *std::max_element (micros.begin(), micros.end());

    // With an even count this takes the upper of the two middle values: index 47 of 94.
    auto middle = micros.begin() + (std::ptrdiff_t) (micros.size() / 2);
    std::nth_element (micros.begin(), middle, micros.end());
    result.medianMicroseconds = *middle;
    return result;
}
} // namespace zunkhost
