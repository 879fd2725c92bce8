// What every stage of the rack promises the graph, checked the same way for
// each: a reset stage sounds like a fresh one, silence after a burst dies
// away without a NaN, the latency the host was told never moves while blocks
// run, settings that are not numbers or absurdly large never reach the output
// as anything but finite samples, and the values the mapping gives reach the
// stage untouched by what keeps those out.

#include "dsp/ZRZunkRackStages.h"
#include "mapping/MacroMapping.h"
#include "shared/dsp/MonoFreeverb.h"

#include "NoiseBlock.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
using namespace zr;
using mapping::MacroState;
using mapping::RackSettings;

constexpr double kRate = 48000.0;
constexpr int kMaxBlock = 256;
constexpr int kChannels = 2;
const juce::dsp::ProcessSpec kSpec { kRate, (juce::uint32) kMaxBlock, (juce::uint32) kChannels };

// A few places on the macros, from the plug-in's defaults to every macro at
// the top, so each stage sees the voicings it meets in use (engaged and not,
// the disperser's low-roll mode and its full depth, the split shifter).
struct Position
{
    const char* name;
    MacroState macros;
};

std::vector<Position> positions()
{
    MacroState defaults;
    for (std::size_t i = 0; i < mapping::kNumMacros; ++i)
        defaults[i] = mapping::macroSpecs[i].defaultValue;

    MacroState top;
    top.values.fill (1.0f);

    MacroState low;
    low.values.fill (0.1f);

    // Everything that switches a stage in, with the disperser in low-roll mode.
    MacroState busy = defaults;
    busy[mapping::kZunk] = 1.0f;
    busy[mapping::kWide] = 0.8f;
    busy[mapping::kBuzz] = 1.0f;
    busy[mapping::kDispers] = 0.7f;
    busy[mapping::kDispersFreq] = 0.0f;
    busy[mapping::kShift] = 0.9f;
    busy[mapping::kShiftXFreq] = 1.0f;

    return { { "defaults", defaults }, { "top", top }, { "low", low }, { "busy", busy } };
}

RackSettings mapAt (const MacroState& m) { return mapping::mapMacros (m, settings::Tuning {}); }

// A named field of a settings value, so that a hostile value can be put in
// each one alone and a failure names it.
struct FloatField
{
    const char* name;
    float* value;
};
struct IntField
{
    const char* name;
    int* value;
};
#define ZR_FIELD(s, f) { #f, &(s).f }

//==============================================================================
// One traits struct per stage: how to build it, which part of a mapping pass
// it takes, the fields a hostile value goes into, and how its reset compares
// with a fresh stage.
//
// glideSeconds: how long the stage's parameter ramps take to reach a new
// setting. A stage reset within that time after a change would still be on
// its way, so the reset test gives the change exactly that long under noise
// first: the reset stage can only match a fresh one if the glide has ended
// by then.
// ringSeconds: how long silence after a burst takes to fall to near zero.
template <typename StageType, typename SettingsType>
struct TraitsBase
{
    using Stage = StageType;
    using Settings = SettingsType;
    static std::unique_ptr<Stage> construct() { return std::make_unique<Stage>(); }
    static constexpr double glideSeconds = 0.0;
    static double ringSeconds (const Settings&) { return 1.0; }
    static std::vector<IntField> intFields (Settings&) { return {}; }
    // Turns off what the stage measures from the audio and keeps through a
    // reset on purpose; false when it keeps nothing of the kind.
    static bool withoutKeptMeasure (Settings&) { return false; }
};

