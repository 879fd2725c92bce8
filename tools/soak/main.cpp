// zunksoak: long runs of the whole chain under everything a host and a session
// can do at once. The audio thread processes noise in random block sizes
// (empty blocks and the odd NaN, infinity or largest float among them) while a
// control thread automates parameters, loads states (valid and broken) and
// selects the program; now and then the stream is prepared again at another
// rate and size. Prints a summary and exits non-zero on any fault.
//
// With --replay there is no control thread: every event, the control ones
// included, is drawn from the seed and happens at a position in the audio
// (S seconds of audio, not of wall time), so a run prints the same summary
// and the same hash of its output every time, and a fault named by seed and
// block comes back with the same command. Without it the control thread
// races the audio, which is what ThreadSanitizer needs; such a run does not
// replay.
//
//   zunksoak [--seconds S] [--replay] [--realtime] [--sample-rate HZ]
//            [--max-block N] [--seed N] [--sweep-seconds S] [--state-fuzz N]
//            [--no-soak] [--no-denormal-check] [--help]
//
// Options read like zunkhost's ("--seconds 60" or "--seconds=60"); a value
// that is not a number in range stops the tool with exit status 2.

#include "RobustnessChecks.h"
#include "cli/CommandLine.h"
#include "debug/ParityTrace.h"
#include "shared/env/EnvVars.h"

#if ZUNK_SOAK_COUNTS_ALLOCATIONS
 #include "AllocationCounter.h"
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;
using zr::soak::NoiseSource;

struct Options
{
    double seconds = 30.0;
    bool realtime = false;
    bool replay = false;
    double sampleRate = 48000.0;
    int maxBlock = 512;
    std::uint32_t seed = 12345;
    double sweepSeconds = 0.0;
    long stateFuzz = 0;
    bool soak = true;
    bool denormalCheck = true;
    bool showHelp = false;
};

constexpr const char* kUsage =
    "usage: zunksoak [--seconds S] [--replay] [--realtime] [--sample-rate HZ] [--max-block N] [--seed N]\n"
    "                [--sweep-seconds S] [--state-fuzz N] [--no-soak] [--no-denormal-check]\n";

// The audio buffer holds this many samples; a larger block would reallocate
// it on the audio thread.
constexpr int kLargestBlock = 4096;

// Checks a value with `accept` and names the option and the rule when it fails.
zr::cli::OptionParser::ValueHandler checked (const std::string& option, const std::string& rule,
                                             std::function<bool (const std::string&)> accept)
{
    return [option, rule, accept] (const std::string& value) -> zr::cli::Problem
    {
        if (! accept (value))
            return option + " must be " + rule + ", got '" + value + "'";

        return std::nullopt;
    };
}

// A number of seconds from 0 to a million.
auto seconds (double& target)
{
    return [&target] (const std::string& value)
    {
        double parsed = 0.0;

        if (! zr::cli::parseNumber (value, parsed) || parsed < 0.0 || parsed > 1.0e6)
            return false;

        target = parsed;
        return true;
    };
}

template <typename Integer>
auto wholeNumber (Integer& target, double minimum, double maximum)
{
    return [&target, minimum, maximum] (const std::string& value)
    {
        double parsed = 0.0;

        if (! zr::cli::parseWholeNumber (value, minimum, maximum, parsed))
            return false;

        target = (Integer) parsed;
        return true;
    };
}

