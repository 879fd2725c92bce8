// Seeded random sequences of what hosts do to a plug-in, through the built
// bundle: preparation and release at any rate and size, blocks of any length
// up to twice the announced one with the odd hostile sample, bypass, parameter
// changes, state loads (valid, truncated, mutated), program selection, bus
// layouts asked for and refused, realtime and offline, reset, the editor
// opened and closed between blocks and, on screen, resized by the host to any
// size (the plug-in must answer with a size of its own rule). No block may touch the heap on the audio
// thread, and after every sequence the output must have stayed finite and the
// parameters and latency must be what the host last made them.
//
// The test runs a fixed set of seeds. ZUNK_HOST_FUZZ_SEED=N replays one seed;
// ZUNK_HOST_FUZZ_SEQUENCES=K runs K seeds from there (as long as you like);
// ZUNK_HOST_FUZZ_SECONDS=T starts no new seed after T seconds, and alone runs
// seeds until then (the slow sanitizer build bounds its run so).

#include "AllocationCounter.h"
#include "E2eSupport.h"
#include "zunkhost/EditorSnapshot.h"

#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <utility>

namespace
{

using zunk_e2e::loadBuiltPlugin;

// The plug-in snaps some parameters to a grid (the gains to 0.1 dB), which
// the host's own copy of a value it set learns only later: values compare to
// within half the coarsest step.
constexpr float kSnap = 0.5f / 127.0f;

struct FuzzFigures
{
    long sequences = 0, calls = 0, blocks = 0, nonFiniteSamples = 0, allocatingBlocks = 0, editorsOpened = 0,
         editorsResized = 0;
};

class Sequence
{
public:
    Sequence (zunkhost::HostSession& s, std::uint32_t seed, bool screen)
        : session (s), plugin (s.getPlugin()), rng (seed), onScreen (screen) {}

    void run (int steps, FuzzFigures& figures)
    {
        for (const auto* p : plugin.getParameters())
            expected.push_back (p->getValue());

        prepare();

        for (int step = 0; step < steps; ++step)
        {
            SCOPED_TRACE ("step " + std::to_string (step));
            ++figures.calls;
            const auto pick = below (100);

            if (pick < 50)
                processBlock (figures);
            else if (pick < 62)
                changeParameter();
            else if (pick < 70)
                loadState();
            else if (pick < 74)
                prepare();
            else if (pick < 77)
                askForLayouts();
            else if (pick < 82)
                setBypass (below (2) == 1);
            else if (pick < 85)
                selectProgram();
            else if (pick < 88)
                plugin.reset();
            else if (pick < 91)
                session.release();
            else if (pick < 93)
                plugin.setNonRealtime (below (2) == 1);
            else if (pick < 95)
                toggleEditor (figures);
            else if (pick < 96)
                resizeEditor (figures);
            else
                saveState();

            if (::testing::Test::HasFailure())
                return;
        }

        // However it ended, one more preparation and block: the plug-in must
        // still work, hold the parameters the host set and report a latency.
        prepare();
        processBlock (figures);

        const auto& parameters = plugin.getParameters();
        for (int i = 0; i < parameters.size(); ++i)
            EXPECT_NEAR (parameters[i]->getValue(), expected[(std::size_t) i], kSnap) << parameters[i]->getName (64);
        EXPECT_EQ (session.getLatencySamples(), latencyAtPrepare);
    }

private:
    std::uint32_t below (std::uint32_t n) { return rng() % n; }
    float unit() { return (float) (rng() >> 8) * (1.0f / 16777216.0f); }