template <settings::DynamicsKind kind>
struct DynamicsTraits : TraitsBase<dsp::MultibandDynamicsStage, settings::DynamicsSettings>
{
    // Filters, compressor, envelopes, all-passes and the model delay all
    // clear; the designs and the per-block memos come from the settings, so
    // a reset stage must match a fresh one bit for bit.
    static std::unique_ptr<Stage> construct() { return std::make_unique<Stage> (kind); }
    static Settings pick (const RackSettings& r)
    {
        return kind == settings::DynamicsKind::Ott ? r.ott : kind == settings::DynamicsKind::OttPass2 ? r.ottPass2 : r.mbc;
    }
    static std::vector<FloatField> floatFields (Settings& s)
    {
        return { ZR_FIELD (s, lowShelfDb), ZR_FIELD (s, midPeakDb),  ZR_FIELD (s, highShelfDb), ZR_FIELD (s, presencePeakDb),
                 ZR_FIELD (s, modelGainDb), ZR_FIELD (s, postShelfDb), ZR_FIELD (s, postGainDb), ZR_FIELD (s, upwardDb) };
    }
};
struct OttTraits : DynamicsTraits<settings::DynamicsKind::Ott>
{
    static constexpr const char* name = "ott";
};
struct OttPass2Traits : DynamicsTraits<settings::DynamicsKind::OttPass2>
{
    static constexpr const char* name = "ottPass2";
};
struct MbcTraits : DynamicsTraits<settings::DynamicsKind::Mbc>
{
    static constexpr const char* name = "mbc";
};

struct ReverbTraits : TraitsBase<dsp::HybridReverbStage, settings::ReverbSettings>
{
    // The reverb glides to new settings (its damping, feedback and gains
    // ramp for 10 ms), but a reset clears the combs and all-passes and ends
    // the ramps at their targets: a reset right after a change must already
    // match a fresh stage, so the glide time stays 0.
    static constexpr const char* name = "reverb";
    static Settings pick (const RackSettings& r) { return r.reverb; }
    static double ringSeconds (const Settings& s)
    {
        return shared::dsp::MonoFreeverb::ringSeconds (juce::jlimit (0.0f, 1.0f, s.roomSize), 100.0) + 0.1;
    }
    static std::vector<FloatField> floatFields (Settings& s)
    {
        return { ZR_FIELD (s, roomSize), ZR_FIELD (s, damping), ZR_FIELD (s, wetLevel), ZR_FIELD (s, dryLevel), ZR_FIELD (s, width) };
    }
};

struct WidthTraits : TraitsBase<dsp::WideNestedChainStubStage, settings::WidthSettings>
{
    // Two filters; reset clears their states, the designs stay: exact.
    static constexpr const char* name = "width";
    static Settings pick (const RackSettings& r) { return r.width; }
    static std::vector<FloatField> floatFields (Settings& s) { return { ZR_FIELD (s, peakDb), ZR_FIELD (s, shelfDb) }; }
};

struct ZunkColourTraits : TraitsBase<dsp::ZunkColourStage, settings::ZunkChainSettings>
{
    // Two one-pole states, both cleared: exact.
    static constexpr const char* name = "zunkChain";
    static Settings pick (const RackSettings& r) { return r.zunkChain; }
    static std::vector<FloatField> floatFields (Settings& s) { return { ZR_FIELD (s, amount), ZR_FIELD (s, halfAmount) }; }
};

struct ShifterTraits : TraitsBase<dsp::VorazFeedbackShifterStage, settings::ShifterSettings>
{
    // All-pass states, oscillator phase and crossover states clear; the
    // crossover's design stays: exact.
    static constexpr const char* name = "shifter";
    static Settings pick (const RackSettings& r) { return r.shifter; }
    static std::vector<FloatField> floatFields (Settings& s)
    {
        return { ZR_FIELD (s, shiftHz), ZR_FIELD (s, crossoverHz), ZR_FIELD (s, outputGain) };
    }
};