zr::cli::OptionParser makeParser (Options& o)
{
    zr::cli::OptionParser parser;
    parser.flag ("--help", [&o] { o.showHelp = true; })
        .alias ("-h", "--help")
        .flag ("--realtime", [&o] { o.realtime = true; })
        .flag ("--replay", [&o] { o.replay = true; })
        .flag ("--no-soak", [&o] { o.soak = false; })
        .flag ("--no-denormal-check", [&o] { o.denormalCheck = false; })
        .option ("--seconds", checked ("--seconds", "a number of seconds from 0 to 1000000", seconds (o.seconds)))
        .option ("--sample-rate", checked ("--sample-rate", "a whole number of Hz from 8000 to 768000",
                                           wholeNumber (o.sampleRate, 8000.0, 768000.0)))
        .option ("--max-block", checked ("--max-block", "a whole number from 1 to " + std::to_string (kLargestBlock),
                                         wholeNumber (o.maxBlock, 1.0, (double) kLargestBlock)))
        .option ("--seed", checked ("--seed", "a whole number from 0 to 4294967295", wholeNumber (o.seed, 0.0, 4294967295.0)))
        .option ("--sweep-seconds", checked ("--sweep-seconds", "a number of seconds from 0 to 1000000", seconds (o.sweepSeconds)))
        .option ("--state-fuzz", checked ("--state-fuzz", "a whole number from 0 to 1000000000",
                                          wholeNumber (o.stateFuzz, 0.0, 1.0e9)));
    return parser;
}

// Keeps the trace of a run out of the user's documents unless asked for.
struct ScratchTraceFolder
{
    ScratchTraceFolder()
    {
        if (const char* set = zr::env::fromProcess ("ZR_ZUNK_PARITY_LOG"); set != nullptr && *set != 0)
            return;

        folder = std::filesystem::temp_directory_path() / ("zunk-soak-" + std::to_string (getpid()));
        std::filesystem::create_directories (folder);
        setenv ("ZR_ZUNK_PARITY_LOG", (folder / "parity_trace.ndjson").c_str(), 1);
    }

    ~ScratchTraceFolder()
    {
        if (folder.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove_all (folder, ignored);
    }

    std::filesystem::path folder;
};

#if ZUNK_SOAK_COUNTS_ALLOCATIONS
// Counts the audio thread's allocations across segments (a re-preparation,
// which may allocate by design, is left outside).
struct AllocationTally
{
    void open() { scope.emplace(); }
    void close()
    {
        if (scope)
            total += scope->count();
        scope.reset();
    }
    std::optional<zr::test::ScopedAllocationCount> scope;
    long total = 0;
    static constexpr bool linked = true;
};
#else
struct AllocationTally
{
    void open() {}
    void close() {}
    long total = 0;
    static constexpr bool linked = false;
};
#endif

//==============================================================================
struct SoakFigures
{
    long blocks = 0, emptyBlocks = 0, hostileBlocks = 0, preparations = 0;
    double audioSeconds = 0.0, worstBlockSeconds = 0.0, totalBlockSeconds = 0.0;
    int worstBlockSize = 0;
    long nonFiniteSamples = 0;
    long silencedBlocks = 0, silencedWithoutHostileInput = 0;
    long longestSilentRun = 0; // blocks of exact silence for non-silent input
    float peak = 0.0f;
    long peakBlock = -1, peakBlocksSinceHostile = -1;
    long allocations = 0;
    long parameterChanges = 0, stateLoads = 0, brokenStateLoads = 0, programChanges = 0, stateSaves = 0;
    // The first block of each kind of fault (-1: none), counted from the
    // first block processed.
    long firstNonFiniteBlock = -1, firstLateSilencedBlock = -1, firstLongSilenceBlock = -1;
    // FNV-1a over the bits of every output sample, in order.
    std::uint64_t outputHash = 14695981039346656037ull;
};

// One action of a session on the message thread: mostly automation, now and
// then a state load (a broken one among them), a program change or a save.
// Counts into the control fields of `f`.
void controlAction (ZRZunkRackAudioProcessor& processor, const std::vector<juce::MemoryBlock>& states, NoiseSource& r,
                    SoakFigures& figures)
{
    auto& parameters = processor.getParameters().processor.getParameters();
    const auto action = r.nextInt() % 100;

    if (action < 80)
    {
        parameters[(int) (r.nextInt() % (juce::uint32) parameters.size())]->setValueNotifyingHost (r.next (0.5f) + 0.5f);
        ++figures.parameterChanges;
    }
    else if (action < 92)
    {
        auto blob = states[r.nextInt() % states.size()];
        if (r.nextInt() % 3 == 0)
        {
            // A broken one now and then: it must change nothing.
            static_cast<char*> (blob.getData())[r.nextInt() % blob.getSize()] = (char) r.nextInt();
            ++figures.brokenStateLoads;
        }
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        ++figures.stateLoads;
    }
    else if (action < 96)
    {
        processor.setCurrentProgram (0);
        ++figures.programChanges;
    }
    else
    {
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        ++figures.stateSaves;
    }
}

// Time to the next control action: 0.2 to 3 ms.
double controlInterval (NoiseSource& r)
{
    return (200 + r.nextInt() % 2800) * 1.0e-6;
}

// States for the control thread to load: macro corners and random ones.
std::vector<juce::MemoryBlock> makeStatesToLoad (std::uint32_t seed)
{
    std::vector<juce::MemoryBlock> states;
    ZRZunkRackAudioProcessor source;
    NoiseSource values (seed ^ 0x5a5a5a5au);

    for (int i = 0; i < 32; ++i)
    {
        for (auto* p : source.getParameters().processor.getParameters())
            p->setValueNotifyingHost ((values.nextInt() % 3 == 0) ? (float) (values.nextInt() % 2) : values.next (0.5f) + 0.5f);
        juce::MemoryBlock blob;
        source.getStateInformation (blob);
        states.push_back (blob);
    }

    return states;
}

// What a session does meanwhile on the message thread, every 0.2 to 3 ms:
// mostly automation, now and then a state load (a broken one among them), a
// program change or a save. Counts into the control fields of `f`, which the
// audio side leaves alone.
class ControlThread
{
public:
    ControlThread (ZRZunkRackAudioProcessor& processorIn, std::vector<juce::MemoryBlock> statesIn, std::uint32_t seed,
                   SoakFigures& f)
        : processor (processorIn), states (std::move (statesIn)), figures (f), thread ([this, seed] { run (seed); })
    {
    }

