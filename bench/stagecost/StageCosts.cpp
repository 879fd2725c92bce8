// Where a block's time goes: the cost of every stage of the chain and of the
// per-block work around it, at the three settings that matter, and the
// latency of the dependent float operations the chain's recursions are made
// of (the floor the arithmetic allows).
//
// The stages are private to the graph, so this program builds a mirror of
// the chain: one instance of every stage class, handed the settings the
// mapping gives for the processor's macros, prepared as the graph prepares
// its own, and run in the graph's order with the graph's gates. Before timing
// it checks that the mirror's output (with the dry path and the gains around
// it) equals the processor's bit for bit over two seconds of noise, so every
// stage sees exactly the signal it sees in the plug-in. Each stage is
// timed where it runs, block by block, with the caches as the stages before
// it leave them; the whole processor's processBlock is timed in rounds of
// its own (alternating with the mirror's rounds), so the sum of the parts
// and what is left over show. Nothing here touches the plug-in's audio path.
//
// Usage: zunk_stage_costs [--runs N] [--rounds N] [--describe] [--no-floor] [--no-stages]
//   --describe   also prints, per setting, what runs in each stage (filter
//                counts, envelopes, modes): the recursions of the floor
//   --runs N     fresh measurements of every setting, taken in turn (default
//                5); each row shows the median over them
//   --rounds N   rounds of two seconds of noise per run (default 15); a run's
//                figure for a row is the median over its rounds

#include "NoiseBlock.h"
#include "ScratchTraceFolder.h"
#include "PluginProcessor.h"
#include "debug/ParityTrace.h"
#include "dsp/DryPath.h"
#include "dsp/SignalGuards.h"
#include "dsp/ZRZunkRackGraph.h"
#include "mapping/MacroMapping.h"
#include "mapping/MacroSpecs.h"
#include "shared/dsp/Decibels.h"
#include "shared/env/EnvVars.h"
#include "shared/env/TuningReader.h"
#include "shared/simd/VectorOps.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using zr::dsp::ZRZunkRackGraph;

const ScratchTraceFolder scratchTraceFolder ("zunk-stage-costs-");

// A sink that drops every line: the mapping pass without the trace's work.
struct NullSink final : zr::debug::TraceSink
{
    bool macrosChanged (const float*, std::size_t) noexcept override { return false; }
    void writeLine (const char*, const char*, const char*, const zr::debug::TraceText&) noexcept override {}
};

NullSink nullSink;

double median (std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    const auto n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

inline std::int64_t nowNs() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now().time_since_epoch()).count();
}

// What one reading of the clock pair costs, subtracted from every timed region.
double clockOverheadNs()
{
    std::vector<double> runs;
    for (int r = 0; r < 9; ++r)
    {
        constexpr int n = 20000;
        std::int64_t total = 0;
        for (int i = 0; i < n; ++i)
        {
            const auto t0 = nowNs();
            const auto t1 = nowNs();
            total += t1 - t0;
        }
        runs.push_back ((double) total / n);
    }
    return median (runs);
}

//==============================================================================
// The chain's steps in the graph's order (ZRZunkRackGraph::forEachStep), each
// with its stage, the part of the mapping's settings it takes and its gate.
struct MirrorChain
{
    using Kind = zr::dsp::MultibandDynamicsStage::Kind;
    zr::dsp::MultibandDynamicsStage dynamics0 { Kind::Ott };
    zr::dsp::HybridReverbStage reverb;
    zr::dsp::MultibandDynamicsStage dynamics1 { Kind::OttPass2 };
    zr::dsp::WideNestedChainStubStage wideNestedChain;
    zr::dsp::MultibandDynamicsStage dynamics2 { Kind::Mbc }, dynamics3 { Kind::Mbc }, dynamics4 { Kind::Mbc };
    zr::dsp::ZunkColourStage zunkColour;
    std::unique_ptr<zr::dsp::VorazFeedbackShifterStage> shifter = std::make_unique<zr::dsp::VorazFeedbackShifterStage>();
    zr::dsp::Eq8Stage eqA;
    zr::dsp::OverdriveStage overdrive;
    zr::dsp::Eq8Stage eqB;
    zr::dsp::SaturatorStage saturator;
    zr::dsp::UtilityStage utility;
    zr::dsp::ParallelClipperStage parallelClipper;
    zr::dsp::LimiterStage limiter;
    zr::dsp::DisperserStage disperser;