struct EqTraitsBase : TraitsBase<dsp::Eq8Stage, settings::EqSettings>
{
    // Every filter state clears; designs and settings stay: exact.
    static std::vector<FloatField> floatFields (Settings& s)
    {
        std::vector<FloatField> f { ZR_FIELD (s, airShelfDb), ZR_FIELD (s, upperShelfDb), ZR_FIELD (s, lowShelfDb),
                                    ZR_FIELD (s, lowShelfHz), ZR_FIELD (s, outputDb) };
        static const char* const names[8][3] = { { "bands[0].hz", "bands[0].db", "bands[0].q" }, { "bands[1].hz", "bands[1].db", "bands[1].q" },
                                                  { "bands[2].hz", "bands[2].db", "bands[2].q" }, { "bands[3].hz", "bands[3].db", "bands[3].q" },
                                                  { "bands[4].hz", "bands[4].db", "bands[4].q" }, { "bands[5].hz", "bands[5].db", "bands[5].q" },
                                                  { "bands[6].hz", "bands[6].db", "bands[6].q" }, { "bands[7].hz", "bands[7].db", "bands[7].q" } };
        for (std::size_t b = 0; b < 8; ++b)
        {
            f.push_back ({ names[b][0], &s.bands[b].hz });
            f.push_back ({ names[b][1], &s.bands[b].db });
            f.push_back ({ names[b][2], &s.bands[b].q });
        }
        return f;
    }
};
struct EqATraits : EqTraitsBase
{
    static constexpr const char* name = "eqA";
    static Settings pick (const RackSettings& r) { return r.eqA; }
};
struct EqBTraits : EqTraitsBase
{
    static constexpr const char* name = "eqB";
    static Settings pick (const RackSettings& r) { return r.eqB; }
};

struct OverdriveTraits : TraitsBase<dsp::OverdriveStage, settings::OverdriveSettings>
{
    // Emphasis, all-pass, delay ring and filters clear, but the crest
    // measure behind the post shelf's tilt stays through a reset (it follows
    // the programme over about a second). With the tilt off the comparison
    // is exact; with it on, a reset and a fresh stage fed the same audio
    // come together as the measure settles.
    static constexpr const char* name = "overdrive";
    static Settings pick (const RackSettings& r) { return r.overdrive; }
    static bool withoutKeptMeasure (Settings& s)
    {
        s.crestTiltOn = false;
        return true;
    }
    static std::vector<FloatField> floatFields (Settings& s)
    {
        return { ZR_FIELD (s, inputDb),       ZR_FIELD (s, wet),           ZR_FIELD (s, drive),           ZR_FIELD (s, preserve),
                 ZR_FIELD (s, outputDb),      ZR_FIELD (s, preHighpassDb), ZR_FIELD (s, wetHighpassDb),   ZR_FIELD (s, postHighpassDb),
                 ZR_FIELD (s, preShelfDb),    ZR_FIELD (s, preShelfHz),    ZR_FIELD (s, wetLowpassHz),    ZR_FIELD (s, wetHighpassHz),
                 ZR_FIELD (s, wetShelfDb),    ZR_FIELD (s, wetShelfHz),    ZR_FIELD (s, zunkSmooth),      ZR_FIELD (s, postShelfDb),
                 ZR_FIELD (s, postShelfHz),   ZR_FIELD (s, asym),          ZR_FIELD (s, cubicInputScale), ZR_FIELD (s, cubicThreshold),
                 ZR_FIELD (s, cubicOutputGain), ZR_FIELD (s, wetAllpass) };
    }
    static std::vector<IntField> intFields (Settings& s) { return { ZR_FIELD (s, shape), ZR_FIELD (s, wetDelaySamples) }; }
};

struct SaturatorTraits : TraitsBase<dsp::SaturatorStage, settings::SaturatorSettings>
{
    // One one-pole state per channel slot, cleared: exact.
    static constexpr const char* name = "saturator";
    static Settings pick (const RackSettings& r) { return r.saturator; }
    static std::vector<FloatField> floatFields (Settings& s)
    {
        return { ZR_FIELD (s, highBandMix), ZR_FIELD (s, highBandDrive), ZR_FIELD (s, asymMix),   ZR_FIELD (s, asymBias),
                 ZR_FIELD (s, squareCoef),  ZR_FIELD (s, cubicCoef),     ZR_FIELD (s, clipBlend), ZR_FIELD (s, preGain),
                 ZR_FIELD (s, drive),       ZR_FIELD (s, outputGain),    ZR_FIELD (s, outputTrim), ZR_FIELD (s, dryWet) };
    }
};