    ~ControlThread() { stop(); }

    void stop()
    {
        done = true;

        if (thread.joinable())
            thread.join();
    }

private:
    void run (std::uint32_t seed)
    {
        NoiseSource r (seed);

        while (! done.load (std::memory_order_relaxed))
        {
            std::this_thread::sleep_for (std::chrono::duration<double> (controlInterval (r)));
            controlAction (processor, states, r, figures);
        }
    }

    ZRZunkRackAudioProcessor& processor;
    const std::vector<juce::MemoryBlock> states;
    SoakFigures& figures;
    std::atomic<bool> done { false };
    std::thread thread; // last: starts once everything above exists
};

// The audio side: noise in random block sizes, the odd hostile sample, and a
// new preparation every five seconds of audio. Counts into the audio fields
// of `f`. In replay mode it also runs the control actions itself, between
// blocks, each at the audio position the seed gave it.
class AudioSide
{
public:
    AudioSide (const Options& o, ZRZunkRackAudioProcessor& processorIn, SoakFigures& f)
        : options (o), processor (processorIn), figures (f), rng (o.seed), rate (o.sampleRate), maxBlock (o.maxBlock)
    {
    }

    void prepare()
    {
        processor.prepareToPlay (rate, maxBlock);
        ++figures.preparations;
    }

    // A few blocks first: the first block after a preparation queues the
    // heartbeat and may take slower paths once.
    void warmUp()
    {
        for (int i = 0; i < 8; ++i)
        {
            block.setSize (2, maxBlock, false, false, true);
            rng.fill (block, maxBlock, 0.5f);
            processBlock();
        }
    }

    // Replay mode: `seconds` of audio with the control actions drawn from
    // `controlSeed` placed in it; the same arguments give the same run.
    void replay (double seconds, const std::vector<juce::MemoryBlock>& states, std::uint32_t controlSeed)
    {
        NoiseSource control (controlSeed);
        double nextControl = controlInterval (control);
        allocations.open();

        while (figures.audioSeconds < seconds)
        {
            const auto n = pickBlockSize();
            const float level = (rng.nextInt() % 50 == 0) ? 0.0f : rng.next (0.5f) + 0.5f;
            rng.fill (block, n, level);
            maybeInsertHostileSample (n);

            // The control actions due by the start of this block, on this
            // thread; what they allocate is the message thread's business.
            if (nextControl <= figures.audioSeconds)
            {
                allocations.close();
                for (; nextControl <= figures.audioSeconds; nextControl += controlInterval (control))
                    controlAction (processor, states, control, figures);
                allocations.open();
            }

            processAndCheck (n, level);
            figures.audioSeconds += n / rate;

            if (figures.audioSeconds >= nextPrepare)
                prepareAgain();
        }

        allocations.close();
        figures.allocations = allocations.total;
    }

