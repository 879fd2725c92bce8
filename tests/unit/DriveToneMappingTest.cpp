/*
 * Follows macro positions and tuning overrides through the mapping into the rack graph, then reads
 * back what arrived: stage settings, the filter designs made from them and the reported snapshot.
 * Tests on the fixture share one pattern, which is to write the macros or the tuning, call map(),
 * and inspect the stages. Both inputs persist between calls, so a test that runs several cases
 * overwrites or resets what the last one changed. The final test works without the graph and
 * compares two ways of renewing a stage's settings while audio runs.
 */
#include "dsp/ZRZunkRackGraph.h"

#include "NoiseBlock.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

using Step = zr::dsp::ZRZunkRackGraph::Step;
using zr::debug::MappedSnapshot;
using zr::dsp::ZRZunkRackGraph;
using Tuning = zr::settings::Tuning;

using zr::dsp::Eq8Stage;

namespace
{
// Does not limit its argument, so z must already lie in 0 to 1. At 0.78740156 it gives 0.62 x
// 1.4252 = 0.88362, the value behind many expectations below.
float smoothstep (float z) { return z * z * (3.0f - 2.0f * z); }

// A prepared graph and the rack's default macro positions.
struct DriveToneMapping : public ::testing::Test
{
    void SetUp() override { prepareAt (48000.0); }

    // Puts the macros back to their defaults but leaves the tuning as it is, so a test can set an
    // override once and prepare at several rates.
    void prepareAt (double rate)
    {
        graph.prepare ({ rate, 512, 2 });
        for (std::size_t i = 0; i < zr::mapping::macroSpecs.size(); ++i)
            macros[i] = zr::mapping::macroSpecs[i].defaultValue;
    }

    // Changes to the macros or the tuning reach the stages through this call alone; reading a
    // stage before it shows the previous pass.
    void map() { graph.applyMacros (macros, tuning); }
    float snap (MappedSnapshot::Field f) const { return graph.snapshot().get (f); }

    ZRZunkRackGraph graph;
    zr::mapping::MacroState macros;
    Tuning tuning;
};
} // namespace

TEST_F (DriveToneMapping, OverdriveAtTheDefaultMacros)
{
    map();
    // A reference into the graph, so the checks after the second map() see the new values without
    // fetching the stage again.
    const auto& od = graph.stage<Step::overdrive>();
    const float zs = smoothstep (0.78740156f);

    EXPECT_FLOAT_EQ (od.settings().drive, 4.7023435f);
    EXPECT_FLOAT_EQ (od.settings().preserve, 0.546875f);
    EXPECT_NEAR (od.settings().wet, 0.1f * 0.6200012f * 0.788f, 1.0e-7f); // dispers 0 trims the wet path
    EXPECT_NEAR (od.settings().wet, 0.0489f, 5.0e-5f);
    EXPECT_FLOAT_EQ (od.settings().outputDb, -0.45f);
    EXPECT_NEAR (od.settings().asym, 0.0353f, 1.0e-4f);
    // 5600 - 3000 x 0.88362 = 2949 Hz; the shelf's gain below is likewise -4.2 x 0.88362 = -3.71
    // dB.
    EXPECT_NEAR (od.design().postShelfHz, 5600.0f - 3000.0f * zs, 1.0e-3f);
    EXPECT_NEAR (od.design().postShelfHz, 2949.0f, 0.5f);
    EXPECT_NEAR (od.settings().postShelfDb, -3.71f, 5.0e-3f);
    // No audio has run yet, so the crest tilt has had no chance to move the shelf away from its
    // set gain.
    EXPECT_EQ (od.design().postShelfAppliedDb, od.settings().postShelfDb);
    EXPECT_TRUE (od.design().postShelfOn);
    EXPECT_FALSE (od.design().preShelfOn);
    EXPECT_EQ (od.design().preShelfHz, 3200.0f);
    EXPECT_FALSE (od.design().wetLowpassOn || od.design().wetHighpassOn || od.design().wetShelfOn);
    EXPECT_EQ (od.settings().shape, 0);
    EXPECT_EQ (od.settings().wetDelaySamples, 0);
    EXPECT_EQ (od.settings().cubicOutputGain, 1.0f);

    // The post shelf is designed at its gain and frequency.
    const juce::dsp::IIR::Coefficients<float> shelf (juce::dsp::IIR::ArrayCoefficients<float>::makeHighShelf (
        48000.0, od.design().postShelfHz, 0.707f, juce::Decibels::decibelsToGain (od.settings().postShelfDb)));
    // Exact equality: the stage must reach its coefficients with the same Q and the same
    // conversion from decibels.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (od.postShelfFilter().state->coefficients[i], shelf.coefficients[i]);

    // Dispers at 0.04 or more leaves the wet path and level alone.
    macros[zr::mapping::kDispers] = 0.04f;
    // At this point the factor 0.788 drops out of the wet level, leaving 0.1 x 0.62 = 0.062, and
    // the output returns from -0.45 dB to 0 dB.
    map();
    EXPECT_NEAR (od.settings().wet, 0.0620001f, 1.0e-6f);
    EXPECT_EQ (od.settings().outputDb, 0.0f);
}