struct UtilityTraits : TraitsBase<dsp::UtilityStage, settings::UtilitySettings>
{
    // The gain has no ramp and the shelf's state clears: exact.
    static constexpr const char* name = "utility";
    static Settings pick (const RackSettings& r) { return r.utility; }
    static std::vector<FloatField> floatFields (Settings& s)
    {
        return { ZR_FIELD (s, width), ZR_FIELD (s, gainLinear), ZR_FIELD (s, lowShelfDb) };
    }
};

struct ClipperTraits : TraitsBase<dsp::ParallelClipperStage, settings::ParallelClipperSettings>
{
    // One one-pole state per channel slot, cleared: exact.
    static constexpr const char* name = "parallelClipper";
    static Settings pick (const RackSettings& r) { return r.parallelClipper; }
    static std::vector<FloatField> floatFields (Settings& s) { return { ZR_FIELD (s, wet) }; }
};

struct LimiterTraits : TraitsBase<dsp::LimiterStage, settings::LimiterSettings>
{
    // Gain envelope and delay lines clear, the design stays: exact. The
    // mapping's settings ask for no delay; the latency test adds one.
    static constexpr const char* name = "limiter";
    static Settings pick (const RackSettings& r) { return r.limiter; }
    static std::vector<FloatField> floatFields (Settings& s)
    {
        return { ZR_FIELD (s, inputDb),   ZR_FIELD (s, thresholdDb), ZR_FIELD (s, ceilingDb), ZR_FIELD (s, outputDb),
                 ZR_FIELD (s, releaseMs), ZR_FIELD (s, kneeDb),      ZR_FIELD (s, minGain),   ZR_FIELD (s, dryBlend) };
    }
    static std::vector<IntField> intFields (Settings& s) { return { ZR_FIELD (s, outputDelaySamples) }; }
};

struct DisperserTraits : TraitsBase<dsp::DisperserStage, settings::DisperserSettings>
{
    // Sections, chains, envelopes, LFO phase and post filters clear and the
    // chain centres go back to the centre the settings give, where a fresh
    // stage starts them: exact.
    static constexpr const char* name = "disperser";
    static Settings pick (const RackSettings& r) { return r.disperser; }
    static std::vector<FloatField> floatFields (Settings& s)
    {
        return { ZR_FIELD (s, depth), ZR_FIELD (s, centreHz), ZR_FIELD (s, sectionQ), ZR_FIELD (s, centreSmoothSeconds) };
    }
    static std::vector<IntField> intFields (Settings& s) { return { ZR_FIELD (s, khStages), ZR_FIELD (s, phaserStages) }; }
};
#undef ZR_FIELD

//==============================================================================
// A stage as the graph makes one: settings in, prepared, then the block
// step's first apply (some stages set their settings back at preparation).
template <typename T>
std::unique_ptr<typename T::Stage> freshStage (const typename T::Settings& s, const juce::dsp::ProcessSpec& spec = kSpec)
{
    auto stage = T::construct();
    stage->apply (s);
    stage->prepare (spec);
    stage->apply (s);
    return stage;
}

// Runs `frames` samples of noise (or silence, with peak 0) through the stage
// in blocks of the given lengths, round and round, and returns the output.
template <typename Stage>
juce::AudioBuffer<float> run (Stage& stage, int frames, juce::int64 seed, float peak, std::initializer_list<int> lengths = { kMaxBlock })
{
    juce::AudioBuffer<float> out (kChannels, std::max (frames, 1));
    out.clear();
    juce::Random rng (seed);
    const std::vector<int> sizes (lengths);
    std::size_t next = 0;

    for (int done = 0; done < frames;)
    {
        const int n = std::min (sizes[next++ % sizes.size()], frames - done);
        juce::AudioBuffer<float> block (kChannels, n);
        zr::test::fillNoise (block, rng, peak);
        stage.process (block);
        for (int ch = 0; ch < kChannels; ++ch)
            out.copyFrom (ch, done, block, ch, 0, n);
        done += n;
    }
    return out;
}