    // Blocks for `seconds` of wall-clock time from `started`, with the audio
    // thread's allocations counted outside the re-preparations.
    void play (Clock::time_point started, double seconds)
    {
        const auto deadline = started + std::chrono::duration<double> (seconds);
        allocations.open();

        while (Clock::now() < deadline)
        {
            const auto n = pickBlockSize();
            const float level = (rng.nextInt() % 50 == 0) ? 0.0f : rng.next (0.5f) + 0.5f;
            rng.fill (block, n, level);
            maybeInsertHostileSample (n);
            processAndCheck (n, level);

            figures.audioSeconds += n / rate;

            if (options.realtime)
                std::this_thread::sleep_until (started + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (figures.audioSeconds)));

            // The host may prepare again between any two blocks, at another
            // rate and size.
            if (figures.audioSeconds >= nextPrepare)
                prepareAgain();
        }

        allocations.close();
        figures.allocations = allocations.total;
    }

private:
    // Empty blocks now and then, single samples, otherwise up to the maximum.
    int pickBlockSize()
    {
        const auto pick = rng.nextInt() % 100;
        int n = pick < 2 ? 0 : pick < 5 ? 1 : 1 + (int) (rng.nextInt() % (juce::uint32) maxBlock);
        block.setSize (2, n, false, false, true);
        return n;
    }

    // One block in a thousand gets a NaN, an infinity or the largest float.
    void maybeInsertHostileSample (int n)
    {
        const bool hostile = n > 0 && rng.nextInt() % 1000 == 0;
        blocksSinceHostile = hostile ? 0 : blocksSinceHostile + 1;
        if (hostile)
        {
            static constexpr float hostile[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                                 -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max(),
                                                 -std::numeric_limits<float>::max() };
            block.setSample ((int) (rng.nextInt() % 2), (int) (rng.nextInt() % (juce::uint32) n), hostile[rng.nextInt() % 5]);
            ++figures.hostileBlocks;
        }
    }

    void processAndCheck (int n, float level)
    {
        const int silencedBefore = processor.getNonFiniteBlockCount();
        const auto t0 = Clock::now();
        processBlock();
        const double seconds = std::chrono::duration<double> (Clock::now() - t0).count();

        if (processor.getNonFiniteBlockCount() != silencedBefore)
        {
            ++figures.silencedBlocks;
            // A huge sample can come back out of the dry alignment line a
            // latency later; well away from one, the chain itself overflowed.
            if (blocksSinceHostile > 64)
            {
                ++figures.silencedWithoutHostileInput;
                noteFirst (figures.firstLateSilencedBlock);
            }
        }

        ++figures.blocks;
        figures.emptyBlocks += n == 0 ? 1 : 0;
        figures.totalBlockSeconds += seconds;
        if (seconds > figures.worstBlockSeconds)
        {
            figures.worstBlockSeconds = seconds;
            figures.worstBlockSize = n;
        }

        checkOutput (n, level);
    }

    void checkOutput (int n, float level)
    {
        bool silent = true;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const float y = block.getSample (ch, i);
                if (! std::isfinite (y))
                {
                    ++figures.nonFiniteSamples;
                    noteFirst (figures.firstNonFiniteBlock);
                }
                else if (blocksSinceHostile > 64) // the largest floats may pass through as they came
                {
                    if (std::abs (y) > figures.peak)
                    {
                        figures.peak = std::abs (y);
                        figures.peakBlock = blockIndex - 1;
                        figures.peakBlocksSinceHostile = blocksSinceHostile;
                    }
                }
                silent = silent && y == 0.0f;
            }