    static constexpr int numSteps = 17;

    // visit (index, name, stage, settings, gate): gate (n) says whether the
    // step runs over a block of n samples.
    template <typename Visit>
    void forEachStep (const zr::mapping::RackSettings& s, Visit&& visit)
    {
        const auto always = [] (int) { return true; };
        visit (0, "dynamics0 (OTT)", dynamics0, s.ott, always);
        visit (1, "reverb", reverb, s.reverb, [this] (int n) { return reverb.engaged (n); });
        visit (2, "dynamics1 (OTT pass 2)", dynamics1, s.ottPass2, always);
        visit (3, "wideNestedChain", wideNestedChain, s.width, always);
        visit (4, "dynamics2 (MBC)", dynamics2, s.mbc, always);
        visit (5, "dynamics3 (MBC)", dynamics3, s.mbc, always);
        visit (6, "dynamics4 (MBC)", dynamics4, s.mbc, always);
        visit (7, "zunkColour", zunkColour, s.zunkChain, [this] (int) { return zunkColour.engaged(); });
        visit (8, "shifter", *shifter, s.shifter, [this] (int) { return shifter->engaged(); });
        visit (9, "eqA", eqA, s.eqA, [this] (int) { return eqA.settings().engaged; });
        visit (10, "overdrive", overdrive, s.overdrive, [this] (int) { return overdrive.settings().engaged; });
        visit (11, "eqB", eqB, s.eqB, [this] (int) { return eqB.settings().engaged; });
        visit (12, "saturator", saturator, s.saturator, always);
        visit (13, "utility", utility, s.utility, always);
        visit (14, "parallelClipper", parallelClipper, s.parallelClipper, [this] (int) { return parallelClipper.engaged(); });
        visit (15, "limiter", limiter, s.limiter, [] (int n) { return n > 0; });
        visit (16, "disperser", disperser, s.disperser, [this] (int n) { return disperser.isPrepared() && n > 0; });
    }

    // The settings each stage went through in the processor, in order: the
    // graph's construction maps all-zero macros, the processor's own
    // construction maps the defaults, the graph's preparation maps them again
    // and then prepares every stage, and the processor's preparation and
    // first block map the macros it runs with. The reverb's ramps start from
    // where the settings before them left off, so the order matters.
    void prepare (const juce::dsp::ProcessSpec& spec, const zr::settings::Tuning& tuning, const zr::mapping::RackSettings& s)
    {
        zr::mapping::MacroState defaults;
        for (std::size_t i = 0; i < zr::mapping::kNumMacros; ++i)
            defaults[i] = zr::mapping::macroSpecs[i].defaultValue;

        const auto applyAll = [this] (const zr::mapping::RackSettings& r) {
            forEachStep (r, [] (int, const char*, auto& stage, const auto& settings, auto&&) { stage.apply (settings); });
        };
        applyAll (zr::mapping::mapMacros (zr::mapping::MacroState {}, tuning));
        applyAll (zr::mapping::mapMacros (defaults, tuning));
        applyAll (zr::mapping::mapMacros (defaults, tuning));
        forEachStep (s, [&] (int, const char*, auto& stage, const auto&, auto&&) { stage.prepare (spec); });
        applyAll (s);
        applyAll (s);
    }

    // The two stages a repeated mapping pass hands their own settings again
    // every block (ZRZunkRackGraph::mapPass).
    void repeatPass()
    {
        disperser.reapply();
        overdrive.reapply();
    }
};

struct Setting
{
    const char* name;
    int blockSize;
    std::vector<std::pair<const char*, float>> macros;
};

// Rows of the table after the stages: the per-block work around the chain,
// in the order processPiece does it.
enum Around
{
    environmentRow,
    traceRow,
    smoothingRow,
    mappingRow,
    gainsRow,
    guardsRow,
    dryPathRow,
    numAround
};

const char* const aroundNames[numAround] = { "environment snapshot",  "parity trace (heartbeat, lines)",
                                             "macro smoothing",       "mapping pass (repeat)",
                                             "input/output gains",    "input guard, output check",
                                             "dry path (capture, mix)" };