int framesOf (double seconds) { return (int) std::ceil (seconds * kRate); }

// The first sample where the two differ bit for bit, as text; empty when
// they are the same.
std::string firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const float x = a.getSample (ch, i), y = b.getSample (ch, i);
            if (std::memcmp (&x, &y, sizeof (float)) != 0)
                return "channel " + std::to_string (ch) + " sample " + std::to_string (i) + ": " + std::to_string (x) + " vs "
                       + std::to_string (y);
        }
    return {};
}

// The first non-finite sample, as text; empty when there is none.
std::string firstNonFinite (const juce::AudioBuffer<float>& b, int from = 0)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = from; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (ch, i)))
                return "channel " + std::to_string (ch) + " sample " + std::to_string (i) + ": " + std::to_string (b.getSample (ch, i));
    return {};
}

float peakOf (const juce::AudioBuffer<float>& b, int from, int count)
{
    float peak = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        peak = std::max (peak, b.getMagnitude (ch, from, count));
    return peak;
}

template <typename T>
class StageContract : public ::testing::Test
{
};

using AllStages = ::testing::Types<OttTraits, OttPass2Traits, MbcTraits, ReverbTraits, WidthTraits, ZunkColourTraits, ShifterTraits,
                                   EqATraits, OverdriveTraits, EqBTraits, SaturatorTraits, UtilityTraits, ClipperTraits,
                                   LimiterTraits, DisperserTraits>;

struct TraitsName
{
    template <typename T>
    static std::string GetName (int) { return T::name; }
};
} // namespace

TYPED_TEST_SUITE (StageContract, AllStages, TraitsName);

// The stage as it is after running under other settings, then taking these
// ones and running a little under them (for a stage that glides, exactly its
// glide time), then reset.
template <typename T>
std::unique_ptr<typename T::Stage> resetStage (const typename T::Settings& s, const typename T::Settings& previous)
{
    auto used = freshStage<T> (previous);
    run (*used, framesOf (0.5), 3, 1.0f, { 256, 100, 1, 77 });
    used->apply (s);
    run (*used, T::glideSeconds > 0.0 ? framesOf (T::glideSeconds) : 300, 4, 1.0f, { 97, 1, 64 });
    used->reset();
    return used;
}

// Does the stage change a block of noise at these settings? A stage that
// passes everything through would pass the reset test trivially.
template <typename T>
bool changesTheSignal (const typename T::Settings& s)
{
    auto stage = freshStage<T> (s);
    const auto input = zr::test::noiseBuffer (kChannels, kMaxBlock, 9, 0.5f);
    auto block = input;
    stage->process (block);
    return ! firstDifference (input, block).empty();
}