        if (n > 0 && level > 0.0f)
        {
            silentRun = silent ? silentRun + 1 : 0;
            figures.longestSilentRun = std::max (figures.longestSilentRun, silentRun);
            if (silentRun > 64)
                noteFirst (figures.firstLongSilenceBlock);
        }
    }

    void prepareAgain()
    {
        nextPrepare += 5.0;
        allocations.close();
        rate = zr::soak::kSampleRates[rng.nextInt() % zr::soak::kSampleRates.size()];
        static constexpr int sizes[] = { 32, 64, 256, 512, 1024, kLargestBlock };
        maxBlock = sizes[rng.nextInt() % 6];
        prepare();
        block.setSize (2, maxBlock, false, false, true);
        rng.fill (block, maxBlock, 0.5f);
        processBlock();
        allocations.open();
    }

    // Every block goes through here, so the hash covers all of the output.
    void processBlock()
    {
        processor.processBlock (block, midi);
        ++blockIndex;

        auto& hash = figures.outputHash;
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
        {
            const float* data = block.getReadPointer (ch);
            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                std::uint32_t bits;
                std::memcpy (&bits, data + i, sizeof (bits));
                for (int byte = 0; byte < 4; ++byte)
                {
                    hash ^= (bits >> (8 * byte)) & 0xffu;
                    hash *= 1099511628211ull;
                }
            }
        }
    }

    // The index of the block just processed, counted from the first.
    void noteFirst (long& first) const noexcept
    {
        if (first < 0)
            first = blockIndex - 1;
    }

    const Options& options;
    ZRZunkRackAudioProcessor& processor;
    SoakFigures& figures;
    NoiseSource rng;
    double rate;
    int maxBlock;
    AllocationTally allocations;
    juce::AudioBuffer<float> block { 2, kLargestBlock };
    juce::MidiBuffer midi;
    long silentRun = 0;
    long blocksSinceHostile = 1000;
    long blockIndex = 0;
    double nextPrepare = 5.0;
};

SoakFigures runSoak (const Options& o)
{
    SoakFigures f;
    auto processor = std::make_unique<ZRZunkRackAudioProcessor>();
    AudioSide audio (o, *processor, f);
    audio.prepare();

    if (o.replay)
    {
        audio.warmUp();
        audio.replay (o.seconds, makeStatesToLoad (o.seed), o.seed * 7919u + 1u);
        return f;
    }

    ControlThread control (*processor, makeStatesToLoad (o.seed), o.seed * 7919u + 1u, f);

    const auto started = Clock::now();
    audio.warmUp();
    audio.play (started, o.seconds);

    control.stop();
    return f;
}

//==============================================================================
// Cost of `seconds` of audio at 48 kHz after one second of loud noise: either
// silence or more noise. Default macros with DISPERS, SHIFT and WIDE at 1,
// where the most recursive state runs. Denormals slow every block of a
// decaying tail alike, so the median block time times the number of blocks
// measures the cost without the spikes of a busy machine.
double timeAfterLoud (bool silence, double seconds)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    ZRZunkRackAudioProcessor processor;
    auto values = zr::soak::macroCorners().front().values;
    values[2] = values[4] = values[6] = 1.0f; // wide, dispers, shift
    zr::soak::setMacros (processor, values);
    processor.prepareToPlay (rate, blockSize);
    zr::soak::renderNoise (processor, rate, blockSize, 1.0, 1.0f, 7);

    NoiseSource noise (11);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<double> times ((std::size_t) (seconds * rate) / blockSize);

    for (auto& t : times)
    {
        noise.fill (block, blockSize, silence ? 0.0f : 0.5f);
        const auto start = Clock::now();
        processor.processBlock (block, midi);
        t = std::chrono::duration<double> (Clock::now() - start).count();
    }

    std::nth_element (times.begin(), times.begin() + (std::ptrdiff_t) times.size() / 2, times.end());
    return times[times.size() / 2] * (double) times.size();
}