TEST_F (DriveToneMapping, LiveTopologyLowpassDependsOnTheRate)
{
    struct Case
    {
        double rate;
        bool lowpassOn;
    };

    tuning.overdrive.liveTopology = true;
    // The low-pass sits at 12 kHz. At 22050 Hz half the rate is 11025 Hz, below that corner, so
    // the filter has to stay off; at 44100 Hz half the rate is 22050 Hz and it can run. The
    // high-pass at 120 Hz fits every rate here.
    for (const auto& c : { Case { 22050.0, false }, Case { 44100.0, true }, Case { 96000.0, true } })
    {
        prepareAt (c.rate);
        map();
        const auto& od = graph.stage<Step::overdrive>();
        EXPECT_EQ (od.design().wetLowpassOn, c.lowpassOn) << c.rate;
        EXPECT_TRUE (od.design().wetHighpassOn) << c.rate;
        EXPECT_FALSE (od.design().wetShelfOn) << c.rate;
        // The settings keep the requested frequency even where the design leaves the filter off:
        // the rate is taken into account by the stage, not by the mapping.
        EXPECT_EQ (od.settings().wetLowpassHz, 12000.0f);
        EXPECT_EQ (od.settings().wetHighpassHz, 120.0f);
    }

    // Switched off, the default filter values are 0 Hz.
    tuning.overdrive.liveTopology = false;
    map();
    EXPECT_FALSE (graph.stage<Step::overdrive>().design().wetLowpassOn || graph.stage<Step::overdrive>().design().wetHighpassOn);
}