// Reset after a stage has run under other settings and then taken these:
// the same input then gives what a fresh stage given these settings gives,
// bit for bit. The blocks vary in length so that a state kept per block
// position would show.
TYPED_TEST (StageContract, ResetSoundsLikeAFreshStage)
{
    using T = TypeParam;
    const auto places = positions();
    bool anyChangesTheSignal = false;

    for (std::size_t p = 0; p < places.size(); ++p)
    {
        const auto& place = places[p];
        const auto& before = places[(p + 1) % places.size()];
        SCOPED_TRACE (std::string ("at ") + place.name + ", after " + before.name);

        auto target = T::pick (mapAt (place.macros));
        auto earlier = T::pick (mapAt (before.macros));
        anyChangesTheSignal = anyChangesTheSignal || changesTheSignal<T> (target);

        const bool keepsAMeasure = T::withoutKeptMeasure (target);
        T::withoutKeptMeasure (earlier);

        auto fresh = freshStage<T> (target);
        auto used = resetStage<T> (target, earlier);
        const auto expected = run (*fresh, 2000, 5, 0.5f, { 256, 7, 1, 128 });
        const auto actual = run (*used, 2000, 5, 0.5f, { 256, 7, 1, 128 });
        EXPECT_EQ (firstDifference (expected, actual), "");

        if (keepsAMeasure)
        {
            // With the measure on, the reset stage starts from the old
            // programme's measure: the two come together within a few
            // seconds of the same audio.
            SCOPED_TRACE ("with the kept measure on");
            auto measuring = T::pick (mapAt (place.macros));
            auto freshMeasuring = freshStage<T> (measuring);
            auto usedMeasuring = resetStage<T> (measuring, T::pick (mapAt (before.macros)));
            const int frames = framesOf (4.0);
            const auto a = run (*freshMeasuring, frames, 6, 0.5f);
            const auto b = run (*usedMeasuring, frames, 6, 0.5f);
            const int tail = framesOf (0.1);
            float worst = 0.0f, level = 0.0f;
            for (int ch = 0; ch < kChannels; ++ch)
                for (int i = frames - tail; i < frames; ++i)
                {
                    worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
                    level = std::max (level, std::abs (a.getSample (ch, i)));
                }
            EXPECT_LE (worst, 0.02f * level + 1.0e-6f);
        }
    }

    EXPECT_TRUE (anyChangesTheSignal) << T::name << " passes every position's noise through untouched";
}

// A loud burst, then silence: the output stays finite all the way and has
// died away to near zero once the stage's ring time has passed.
TYPED_TEST (StageContract, SilenceAfterABurstSettles)
{
    using T = TypeParam;
    for (const auto& place : positions())
    {
        SCOPED_TRACE (place.name);
        const auto s = T::pick (mapAt (place.macros));
        auto stage = freshStage<T> (s);

        const auto burst = run (*stage, framesOf (0.5), 21, 2.0f, { 256, 31 });
        EXPECT_EQ (firstNonFinite (burst), "");

        const int ring = framesOf (T::ringSeconds (s));
        const int lastBit = framesOf (0.05);
        const auto quiet = run (*stage, ring + lastBit, 22, 0.0f, { 256, 31 });
        EXPECT_EQ (firstNonFinite (quiet), "");
        EXPECT_LT (peakOf (quiet, ring, lastBit), 1.0e-4f) << "still sounding " << T::ringSeconds (s) << " s into the silence";
    }
}

// The latency the graph reports for the stage stays put while blocks of any
// length run, whatever settings arrive between them and across a reset.
TYPED_TEST (StageContract, LatencyHoldsWhileProcessing)
{
    using T = TypeParam;
    const auto places = positions();

    std::vector<typename T::Settings> starts;
    for (const auto& place : places)
        starts.push_back (T::pick (mapAt (place.macros)));
    // A delaying limiter: its delay is taken at preparation, never later.
    settings::Tuning delaying;
    delaying.limiter.outputDelaySamples = 300;
    starts.push_back (T::pick (mapping::mapMacros (places[1].macros, delaying)));

    for (const auto& start : starts)
    {
        auto stage = freshStage<T> (start);
        const int latency = stage->latencySamples();
        EXPECT_GE (latency, 0);

        juce::Random rng (31);
        int blockIndex = 0;
        for (const int n : { 1, 7, 256, 3, 255, 1, 64, 129, 2, 200 })
        {
            juce::AudioBuffer<float> block (kChannels, n);
            zr::test::fillNoise (block, rng, 0.5f);
            stage->process (block);
            EXPECT_EQ (stage->latencySamples(), latency) << "after a block of " << n;

            // Settings from elsewhere on the macros (and the delaying
            // tuning), then once a reset.
            stage->apply (starts[(std::size_t) blockIndex % starts.size()]);
            EXPECT_EQ (stage->latencySamples(), latency) << "after new settings";
            if (blockIndex == 5)
            {
                stage->reset();
                EXPECT_EQ (stage->latencySamples(), latency) << "after a reset";
            }
            ++blockIndex;
        }
    }
}