// Best of `repeats` each, the two kinds taken in turn so that a busy machine
// weighs on both alike.
std::pair<double, double> silenceAndNoiseTimes (double seconds, int repeats)
{
    double silence = std::numeric_limits<double>::max(), noise = silence;

    for (int r = 0; r < repeats; ++r)
    {
        silence = std::min (silence, timeAfterLoud (true, seconds));
        noise = std::min (noise, timeAfterLoud (false, seconds));
    }

    return { silence, noise };
}
//==============================================================================
// The checks of a run: each prints its figures and counts its faults.
struct Faults
{
    void add (const char* what)
    {
        std::printf ("FAULT: %s\n", what);
        ++count;
    }

    int count = 0;
};

void soakAndReport (const Options& o, Faults& faults)
{
    auto& trace = zr::debug::ParityTrace::instance();
    const auto f = runSoak (o);
    trace.flush();

    const auto submitted = trace.submittedLineCount(), written = trace.writtenLineCount();
    const auto dropped = trace.droppedLineCount(), unwritten = trace.unwrittenLineCount();

    if (o.replay)
        std::printf ("soak: replay of seed %u, %.1f s of audio at %.0f Hz in blocks of up to %d\n", (unsigned) o.seed,
                     f.audioSeconds, o.sampleRate, o.maxBlock);
    else
        std::printf ("soak: %.1f s wall, %.1f s of audio%s (racing; seed %u does not replay)\n", o.seconds,
                     f.audioSeconds, o.realtime ? " (real time)" : "", (unsigned) o.seed);
    std::printf ("blocks processed: %ld (%ld empty, %ld with a NaN/inf/huge sample)\n", f.blocks, f.emptyBlocks, f.hostileBlocks);
    std::printf ("preparations: %ld\n", f.preparations);
    std::printf ("worst block time: %.3f ms (block of %d samples); mean %.4f ms\n", f.worstBlockSeconds * 1e3,
                 f.worstBlockSize, f.blocks > 0 ? f.totalBlockSeconds * 1e3 / (double) f.blocks : 0.0);
    std::printf ("non-finite output samples: %ld\n", f.nonFiniteSamples);
    std::printf ("blocks silenced for non-finite output: %ld (%ld away from hostile input)\n", f.silencedBlocks,
                 f.silencedWithoutHostileInput);
    std::printf ("output peak (away from hostile samples): %.2f dBFS at block %ld (%ld blocks after a hostile sample)\n",
                 20.0 * std::log10 (std::max (1e-30, (double) f.peak)), f.peakBlock, f.peakBlocksSinceHostile);
    std::printf ("longest run of silent output for non-silent input: %ld blocks\n", f.longestSilentRun);
    if (AllocationTally::linked)
        std::printf ("allocations on the audio thread: %ld\n", f.allocations);
    else
        std::printf ("allocations on the audio thread: not counted (counter not linked)\n");
    std::printf ("control thread: %ld parameter changes, %ld state loads (%ld broken), %ld program changes, %ld saves\n",
                 f.parameterChanges, f.stateLoads, f.brokenStateLoads, f.programChanges, f.stateSaves);
    std::printf ("trace lines: %llu submitted, %llu written, %llu dropped, %llu unwritable\n",
                 (unsigned long long) submitted, (unsigned long long) written, (unsigned long long) dropped,
                 (unsigned long long) unwritten);
    std::printf ("output hash: %016llx\n", (unsigned long long) f.outputHash);

    // A fault names where it first happened and how to get it back.
    const auto at = [&o] (const char* what, long block)
    {
        std::string text = std::string (what) + " (seed " + std::to_string (o.seed) + ", block " + std::to_string (block);
        if (o.replay)
            text += "; replay: zunksoak --replay --seed " + std::to_string (o.seed) + " --seconds " + juce::String (o.seconds).toStdString()
                  + " --sample-rate " + std::to_string ((long) o.sampleRate) + " --max-block " + std::to_string (o.maxBlock) + ")";
        else
            text += "; a racing run does not replay)";
        return text;
    };

    if (f.nonFiniteSamples > 0) faults.add (at ("non-finite output", f.firstNonFiniteBlock).c_str());
    if (f.silencedWithoutHostileInput > 0) faults.add (at ("the chain went non-finite on sane input", f.firstLateSilencedBlock).c_str());
    if (f.longestSilentRun > 64) faults.add (at ("output stayed silent for non-silent input", f.firstLongSilenceBlock).c_str());
    if (f.allocations > 0) faults.add ("allocation on the audio thread");
    if (f.worstBlockSeconds > 1.0) faults.add ("a block took longer than one second");
    if (submitted != written + dropped + unwritten) faults.add ("trace lines unaccounted for");
}