    void prepare()
    {
        static constexpr double rates[] = { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
        static constexpr int sizes[] = { 1, 2, 17, 64, 256, 512, 1000, 1024, 4096 };
        const double rate = rates[below (8)];
        const int size = below (4) == 0 ? 1 + (int) below (4096) : sizes[below (9)];
        const auto mode = below (2) == 0 ? zunkhost::HostSession::Mode::offline : zunkhost::HostSession::Mode::realtime;

        ASSERT_TRUE (session.prepare (rate, size, mode).wasOk());
        hostWarm = false;
        latencyAtPrepare = session.getLatencySamples();
        EXPECT_GE (latencyAtPrepare, 0);
        buffer.setSize (2, 2 * size, false, false, true);
    }

    void processBlock (FuzzFigures& figures)
    {
        if (! session.isPrepared())
            return;

        const int announced = session.getBlockSize();
        const int n = (int) below ((std::uint32_t) (2 * announced + 1));
        buffer.setSize (2, n, false, false, true);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, unit() - 0.5f);

        if (n > 0 && below (20) == 0)
        {
            static constexpr float hostile[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                                 -std::numeric_limits<float>::infinity(), FLT_MAX, -FLT_MAX, 1.0e30f, 1.0e-40f };
            buffer.setSample ((int) below (2), (int) below ((std::uint32_t) n), hostile[below (7)]);
        }

        juce::MidiBuffer midi;
        long allocations = 0;
        {
            const zr::test::ScopedAllocationCount count;
            plugin.processBlock (buffer, midi);
            allocations = count.count();
        }
        ++figures.blocks;

        // JUCE's hosting side fills its lists of channel pointers on the first
        // block after a preparation; from then on nothing may allocate.
        const bool counted = std::exchange (hostWarm, true);

        if (counted && allocations != 0)
        {
            ++figures.allocatingBlocks;
            ADD_FAILURE() << "a block of " << n << " samples (announced " << announced << ") made " << allocations
                          << " heap allocations on the audio thread";
        }

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                if (! std::isfinite (buffer.getSample (ch, i)))
                    ++figures.nonFiniteSamples;
    }

    void changeParameter()
    {
        const auto& parameters = plugin.getParameters();
        const int i = (int) below ((std::uint32_t) parameters.size());
        // The wrapper's bypass is a switch; the others take any position.
        const float v = parameters[i] == plugin.getBypassParameter() ? (float) below (2) : unit();
        parameters[i]->setValueNotifyingHost (v);
        expected[(std::size_t) i] = parameters[i]->getValue();
    }

    void setBypass (bool on)
    {
        if (auto* bypass = plugin.getBypassParameter())
        {
            bypass->setValueNotifyingHost (on ? 1.0f : 0.0f);
            resetExpectedToPlugin();
        }
    }

    void saveState()
    {
        plugin.getStateInformation (saved);
        savedValues.clear();
        for (const auto* p : plugin.getParameters())
            savedValues.push_back (p->getValue());
    }

    void loadState()
    {
        if (saved.isEmpty())
            saveState();

        juce::MemoryBlock blob (saved);
        // Whole, cut short, or with a few bytes changed anywhere (the host's
        // XML, the wrapper's headers and lengths, the plug-in's own state).
        const auto kind = below (3);

        if (kind == 1)
            blob.setSize (below ((std::uint32_t) blob.getSize()));
        else if (kind == 2)
            for (int k = 0; k < 4; ++k)
                static_cast<char*> (blob.getData())[below ((std::uint32_t) blob.getSize())] = (char) rng();

        plugin.setStateInformation (blob.getData(), (int) blob.getSize());

        if (kind == 0)
        {
            const auto& parameters = plugin.getParameters();
            for (int i = 0; i < parameters.size(); ++i)
                if (parameters[i] != plugin.getBypassParameter())
                    EXPECT_NEAR (parameters[i]->getValue(), savedValues[(std::size_t) i], kSnap) << parameters[i]->getName (64);
        }

        // Whatever a broken blob did, every parameter must stay a position.
        for (const auto* p : plugin.getParameters())
        {
            EXPECT_TRUE (std::isfinite (p->getValue()));
            EXPECT_GE (p->getValue(), 0.0f);
            EXPECT_LE (p->getValue(), 1.0f);
        }
        resetExpectedToPlugin();
    }

    // Mono, 5.1 and a disabled bus: the plug-in is stereo in and out and must
    // refuse the first two, and run on as before whatever the host asked.
    void askForLayouts()
    {
        session.release();
        const juce::AudioChannelSet refused[] = { juce::AudioChannelSet::mono(), juce::AudioChannelSet::create5point1(),
                                                  juce::AudioChannelSet::disabled() };
        const auto& set = refused[below (3)];
        const bool refusedAnswer = ! session.supportsLayout (set, set);
        const bool refusedAnswerWithStereoIn = ! session.supportsLayout (juce::AudioChannelSet::stereo(), set);

        // VST3 lets a host switch a bus off whatever the plug-in says, so a
        // disabled bus may be granted; the next preparation must still work.
        if (! set.isDisabled())
        {
            EXPECT_TRUE (refusedAnswer) << set.getDescription();
            EXPECT_TRUE (refusedAnswerWithStereoIn) << set.getDescription();
        }
    }