float gainFactor (const std::atomic<float>* db) noexcept
{
    if (db == nullptr)
        return 1.0f;
    const float value = db->load (std::memory_order_relaxed);
    return std::isfinite (value) ? shared::dsp::decibelsToGain (value) : 1.0f;
}

// The settings that decide which recursions a sample goes through (filter
// counts, envelopes, modes), for working out the chain's latency floor.
void describe (const char* name, int blockSize, MirrorChain& m, const zr::mapping::RackSettings& s)
{
    std::printf ("\n-- %s, %d-sample blocks: what runs --\n", name, blockSize);
    const zr::dsp::MultibandDynamicsStage* dyn[] = { &m.dynamics0, &m.dynamics1, &m.dynamics2, &m.dynamics3, &m.dynamics4 };
    for (int i = 0; i < 5; ++i)
    {
        const auto& d = dyn[i]->design();
        const auto& t = dyn[i]->settings().tuning;
        std::printf ("dynamics%d: active %d, crossover all-passes %d, upward %d (%.2f dB), model delay %d\n", i,
                     (int) d.modelActive, 2 * std::clamp (t.mbdPhaseOrder, 0, 4),
                     (int) (d.upwardEnabled && d.upwardAmountDb > 0.0f), d.upwardAmountDb, dyn[i]->modelDelay());
    }
    std::printf ("reverb: wet %.3f (engaged %d)\n", m.reverb.settings().wetLevel, (int) m.reverb.engaged (64));
    std::printf ("wideNestedChain: engaged %d\n", (int) m.wideNestedChain.settings().engaged);
    std::printf ("zunkColour: amount %.3f, half %.3f\n", s.zunkChain.amount, s.zunkChain.halfAmount);
    std::printf ("shifter: engaged %d, shift %.1f Hz, split %d\n", (int) m.shifter->engaged(), s.shifter.shiftHz, (int) s.shifter.splitOn);
    const auto bands = [] (const zr::settings::EqSettings& e) {
        int n = 0;
        for (const auto& b : e.bands)
            n += b.active ? 1 : 0;
        return n;
    };
    std::printf ("eqA: engaged %d, active bands %d (+3 shelves)\n", (int) s.eqA.engaged, bands (s.eqA));
    std::printf ("eqB: engaged %d, active bands %d (+3 shelves)\n", (int) s.eqB.engaged, bands (s.eqB));
    const auto& od = m.overdrive.design();
    const auto& os = m.overdrive.settings();
    std::printf ("overdrive: engaged %d, wet %.3f, pre shelf %d, wet HP %d, wet LP %d, wet shelf %d, post shelf %d, wet all-pass %d, "
                 "delay %d, pre/wet/post emphasis %d/%d/%d, crest tilt %d\n",
                 (int) os.engaged, os.wet, (int) od.preShelfOn, (int) od.wetHighpassOn, (int) od.wetLowpassOn, (int) od.wetShelfOn,
                 (int) od.postShelfOn, (int) (std::abs (os.wetAllpass) > 1.0e-4f), os.wetDelaySamples,
                 (int) (std::abs (os.preHighpassDb) > 1.0e-4f), (int) (std::abs (os.wetHighpassDb) > 1.0e-4f),
                 (int) (std::abs (os.postHighpassDb) > 1.0e-4f),
                 (int) (od.postShelfOn && os.zunkSmooth > 1.0e-4f && os.crestTiltOn));
    std::printf ("saturator: cubic %.3f, asym %.3f, dry/wet %.3f\n", s.saturator.cubicCoef, s.saturator.asymMix, s.saturator.dryWet);
    std::printf ("utility: width on %d (%.3f), low shelf %.2f dB\n", (int) s.utility.widthOn, s.utility.width, s.utility.lowShelfDb);
    std::printf ("parallelClipper: wet %.3f\n", s.parallelClipper.wet);
    std::printf ("limiter: input %.2f dB, threshold %.2f dB, knee %.2f dB, min gain %.3f, output delay %d\n", s.limiter.inputDb,
                 s.limiter.thresholdDb, s.limiter.kneeDb, s.limiter.minGain, s.limiter.outputDelaySamples);
    const auto& dd = m.disperser.design();
    std::printf ("disperser: depth %.3f, low roll %d, second-order sections %d, all-pass chain stages %d, post EQ %d\n",
                 s.disperser.depth, (int) s.disperser.lowRoll, dd.khStages, dd.phaserStages, (int) m.disperser.postEqSwitchOn());
}