TEST_F (DriveToneMapping, OverdriveTuningIsClamped)
{
    using OverdriveTuning = zr::settings::OverdriveTuning;
    // Each case pushes one tuning field through tune and reads the value that took effect through
    // field, from the settings or from the design, depending on where the limit shows.
    struct Case
    {
        const char* what;
        std::function<void (OverdriveTuning&)> tune;
        std::function<float (const zr::dsp::OverdriveStage&)> field;
        float expected;
    };

    // Most entries ask for far too much or too little and expect the limit itself. The upper limit
    // of the shelf frequency depends on the rate: 0.45 x 48000 = 21600 Hz. The wet delay of 8 is
    // within range and must arrive unchanged.
    const Case cases[] = {
        { "wet delay", [] (auto& t) { t.wetDelaySamples = 8; }, [] (auto& o) { return (float) o.settings().wetDelaySamples; }, 8.0f },
        { "drive offset", [] (auto& t) { t.driveOffset = -10.0f; }, [] (auto& o) { return o.settings().drive; }, 0.01f }, // base drive floor at position 100
        { "preserve offset", [] (auto& t) { t.preserveOffset = 2.0f; }, [] (auto& o) { return o.settings().preserve; }, 0.92f },
        { "cubic threshold", [] (auto& t) { t.cubicThreshold = 10.0f; }, [] (auto& o) { return o.settings().cubicThreshold; }, 4.0f },
        { "cubic input", [] (auto& t) { t.cubicInputScale = 0.1f; }, [] (auto& o) { return o.settings().cubicInputScale; }, 0.25f },
        { "wet all-pass", [] (auto& t) { t.wetAllpass = -3.0f; }, [] (auto& o) { return o.settings().wetAllpass; }, -0.95f },
        { "asymmetry", [] (auto& t) { t.asym = 2.0f; }, [] (auto& o) { return o.settings().asym; }, 0.95f },
        { "pre shelf", [] (auto& t) { t.filterPreShelfHz = 10.0f; }, [] (auto& o) { return o.design().preShelfHz; }, 80.0f },
        { "post shelf", [] (auto& t) { t.filterPostShelfHz = 40000.0f; }, [] (auto& o) { return o.design().postShelfHz; }, 21600.0f },
        { "wet shelf", [] (auto& t) { t.filterWetShelfHz = 0.0f; }, [] (auto& o) { return o.design().wetShelfHz; }, 80.0f },
    };

    for (const auto& c : cases)
    {
        // Clears the override of the case before, so that a single field differs from the defaults
        // each time.
        tuning = {};
        c.tune (tuning.overdrive);
        map();
        EXPECT_FLOAT_EQ (c.field (graph.stage<Step::overdrive>()), c.expected) << c.what;
    }
    // The last override must not linger either: the drive values below hold for default tuning.
    tuning = {};

    // Above position 100 the drive is lowered, the preserve share raised.
    macros[zr::mapping::kZunk] = 1.0f;
    map();
    EXPECT_NEAR (graph.stage<Step::overdrive>().settings().drive, 3.574f, 1.0e-3f);
    // Together with the default position, where the drive is 4.70, the two ends show it falling as
    // this macro rises: 8.88 at 0 and 3.57 at 1.
    macros[zr::mapping::kZunk] = 0.0f;
    map();
    EXPECT_NEAR (graph.stage<Step::overdrive>().settings().drive, 8.882f, 1.0e-3f);
    EXPECT_FALSE (graph.stage<Step::overdrive>().design().postShelfOn); // no zunk, no post shelf
}

TEST_F (DriveToneMapping, LinkedModelAndShelfOverridesMoveThePostShelf)
{
    tuning.linkedModel = true;
    tuning.overdrive.filterPostShelfDb = 1.5f;
    tuning.overdrive.filterPreShelfDb = 2.0f;
    map();

    const float z = 0.78740156f;
    // (0.7874 - 0.5) / 0.15 is about 1.9, so the clamp makes it 1 and the link contributes its
    // full -2.5 dB. The sum expected below is -2.5 - 3.71 + 1.5 = -4.71 dB: the tuning value is
    // added to the mapped gain and does not replace it.
    const float link = -2.5f * smoothstep (std::clamp ((z - 0.5f) / 0.14999998f, 0.0f, 1.0f));
    EXPECT_FLOAT_EQ (graph.stage<Step::overdrive>().settings().postShelfDb, link - 4.2f * smoothstep (z) + 1.5f);
    // The pre shelf is off at the defaults, so its override of 2 dB is what switches it on.
    EXPECT_TRUE (graph.stage<Step::overdrive>().design().preShelfOn);
}

TEST_F (DriveToneMapping, CrestTiltIsOnUnlessItsSwitchIsZeroOrBelow)
{
    struct Case
    {
        // Empty means that no override was given, which counts as on. The 99 in the failure
        // message merely labels that case.
        std::optional<int> tilt;
        bool on;
    };

    for (const auto& c : { Case { std::nullopt, true }, Case { 0, false }, Case { 5, true }, Case { -1, false } })
    {
        tuning.overdrive.crestTilt = c.tilt;
        map();
        EXPECT_EQ (graph.stage<Step::overdrive>().settings().crestTiltOn, c.on) << c.tilt.value_or (99);
    }
}