    // The host's window for the plug-in, made and thrown away on the message
    // thread between blocks, as a user opens and closes it during playback.
    void toggleEditor (FuzzFigures& figures)
    {
        if (editor != nullptr)
        {
            editor.reset();
            return;
        }

        editor.reset (plugin.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        ++figures.editorsOpened;

        if (onScreen)
        {
            editor->addToDesktop (0);
            editor->setVisible (true);
        }
    }

    // The user drags the host's window to any size; the host asks the
    // plug-in, which answers with the width within 720..1920 and the height
    // at 12 : 5 of it.
    void resizeEditor (FuzzFigures& figures)
    {
        if (editor == nullptr || ! onScreen)
            return;

        editor->setSize (1 + (int) below (3000), 1 + (int) below (1500));
        ++figures.editorsResized;

        const int width = editor->getWidth();
        EXPECT_GE (width, 720);
        EXPECT_LE (width, 1920);
        EXPECT_EQ (editor->getHeight(), (width * 5 + 6) / 12) << "width " << width;
    }

    void selectProgram()
    {
        plugin.setCurrentProgram (0);
        resetExpectedToPlugin();
    }

    void resetExpectedToPlugin()
    {
        const auto& parameters = plugin.getParameters();
        for (int i = 0; i < parameters.size(); ++i)
            expected[(std::size_t) i] = parameters[i]->getValue();
    }

    zunkhost::HostSession& session;
    juce::AudioPluginInstance& plugin;
    std::mt19937 rng;
    bool onScreen = false;
    juce::AudioBuffer<float> buffer;
    std::vector<float> expected, savedValues;
    juce::MemoryBlock saved;
    int latencyAtPrepare = -1;
    bool hostWarm = false;
    // Last, so that it goes before anything it might refer to.
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

std::uint32_t fromEnvironment (const char* name, std::uint32_t fallback)
{
    const char* text = std::getenv (name);
    return text != nullptr && *text != 0 ? (std::uint32_t) std::strtoul (text, nullptr, 10) : fallback;
}

TEST (HostFuzzBundle, RandomHostCallSequencesLeaveThePluginSane)
{
    const auto first = fromEnvironment ("ZUNK_HOST_FUZZ_SEED", 1);
    // With a time limit alone, seeds run on until the time is up.
    const auto seconds = fromEnvironment ("ZUNK_HOST_FUZZ_SECONDS", 0);
    const auto count = fromEnvironment ("ZUNK_HOST_FUZZ_SEQUENCES", seconds > 0 ? 1000000u : 12u);
    FuzzFigures figures;

    // Windows go on a screen (a private one without DISPLAY), so that the
    // host's resizes reach the plug-in; without any, they stay off screen.
    // The server outlives JUCE's connections to it, which close only when
    // the program ends.
    static zunkhost::EditorDisplay display;
    const auto screen = display.open();
    if (screen.failed())
        std::printf ("host fuzz: editors stay off screen and are not resized: %s\n", screen.getErrorMessage().toRawUTF8());
    const auto start = std::chrono::steady_clock::now();

    for (std::uint32_t seed = first; seed < first + count; ++seed)
    {
        if (seconds > 0 && std::chrono::steady_clock::now() - start > std::chrono::seconds (seconds))
        {
            std::printf ("host fuzz: time is up after seeds %u to %u\n", (unsigned) first, (unsigned) seed - 1);
            break;
        }

        SCOPED_TRACE ("seed " + std::to_string (seed) + "; replay with ZUNK_HOST_FUZZ_SEED=" + std::to_string (seed)
                      + " ZUNK_HOST_FUZZ_SEQUENCES=1 --gtest_filter=HostFuzzBundle.*");
        auto session = loadBuiltPlugin();
        ASSERT_NE (session, nullptr);

        Sequence (*session, seed, screen.wasOk()).run (200, figures);
        ++figures.sequences;
        EXPECT_EQ (figures.nonFiniteSamples, 0);

        if (::testing::Test::HasFailure())
        {
            std::printf ("host fuzz: failing seed %u\n", (unsigned) seed);
            break;
        }
    }

    std::printf ("host fuzz: %ld sequences, %ld calls, %ld blocks, %ld editors opened, %ld resized, %ld non-finite "
                 "samples, %ld blocks that allocated\n",
                 figures.sequences, figures.calls, figures.blocks, figures.editorsOpened, figures.editorsResized,
                 figures.nonFiniteSamples, figures.allocatingBlocks);
}

} // namespace