// One run's figures for one setting: each row's median over the rounds.
struct RunResult
{
    bool identical = false;
    std::array<const char*, MirrorChain::numSteps> names {};
    std::array<bool, MirrorChain::numSteps> ran {};
    std::array<double, MirrorChain::numSteps> stages {};
    std::array<double, numAround> around {};
    double whole = 0.0;
};

RunResult measureSetting (const Setting& setting, int rounds, double overhead, bool describeIt)
{
    constexpr double rate = 48000.0;
    const int bs = setting.blockSize;
    constexpr int noiseSamples = 96000; // two seconds, cycled
    const int blocks = noiseSamples / bs;
    const auto noise = zr::test::noiseBuffer (2, blocks * bs, 1, 0.25f);

    ZRZunkRackAudioProcessor processor;
    for (const auto& [id, plain] : setting.macros)
    {
        auto* param = processor.getParameters().getParameter (id);
        if (param == nullptr)
        {
            std::fprintf (stderr, "no parameter %s\n", id);
            std::exit (2);
        }
        param->setValueNotifyingHost (param->convertTo0to1 (plain));
    }
    processor.prepareToPlay (rate, bs);

    const juce::dsp::ProcessSpec spec { rate, (juce::uint32) bs, 2 };
    const auto macros = processor.getMacroState();
    const auto tuning = zr::env::readTuning();
    const auto settings = zr::mapping::mapMacros (macros, tuning);

    MirrorChain mirror;
    mirror.prepare (spec, tuning, settings);
    if (describeIt)
        describe (setting.name, bs, mirror, settings);

    // Graphs of their own for the mapping pass, with and without the trace.
    ZRZunkRackGraph mappingOnly (tuning), traced (tuning);
    mappingOnly.setTraceSink (nullSink);
    for (auto* g : { &mappingOnly, &traced })
    {
        g->prepare (spec, tuning);
        g->applyMacros (macros, tuning, std::nullopt);
    }

    zr::dsp::DryPath dryPath;
    dryPath.prepare (2, bs, processor.getLatencySamples());
    const float dryW = zr::dsp::dryWeight (settings.rawDry);

    // The processor's macro smoothing, on smoothers of our own reading the
    // processor's parameters.
    std::array<zr::MacroSmoother, zr::mapping::kNumMacros> smoothers;
    std::array<MacroParameter*, zr::mapping::kNumMacros> params {};
    zr::mapping::MacroState smoothed = macros;
    for (std::size_t i = 0; i < zr::mapping::kNumMacros; ++i)
    {
        const auto& spec_i = zr::mapping::macroSpecs[i];
        if (spec_i.exposed)
            params[i] = dynamic_cast<MacroParameter*> (processor.getParameters().getParameter (spec_i.id));
        smoothers[i].setRampLength ((int) std::floor (rate * 0.03));
        smoothers[i].snapTo (macros[i]);
    }
    auto* inputGainDb = processor.getParameters().getRawParameterValue ("input_gain_db");
    auto* outputGainDb = processor.getParameters().getRawParameterValue ("output_gain_db");

    zr::env::BlockSnapshot environment;
    juce::AudioBuffer<float> block (2, bs), check (2, bs);
    juce::MidiBuffer midi;
    const auto load = [&] (juce::AudioBuffer<float>& b, int index) {
        for (int ch = 0; ch < 2; ++ch)
            b.copyFrom (ch, 0, noise, ch, index * bs, bs);
    };

    std::array<bool, MirrorChain::numSteps> ran {};
    std::array<const char*, MirrorChain::numSteps> names {};
    std::array<double, MirrorChain::numSteps> stageTotals {};
    std::array<double, numAround> aroundTotals {};

    const auto region = [overhead] (std::int64_t t0, std::int64_t t1) { return std::max (0.0, (double) (t1 - t0) - overhead); };

    // One block through the mirror, in processPiece's order, each part timed
    // into the totals.
    const auto mirrorBlock = [&] (juce::AudioBuffer<float>& buffer) {
        auto t0 = nowNs();
        {
            const zr::env::ScopedBlockSnapshot snap (environment);
            auto t1 = nowNs();
            aroundTotals[environmentRow] += region (t0, t1);

            t0 = nowNs();
            zr::debug::ParityTrace::instance().audioHeartbeat();
            t1 = nowNs();
            aroundTotals[traceRow] += region (t0, t1);

            t0 = nowNs();
            const float gIn = gainFactor (inputGainDb);
            const float gOut = gainFactor (outputGainDb);
            t1 = nowNs();
            aroundTotals[gainsRow] += region (t0, t1);

            t0 = nowNs();
            for (std::size_t i = 0; i < zr::mapping::kNumMacros; ++i)
            {
                if (! zr::mapping::macroSpecs[i].exposed)
                {
                    smoothed[i] = zr::mapping::macroSpecs[i].defaultValue;
                    continue;
                }
                const float v = params[i] != nullptr ? params[i]->getModulatedValue() : zr::mapping::macroSpecs[i].defaultValue;
                smoothers[i].setTargetValue (std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : zr::mapping::macroSpecs[i].defaultValue);
                smoothed[i] = smoothers[i].advance (bs);
            }
            t1 = nowNs();
            aroundTotals[smoothingRow] += region (t0, t1);

            // The mapping pass without the trace, then with it: the
            // difference is the trace's part.
            t0 = nowNs();
            mappingOnly.applyMacros (smoothed, tuning, zr::env::snapshotFingerprint());
            t1 = nowNs();
            const double mapping = region (t0, t1);
            aroundTotals[mappingRow] += mapping;
            t0 = nowNs();
            traced.applyMacros (smoothed, tuning, zr::env::snapshotFingerprint());
            t1 = nowNs();
            aroundTotals[traceRow] += std::max (0.0, region (t0, t1) - mapping);

            // The mirror's stages take the same repeat (the two stages that
            // start again from their settings every block) for their states;
            // its cost is already in the pass above.
            mirror.repeatPass();

            t0 = nowNs();
            if (gIn != 1.0f)
                for (int ch = 0; ch < 2; ++ch)
                    shared::simd::bufferScale (buffer.getWritePointer (ch), gIn, (std::size_t) bs);
            t1 = nowNs();
            aroundTotals[gainsRow] += region (t0, t1);

            t0 = nowNs();
            zr::dsp::guardInput (buffer);
            t1 = nowNs();
            aroundTotals[guardsRow] += region (t0, t1);

            t0 = nowNs();
            dryPath.capture (buffer, dryW);
            t1 = nowNs();
            aroundTotals[dryPathRow] += region (t0, t1);

            mirror.forEachStep (settings, [&] (int index, const char* name, auto& stage, const auto&, auto&& gate) {
                names[(std::size_t) index] = name;
                const auto s0 = nowNs();
                const bool on = gate (bs);
                if (on)
                    stage.process (buffer);
                const auto s1 = nowNs();
                ran[(std::size_t) index] = on;
                stageTotals[(std::size_t) index] += region (s0, s1);
            });

            t0 = nowNs();
            if (dryW > 0.0f)
                dryPath.mix (buffer, dryW);
            t1 = nowNs();
            aroundTotals[dryPathRow] += region (t0, t1);

            t0 = nowNs();
            if (gOut != 1.0f)
                for (int ch = 0; ch < 2; ++ch)
                    shared::simd::bufferScale (buffer.getWritePointer (ch), gOut, (std::size_t) bs);
            t1 = nowNs();
            aroundTotals[gainsRow] += region (t0, t1);

            t0 = nowNs();
            const bool bad = zr::dsp::hasNonFinite (buffer);
            t1 = nowNs();
            aroundTotals[guardsRow] += region (t0, t1);
            if (bad)
                std::fprintf (stderr, "non-finite block in the mirror\n");

            t0 = nowNs();
        }
        const auto t1 = nowNs();
        aroundTotals[environmentRow] += region (t0, t1); // the snapshot's release
    };

    // The mirror against the processor, bit for bit, over the whole noise
    // (the processor's output, dry mix and gains included).
    bool identical = true;
    for (int b = 0; b < blocks; ++b)
    {
        juce::ScopedNoDenormals noDenormals;
        load (check, b);
        processor.processBlock (check, midi);
        load (block, b);
        mirrorBlock (block);
        for (int ch = 0; ch < 2; ++ch)
            identical = identical
                        && std::memcmp (block.getReadPointer (ch), check.getReadPointer (ch), sizeof (float) * (std::size_t) bs) == 0;
    }

    std::array<std::vector<double>, MirrorChain::numSteps> stageRounds;
    std::array<std::vector<double>, numAround> aroundRounds;
    std::vector<double> wholeRounds;

    const int warmup = 1;
    for (int r = 0; r < rounds + warmup; ++r)
    {
        juce::ScopedNoDenormals noDenormals;

        // The whole processor.
        double whole = 0.0;
        for (int b = 0; b < blocks; ++b)
        {
            load (block, b);
            const auto t0 = nowNs();
            processor.processBlock (block, midi);
            const auto t1 = nowNs();
            whole += region (t0, t1);
        }

        // The mirror, step by step, with the work around the chain.
        stageTotals = {};
        aroundTotals = {};
        for (int b = 0; b < blocks; ++b)
        {
            load (block, b);
            mirrorBlock (block);
        }

        if (r < warmup)
            continue;
        wholeRounds.push_back (whole / blocks);
        for (int i = 0; i < MirrorChain::numSteps; ++i)
            stageRounds[(std::size_t) i].push_back (stageTotals[(std::size_t) i] / blocks);
        for (int i = 0; i < numAround; ++i)
            aroundRounds[(std::size_t) i].push_back (aroundTotals[(std::size_t) i] / blocks);
    }

    RunResult result;
    result.identical = identical;
    result.names = names;
    result.ran = ran;
    result.whole = median (wholeRounds);
    for (int i = 0; i < MirrorChain::numSteps; ++i)
        result.stages[(std::size_t) i] = median (stageRounds[(std::size_t) i]);
    for (int i = 0; i < numAround; ++i)
        result.around[(std::size_t) i] = median (aroundRounds[(std::size_t) i]);
    return result;
}