TEST_F (DriveToneMapping, SoftBand6FollowsTheSoftMacro)
{
    struct Case
    {
        float soft;
        float band6Db;
    };

    // Below 0.08 an extra 0.58 dB is added, so the gain jumps there: about -2.80 dB at 0.0799 and
    // -3.38 dB at 0.08. Positions outside 0 to 1 give the gain of the nearest end, 3.58 dB or -9
    // dB.
    for (const auto& c : { Case { 0.0f, 3.58f },
                           Case { 0.0799f, 3.0f - 12.0f * std::pow (0.0799f, 0.25f) + 0.58f },
                           Case { 0.08f, 3.0f - 12.0f * std::pow (0.08f, 0.25f) },
                           Case { 1.0f, -9.0f },
                           Case { 1.5f, -9.0f },
                           Case { -0.2f, 3.58f } })
    {
        macros[zr::mapping::kSoft] = c.soft;
        map();
        EXPECT_NEAR (graph.stage<Step::eqB>().settings().bands[5].db, c.band6Db, 1.0e-5f) << c.soft;
        EXPECT_EQ (snap (MappedSnapshot::softEqBand6Db), graph.stage<Step::eqB>().settings().bands[5].db);
        // Asks the mapping directly, to show that the macro is passed on as it stands, 1.5 and
        // -0.2 included. The limiting seen in the band's gain must therefore happen further along.
        const auto controls = zr::mapping::eqBControls (macros, zr::mapping::DerivedMacros::from (macros));
        EXPECT_EQ (controls.softAmount, c.soft); // unclamped
        EXPECT_TRUE (controls.eqBMode);
        // The snapshot's soft is the limiter's fixed input, whatever the macro.
        EXPECT_EQ (snap (MappedSnapshot::soft), 0.416667f);
    }
}

TEST_F (DriveToneMapping, SnapshotAtTheDefaultMacros)
{
    map();
    const float zs = smoothstep (0.78740156f);
    const float curveDb = -2.4f * zs;

    EXPECT_EQ (snap (MappedSnapshot::beef), 0.0f);
    EXPECT_EQ (snap (MappedSnapshot::soft), 0.416667f);
    EXPECT_EQ (snap (MappedSnapshot::clipAmt), 0.700787f);
    EXPECT_EQ (snap (MappedSnapshot::overdriveDrive), graph.stage<Step::overdrive>().settings().drive);
    EXPECT_EQ (snap (MappedSnapshot::overdriveWet), graph.stage<Step::overdrive>().settings().wet);
    EXPECT_EQ (snap (MappedSnapshot::saturatorDrive), 1.1f);
    // The two constants differ by about 0.000002, and the brackets matter: adding them in another
    // order would round differently in single precision and miss the exact equality.
    EXPECT_EQ (snap (MappedSnapshot::saturatorPostDbRel), (curveDb - 14.015746f) + 14.015748f);
    EXPECT_NEAR (snap (MappedSnapshot::saturatorPostDbRel), curveDb + 1.9073486e-06f, 1.0e-6f);
    EXPECT_EQ (snap (MappedSnapshot::saturatorSoftness), 0.0f);
    EXPECT_NEAR (snap (MappedSnapshot::saturatorDryWet), 0.6200012f, 1.0e-6f);
    EXPECT_EQ (graph.stage<Step::saturator>().settings().dryWet, snap (MappedSnapshot::saturatorDryWet));

    // The first equaliser reports its air shelf: AIR 0.492064, at position 100.
    EXPECT_NEAR (snap (MappedSnapshot::eqAirShelfDb), 9.5f * 0.492064f - 1.0f - 4.0f * zs, 1.0e-5f);

    // The second equaliser is designed in its own voicing and does not report.
    zr::mapping::EqControls other;
    // Full air for the second equaliser alone. The remaining settings come from the same macros
    // and tuning as the pass above, so nothing else has a new value to report.
    other.airAmount = 1.0f;
    auto settings = zr::mapping::mapMacros (macros, tuning);
    settings.eqB = zr::mapping::eqVoicing (zr::mapping::kEqBTable, other);
    // Has to come before applySettings: the first map() may have left the flag raised, and the
    // check is about what this one pass does.
    graph.clearSnapshotPending();
    graph.applySettings (settings);
    EXPECT_FALSE (graph.snapshot().dirty);
}