// Settings with a NaN, an infinity or an absurd value on top of a realistic
// voicing, field by field and in every field at once: the cases of one kind
// of field (the counts, or the values) that let a non-finite sample out,
// while the settings are in place or after sane settings and a reset.
enum class FieldKind
{
    counts,
    values
};

template <typename T>
std::set<std::string> hostileFaults (FieldKind kind)
{
    struct Hostile
    {
        const char* name;
        float value;
        int count;
    };
    const Hostile hostiles[] = {
        { "NaN", std::numeric_limits<float>::quiet_NaN(), INT_MAX },
        { "+inf", std::numeric_limits<float>::infinity(), INT_MAX },
        { "-inf", -std::numeric_limits<float>::infinity(), INT_MIN },
        { "1e30", 1.0e30f, 1 << 30 },
        { "-1e30", -1.0e30f, -(1 << 30) },
    };

    // Each fault once, whichever positions show it.
    std::set<std::string> faults;
    for (const auto& place : positions())
    {
        const auto sane = T::pick (mapAt (place.macros));
        auto probe = sane;
        const int numFields = kind == FieldKind::values ? (int) T::floatFields (probe).size() : (int) T::intFields (probe).size();

        for (const auto& hostile : hostiles)
            // Each field alone, then every field of the kind at once.
            for (int field = 0; field <= numFields; ++field)
            {
                auto s = sane;
                auto floats = T::floatFields (s);
                auto ints = T::intFields (s);
                std::string what;
                if (kind == FieldKind::values)
                {
                    for (int f = 0; f < (int) floats.size(); ++f)
                        if (f == field || field == numFields)
                            *floats[(std::size_t) f].value = hostile.value;
                    what = (field < numFields ? floats[(std::size_t) field].name : "every value") + std::string (" = ") + hostile.name;
                }
                else
                {
                    if (numFields == 0)
                        break;
                    for (int f = 0; f < (int) ints.size(); ++f)
                        if (f == field || field == numFields)
                            *ints[(std::size_t) f].value = hostile.count;
                    what = (field < numFields ? ints[(std::size_t) field].name : "every count") + std::string (" = ")
                           + std::to_string (hostile.count);
                }
                const auto finite = [&] (const juce::AudioBuffer<float>& out, const char* when)
                {
                    if (! firstNonFinite (out).empty())
                        faults.insert (what + when);
                };

                // Taken both at preparation and on a running stage.
                const int frames = framesOf (0.1); // the reverb's longest comb goes round twice
                auto stage = freshStage<T> (s);
                finite (run (*stage, frames, 41, 0.5f, { 256, 1, 43 }), "");

                // What the stage reports it runs on is a number too.
                auto taken = stage->settings();
                for (const auto& f : T::floatFields (taken))
                    if (! std::isfinite (*f.value))
                        faults.insert (what + " (kept as " + f.name + " in the settings)");

                auto running = freshStage<T> (sane);
                run (*running, 300, 42, 0.5f);
                running->apply (s);
                finite (run (*running, frames, 43, 0.5f, { 256, 1, 43 }), " (while running)");

                running->apply (sane);
                running->reset();
                finite (run (*running, frames, 44, 0.5f), " (not over after sane settings and a reset)");
            }
    }
    return faults;
}

std::string listOf (const std::set<std::string>& faults)
{
    std::string list;
    for (const auto& f : faults)
        list += "\n  " + f;
    return list;
}

// Counts (section counts, shapes, delays) far out of range are held to
// what the stage can do: never an index out of bounds, never a non-finite
// sample.
TYPED_TEST (StageContract, HostileCountsGiveFiniteOutput)
{
    const auto faults = hostileFaults<TypeParam> (FieldKind::counts);
    EXPECT_TRUE (faults.empty()) << faults.size() << " hostile counts reach the output as NaN or infinity:" << listOf (faults);
}