// The table of one setting: every row the median over the runs.
void printSetting (const Setting& setting, const std::vector<RunResult>& runs, int rounds)
{
    const int bs = setting.blockSize;
    const auto across = [&] (auto pick) {
        std::vector<double> v;
        for (const auto& r : runs)
            v.push_back (pick (r));
        return median (v);
    };
    bool identical = true;
    for (const auto& r : runs)
        identical = identical && r.identical;

    const double whole = across ([] (const RunResult& r) { return r.whole; });
    std::printf ("\n== %s, %d-sample blocks (48 kHz stereo noise; median of %zu runs, each the median of %d rounds of 2 s) ==\n",
                 setting.name, bs, runs.size(), rounds);
    std::printf ("   the mirror's output equals the processor's bit for bit: %s\n",
                 identical ? "yes" : "NO (the figures below are not the plug-in's)");
    std::printf ("%-34s %12s %11s %8s\n", "step", "ns/block", "ns/sample", "% whole");
    const auto row = [&] (const char* name, double ns, const char* note) {
        std::printf ("%-34s %12.0f %11.2f %7.1f%%%s\n", name, ns, ns / bs, 100.0 * ns / whole, note);
    };

    double stagesSum = 0.0, aroundSum = 0.0;
    for (std::size_t i = 0; i < (std::size_t) MirrorChain::numSteps; ++i)
    {
        const double ns = across ([i] (const RunResult& r) { return r.stages[i]; });
        stagesSum += ns;
        row (runs.front().names[i], ns, runs.front().ran[i] ? "" : "  (gated off)");
    }
    row ("-- all stages", stagesSum, "");
    for (std::size_t i = 0; i < (std::size_t) numAround; ++i)
    {
        const double ns = across ([i] (const RunResult& r) { return r.around[i]; });
        aroundSum += ns;
        row (aroundNames[i], ns, "");
    }
    row ("-- around the chain, itemised", aroundSum, "");
    row ("processBlock (whole)", whole, "");
    row ("whole - all stages", whole - stagesSum, "");
    row ("whole - stages - itemised", whole - stagesSum - aroundSum, "");
}