TEST_F (DriveToneMapping, SaturatorSettingsAtTheTop)
{
    // The factors 0.8, 0.7, 0.65 and 0.82 and the extra -0.55 dB in the expectations are what the
    // top of the range adds to the curves. The high band mix, for one, comes to (0.216 + 0.032) x
    // 0.8 = 0.198.
    macros[zr::mapping::kZunk] = 1.0f; // zunkTop 1, zunkSmooth 1
    map();
    const auto& sat = graph.stage<Step::saturator>().settings();
    EXPECT_FLOAT_EQ (sat.highBandMix, (0.3f * 0.72f + 0.032f) * 0.8f);
    EXPECT_FLOAT_EQ (sat.highBandDrive, 0.52f);
    EXPECT_FLOAT_EQ (sat.asymMix, 0.58f * 0.7f);
    EXPECT_FLOAT_EQ (sat.squareCoef, 0.12f * 0.65f);
    EXPECT_FLOAT_EQ (sat.cubicCoef, 0.14f * 0.82f);
    EXPECT_FLOAT_EQ (sat.clipBlend, 0.22f);
    EXPECT_FLOAT_EQ (sat.preGain, juce::Decibels::decibelsToGain (4.0957447f));
    EXPECT_FLOAT_EQ (sat.outputGain, juce::Decibels::decibelsToGain (-0.55f - 2.4f - 14.015746f));
    // Even at the top the mix stays short of fully wet. The default macros give 0.62, which is
    // 0.7874 squared.
    EXPECT_FLOAT_EQ (sat.dryWet, 0.78740156f);
}

TEST_F (DriveToneMapping, RepeatedPassesLeaveTheCoefficientsUnchanged)
{
    map();
    // Gathers the coefficients of all eight bands and three shelves of both equalisers, then the
    // overdrive's post shelf, into one vector. It is returned by value, so the first reading stays
    // as it was when the second pass runs.
    auto coefficientsOf = [this]
    {
        std::vector<float> all;
        for (auto* eq : { &graph.stage<Step::eqA>(), &graph.stage<Step::eqB>() })
        {
            for (int i = 0; i < 8; ++i)
                all.insert (all.end(), eq->band (i).state->coefficients.begin(), eq->band (i).state->coefficients.end());
            for (auto i : { Eq8Stage::airShelf, Eq8Stage::upperShelf, Eq8Stage::lowShelf })
                all.insert (all.end(), eq->shelf (i).state->coefficients.begin(), eq->shelf (i).state->coefficients.end());
        }
        all.insert (all.end(), graph.stage<Step::overdrive>().postShelfFilter().state->coefficients.begin(), graph.stage<Step::overdrive>().postShelfFilter().state->coefficients.end());
        return all;
    };

    const auto first = coefficientsOf();
    // Same macros, same tuning: the second pass must neither redesign a filter to slightly
    // different values nor build on the result of the first, so the vectors are compared exactly.
    map();
    EXPECT_EQ (coefficientsOf(), first);
}