void checkDenormals (Faults& faults)
{
    const auto [silence, noise] = silenceAndNoiseTimes (10.0, 5);
    std::printf ("10 s of silence after loud noise: %.2f ms; 10 s of noise: %.2f ms (median block x blocks); ratio %.3f\n",
                 silence * 1e3, noise * 1e3, silence / noise);
    if (silence > 1.2 * noise) faults.add ("silence after loud material costs more than 1.2 times noise");
}

void sweepAndReport (double sweepSeconds, Faults& faults)
{
    const auto entries = zr::soak::sweepSampleRates (sweepSeconds, 512);
    float worstPeak = 0.0f;
    double worstRate = 0.0;
    std::string worstCorner;
    long bad = 0;

    for (const auto& e : entries)
    {
        if (e.figures.peak > worstPeak)
        {
            worstPeak = e.figures.peak;
            worstRate = e.sampleRate;
            worstCorner = e.corner;
        }

        if (! e.figures.finiteAndBelow (zr::soak::kMaxOutputPeak))
        {
            ++bad;
            std::printf ("sweep: %.0f Hz, %s: %ld non-finite samples, %ld blocks silenced, peak %.2f dBFS\n", e.sampleRate,
                         e.corner.c_str(), e.figures.nonFiniteSamples, e.figures.silencedBlocks, 20.0 * std::log10 (std::max (1e-30, (double) e.figures.peak)));
        }
    }

    std::printf ("sweep: %zu runs of %.1f s (%zu rates x %zu corners); highest peak %.2f dBFS at %.0f Hz, %s\n",
                 entries.size(), sweepSeconds, zr::soak::kSampleRates.size(), zr::soak::macroCorners().size(),
                 20.0 * std::log10 (std::max (1e-30, (double) worstPeak)), worstRate, worstCorner.c_str());
    if (bad > 0) faults.add ("sample-rate sweep: non-finite output or a peak of +24 dBFS or more");
}

void fuzzStatesAndReport (long count, std::uint32_t seed, Faults& faults)
{
    const auto f = zr::soak::fuzzStateBlobs (count, seed);
    std::printf ("state fuzz: %ld blobs, %ld accepted, %ld rejected but changed parameters, %ld parameters out of range\n",
                 f.blobs, f.accepted, f.rejectedButChanged, f.acceptedWithBadValues);
    if (f.rejectedButChanged > 0) faults.add ("a rejected state blob changed parameters");
    if (f.acceptedWithBadValues > 0) faults.add ("a state blob left a parameter out of range");
}
} // namespace

int main (int argc, char** argv)
{
    Options o;

    if (const auto problem = makeParser (o).parse (std::vector<std::string> (argv + 1, argv + argc)))
    {
        std::fprintf (stderr, "zunksoak: error: %s\n%s", problem->c_str(), kUsage);
        return 2;
    }

    if (o.showHelp)
    {
        std::fputs (kUsage, stdout);
        return 0;
    }

    const ScratchTraceFolder scratch;
    Faults faults;

    if (o.soak)
        soakAndReport (o, faults);

    // Timing has no place in a replay.
    if (o.soak && o.denormalCheck && ! o.replay)
        checkDenormals (faults);

    if (o.sweepSeconds > 0.0)
        sweepAndReport (o.sweepSeconds, faults);

    if (o.stateFuzz > 0)
        fuzzStatesAndReport (o.stateFuzz, o.seed, faults);

    std::printf (faults.count == 0 ? "result: no faults\n" : "result: %d fault(s)\n", faults.count);
    return faults.count == 0 ? 0 : 1;
}