//==============================================================================
// The floor: latency of dependent operations. Each loop runs one long chain
// in which every operation waits for the one before; the compiler barrier
// keeps each value in a register and stops any folding (no fast-math here,
// so nothing is reassociated anyway).
#define ZR_KEEP(v) asm volatile ("" : "+x"(v))

volatile float vOne = 1.0f, vZero = 0.0f, vCoeff = -0.5f;
volatile double vOneD = 1.0, vZeroD = 0.0;

template <typename Body>
double perStep (long steps, Body&& body)
{
    std::vector<double> runs;
    for (int r = 0; r < 7; ++r)
    {
        const auto t0 = nowNs();
        body (steps);
        const auto t1 = nowNs();
        runs.push_back ((double) (t1 - t0) / (double) steps);
    }
    return median (runs);
}

float sink;

void measureFloor()
{
    constexpr long n = 1L << 22;

    // A chain of integer adds: one cycle each on every x86-64 core, the
    // clock the other figures are counted in.
    const double cycle = perStep (n * 8, [] (long steps) {
        long x = 0;
        for (long i = 0; i < steps; i += 8)
        {
            asm volatile ("add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
                          "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0"
                          : "+r"(x));
        }
        sink = (float) x;
    });

    std::vector<float> input (4096);
    {
        juce::Random rng (7);
        for (auto& v : input)
            v = 0.25f * (rng.nextFloat() * 2.0f - 1.0f);
    }
    const float* in = input.data();
    constexpr long mask = 4095;

    struct Result
    {
        const char* name;
        const char* ops;
        double ns;
    };
    std::vector<Result> results;

    results.push_back ({ "float add", "x = x + c", perStep (n, [] (long steps) {
                            float x = 1.0f;
                            const float c = vZero;
                            for (long i = 0; i < steps; ++i) { x = x + c; ZR_KEEP (x); }
                            sink = x;
                        }) });
    results.push_back ({ "float mul", "x = x * c", perStep (n, [] (long steps) {
                            float x = 1.0f;
                            const float c = vOne;
                            for (long i = 0; i < steps; ++i) { x = x * c; ZR_KEEP (x); }
                            sink = x;
                        }) });
    results.push_back ({ "float div", "x = x / c", perStep (n, [] (long steps) {
                            float x = 1.0f;
                            const float c = vOne;
                            for (long i = 0; i < steps; ++i) { x = x / c; ZR_KEEP (x); }
                            sink = x;
                        }) });
    results.push_back ({ "float -> double -> float", "x = (float) (double) x", perStep (n, [] (long steps) {
                            float x = vOne;
                            for (long i = 0; i < steps; ++i)
                            {
                                double d = x;
                                ZR_KEEP (d);
                                x = (float) d;
                                ZR_KEEP (x);
                            }
                            sink = x;
                        }) });
    results.push_back ({ "double mul + add", "d = d * c + e (two roundings)", perStep (n, [] (long steps) {
                            double d = 1.0;
                            const double c = vOneD, e = vZeroD;
                            for (long i = 0; i < steps; ++i) { d = d * c; ZR_KEEP (d); d = d + e; ZR_KEEP (d); }
                            sink = (float) d;
                        }) });
    // The all-pass section as the cascades run it: y = c*x + x1 - c*y1;
    // the recursion is y1 -> mul -> sub.
    results.push_back ({ "first-order all-pass step", "y = c*x + x1 - c*y1", perStep (n, [in] (long steps) {
                            const float c = vCoeff;
                            float x1 = 0.0f, y1 = 0.0f;
                            for (long i = 0; i < steps; ++i)
                            {
                                const float x = in[i & mask];
                                float y = c * x + x1 - c * y1;
                                ZR_KEEP (y);
                                x1 = x;
                                y1 = y;
                            }
                            sink = y1;
                        }) });
    // biquadMono's step (transposed direct form II); the recursion is
    // lv1 -> add -> mul a1 -> sub -> add.
    results.push_back ({ "TDF-II biquad step", "out = in*b0 + lv1; lv1 = in*b1 - out*a1 + lv2; lv2 = in*b2 - out*a2",
                         perStep (n, [in] (long steps) {
                             const float b0 = 0.2f * vOne, b1 = 0.4f * vOne, b2 = 0.2f * vOne, a1 = -0.6f * vOne,
                                         a2 = 0.2f * vOne;
                             float lv1 = 0.0f, lv2 = 0.0f, out = 0.0f;
                             for (long i = 0; i < steps; ++i)
                             {
                                 const float input = in[i & mask];
                                 out = (input * b0) + lv1;
                                 ZR_KEEP (out);
                                 lv1 = (input * b1) - (out * a1) + lv2;
                                 lv2 = (input * b2) - (out * a2);
                             }
                             sink = out;
                         }) });
    // The upward compressor's envelope follower (processUpward's follow):
    // |x|, attack or release by comparison, one double step, back to float.
    results.push_back ({ "upward envelope follower step", "k = a > e ? aA : aR; e = (float) (a + k * (double) (e - a))",
                         perStep (n, [in] (long steps) {
                             const double aA = 0.9 * vOneD, aR = 0.99 * vOneD;
                             float e = 0.0f;
                             for (long i = 0; i < steps; ++i)
                             {
                                 const float a = std::abs (in[i & mask]);
                                 const double k = a > e ? aA : aR;
                                 e = (float) ((double) a + k * (double) (e - a));
                                 ZR_KEEP (e);
                             }
                             sink = e;
                         }) });

    std::printf ("\n== Latency of dependent operations (median of 7 runs of %ld steps) ==\n", n);
    std::printf ("   one cycle (a chain of integer adds) = %.3f ns, i.e. %.2f GHz\n", cycle, 1.0 / cycle);
    std::printf ("%-32s %9s %8s   %s\n", "operation", "ns/step", "cycles", "the step");
    for (const auto& r : results)
        std::printf ("%-32s %9.3f %8.1f   %s\n", r.name, r.ns, r.ns / cycle, r.ops);
}
} // namespace