// The mapping's repeat pass hands the overdrive and the disperser nothing
// new, and they start again from the settings in place (reapply) instead of
// taking those settings afresh (apply): both must leave the same stage. Two
// copies of each stage run the same noise; at every block one reapplies and
// the other applies its own settings, and their outputs and post shelves
// must stay equal bit for bit. The cases cover the crest tilt moving the
// post shelf, the disperser's sections, chains and post equaliser, and a
// prepare with no apply after it.
TEST (RepeatPass, ReapplyLeavesTheStageAsApplyingItsOwnSettingsWould)
{
    struct Case
    {
        const char* what;
        // Index and value pairs laid over the default positions; an empty list means the defaults
        // themselves.
        std::vector<std::pair<std::size_t, float>> macros;
        // When false, the stages run on whatever settings they hold after prepare, and both ways
        // of renewing have to cope with that.
        bool applyFirst;
    };
    using namespace zr::mapping;
    const Case cases[] = {
        { "default macros", {}, true },
        { "every macro at 1, Disp. Freq. 0.05", { { kZunk, 1.0f }, { kDry, 1.0f }, { kWide, 1.0f }, { kBuzz, 1.0f },
                                                  { kDispers, 1.0f }, { kDispersFreq, 0.05f }, { kShift, 1.0f } }, true },
        { "dispers 0.6, wide 0.8", { { kDispers, 0.6f }, { kDispersFreq, 0.7f }, { kWide, 0.8f }, { kZunk, 0.9f } }, true },
        { "prepared, never applied", {}, false },
    };

    const auto sameBuffers = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        // Compares the raw bytes of each channel, without tolerance. Sizes are taken from the
        // first buffer, so both must have the same shape.
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (std::size_t) a.getNumSamples()) != 0)
                return false;
        return true;
    };
    const auto coefficientsOf = [] (const zr::dsp::DuplicatedBiquad& f)
    {
        return std::vector<float> (f.state->coefficients.begin(), f.state->coefficients.end());
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MacroState m;
        for (std::size_t i = 0; i < macroSpecs.size(); ++i)
            m[i] = macroSpecs[i].defaultValue;
        for (const auto& [index, value] : c.macros)
            m[index] = value;
        // Mapped once and given to both copies, so that any later difference stems from how the
        // settings are renewed.
        const auto settings = mapMacros (m, Tuning {});

        zr::dsp::OverdriveStage overdrive[2];
        zr::dsp::DisperserStage disperser[2];
        for (int k = 0; k < 2; ++k)
        {
            overdrive[k].prepare ({ 48000.0, 256, 2 });
            disperser[k].prepare ({ 48000.0, 256, 2 });
            if (c.applyFirst)
            {
                overdrive[k].apply (settings.overdrive);
                disperser[k].apply (settings.disperser);
            }
        }

        zr::test::NoiseBlock noise (256, 7, 0.8f);
        for (int block = 0; block < 12; ++block)
        {
            overdrive[0].reapply();
            disperser[0].reapply();
            // Copied out first, so that apply is not handed a reference into the very object it is
            // about to overwrite.
            const auto overdriveSettings = overdrive[1].settings();
            const auto disperserSettings = disperser[1].settings();
            overdrive[1].apply (overdriveSettings);
            disperser[1].apply (disperserSettings);
            // Read before the block is processed, which is when a renewal shows. From the second
            // block on, the crest tilt may have moved the shelf, and both ways have to put it back
            // in the same place.
            EXPECT_EQ (coefficientsOf (overdrive[0].postShelfFilter()), coefficientsOf (overdrive[1].postShelfFilter()));
            EXPECT_EQ (overdrive[0].design().postShelfAppliedDb, overdrive[1].design().postShelfAppliedDb);

            const auto& in = noise.next();
            // Each stage works in place, so every one of the four gets its own copy of the same
            // noise. The overdrive and the disperser are fed separately, so a fault in one cannot
            // show up as a difference in the other.
            juce::AudioBuffer<float> out[2] = { in, in };
            juce::AudioBuffer<float> dis[2] = { in, in };
            for (int k = 0; k < 2; ++k)
            {
                overdrive[k].process (out[k]);
                disperser[k].process (dis[k]);
            }
            // Stops at the first differing block: the states would have parted by then, and later
            // blocks would only repeat the failure.
            ASSERT_TRUE (sameBuffers (out[0], out[1])) << "overdrive, block " << block;
            ASSERT_TRUE (sameBuffers (dis[0], dis[1])) << "disperser, block " << block;
        }
    }
}