// The same for the values (gains, frequencies, amounts): each stage puts a
// value that is not a number back to the field's default and holds an
// absurd one to the field's range, so none reaches the output or the
// settings it reports, and none lingers past sane settings and a reset.
TYPED_TEST (StageContract, HostileValuesGiveFiniteOutput)
{
    const auto faults = hostileFaults<TypeParam> (FieldKind::values);
    EXPECT_TRUE (faults.empty()) << faults.size() << " hostile values reach the output as NaN or infinity:" << listOf (faults);
}

// A tuning with every level offset at `db` and every scale at `scale`: the
// far ends of what anyone would set the tuning variables to.
settings::Tuning pushedTuning (float db, float scale)
{
    settings::Tuning t;
    t.gainDb = t.lowShelfDb = t.shiftOutputDb = db;
    auto& dy = t.dynamics;
    dy.ottPass2InputDb = dy.ottPass2OutputDb = dy.ottPass2LowDb = dy.ottPass2MidDb = dy.ottPass2HighDb = db;
    dy.mbcPerBandInputDb = dy.mbcPerBandOutputDb = db;
    dy.ottUpwardMaxScale = dy.ottPass2UpwardScale = scale;
    t.eqB.highShelfDb = t.eqB.outputDb = t.eqB.lowShelfDb = t.eqB.lowMidDb = t.eqB.midDb = db;
    auto& od = t.overdrive;
    od.inputDb = od.outputDb = od.preHighpassDb = od.wetHighpassDb = od.postHighpassDb = db;
    od.filterPreShelfDb = od.filterWetShelfDb = od.filterPostShelfDb = od.cubicOutputDb = db;
    od.driveScale = od.preserveScale = od.cubicInputScale = od.cubicThreshold = scale;
    od.filterWetLowpassHz = 12000.0f;
    od.filterWetHighpassHz = 60.0f;
    auto& li = t.limiter;
    li.inputDb = li.thresholdDb = li.outputDb = li.kneeDb = db;
    li.ceilingDb = db;
    li.releaseScale = scale;
    return t;
}

// Settings anywhere the macros (and the tuning variables, pushed far) can put
// them reach the stage as they are: what a stage does to keep hostile values
// out must never touch a value the mapping gives, or the plug-in's sound
// would move. Every macro at every step of a coarse grid alone, then many
// random places on all of them at once, each under the default tuning and
// under tunings pushed to +-24 dB.
TYPED_TEST (StageContract, MappedSettingsPassUntouched)
{
    using T = TypeParam;
    std::vector<MacroState> places;
    for (const auto& p : positions())
        places.push_back (p.macros);
    for (std::size_t m = 0; m < mapping::kNumMacros; ++m)
        for (int step = 0; step <= 20; ++step)
        {
            auto s = positions()[0].macros;
            s[m] = (float) step / 20.0f;
            places.push_back (s);
        }
    juce::Random rng (77);
    for (int i = 0; i < 400; ++i)
    {
        MacroState s;
        for (auto& v : s.values)
            v = rng.nextFloat();
        places.push_back (s);
    }

    const settings::Tuning tunings[] = { settings::Tuning {}, pushedTuning (24.0f, 2.0f), pushedTuning (-24.0f, 0.5f) };

    std::set<std::string> moved;
    for (const auto& tuning : tunings)
    for (const auto& macros : places)
    {
        auto mapped = T::pick (mapping::mapMacros (macros, tuning));
        auto stage = freshStage<T> (mapped);
        auto taken = stage->settings();
        const auto before = T::floatFields (mapped);
        const auto after = T::floatFields (taken);
        for (std::size_t f = 0; f < before.size(); ++f)
        {
            if (std::memcmp (before[f].value, after[f].value, sizeof (float)) != 0)
                moved.insert (std::string (before[f].name) + ": " + std::to_string (*before[f].value) + " became "
                              + std::to_string (*after[f].value));
        }
    }
    EXPECT_TRUE (moved.empty()) << "the stage changed mapped values:" << listOf (moved);
}