int main (int argc, char** argv)
{
    int rounds = 15, runs = 5, onlyBlockSize = 0;
    bool floor = true, stages = true, describeAll = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc)
            rounds = std::max (1, std::atoi (argv[++i]));
        else if (a == "--runs" && i + 1 < argc)
            runs = std::max (1, std::atoi (argv[++i]));
        else if (a == "--block-size" && i + 1 < argc)
            onlyBlockSize = std::clamp (std::atoi (argv[++i]), 1, 8192);
        else if (a == "--no-floor")
            floor = false;
        else if (a == "--describe")
            describeAll = true;
        else if (a == "--no-stages")
            stages = false;
        else
        {
            std::fprintf (stderr, "usage: %s [--runs N] [--rounds N] [--block-size N] [--describe] [--no-floor] [--no-stages]\n", argv[0]);
            return 2;
        }
    }

    const juce::ScopedJuceInitialiser_GUI juce;

    if (stages)
    {
        const double overhead = clockOverheadNs();
        std::printf ("clock pair overhead %.1f ns, subtracted from every timed region\n", overhead);

        const std::vector<std::pair<const char*, float>> heaviest {
            { "zunk", 1.0f }, { "dry", 1.0f }, { "wide", 1.0f }, { "buzz", 1.0f }, { "dispers", 1.0f },
            { "dispers_freq", 0.05f }, { "shift", 1.0f }, { "shift_x_freq", 1.0f }
        };
        // --block-size N: the default macros at that block size alone (two
        // sizes side by side tell a stage's per-block cost from its per-sample one).
        std::vector<Setting> settings { { "default macros", 512, {} }, { "default macros", 64, {} }, { "heaviest", 512, heaviest } };
        if (onlyBlockSize > 0)
            settings = { { "default macros", onlyBlockSize, {} } };
        std::vector<std::vector<RunResult>> results (settings.size());
        for (int run = 0; run < runs; ++run)
            for (std::size_t i = 0; i < settings.size(); ++i)
                results[i].push_back (measureSetting (settings[i], rounds, overhead, describeAll && run == 0));
        for (std::size_t i = 0; i < settings.size(); ++i)
            printSetting (settings[i], results[i], rounds);
    }

    if (floor)
        measureFloor();

    return 0;
}
