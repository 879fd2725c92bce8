// Settings the mapping derives for the width stage, the hybrid reverb, the
// utility, the buzz path and the limiter. Expected numbers were worked out by
// hand from the rack's curves.

#include "debug/ParityTrace.h"
#include "dsp/ZRZunkRackGraph.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <utility>

using Step = zr::dsp::ZRZunkRackGraph::Step;
using zr::debug::MappedSnapshot;
using zr::dsp::ZRZunkRackGraph;
namespace mapping = zr::mapping;

namespace
{
using Designs = juce::dsp::IIR::ArrayCoefficients<float>;

mapping::MacroState defaultMacros()
{
    mapping::MacroState m;
    for (std::size_t i = 0; i < mapping::macroSpecs.size(); ++i)
        m[i] = mapping::macroSpecs[i].defaultValue;
    return m;
}

struct MappedGraph : public ::testing::Test
{
    void SetUp() override { graph.prepare ({ 48000.0, 512, 2 }); }

    // Mapping passes queue trace lines; let them land before the next test
    // points the trace somewhere else.
    void TearDown() override { zr::debug::ParityTrace::instance().flush(); }

    void map (std::initializer_list<std::pair<std::size_t, float>> changes)
    {
        auto m = defaultMacros();
        for (const auto& [index, value] : changes)
            m[index] = value;
        graph.applyMacros (m, tuning);
    }

    zr::settings::Tuning tuning;

    float utilityGainDb() const { return 20.0f * std::log10 (graph.snapshot().get (MappedSnapshot::utilityGainLinear)); }

    // The filter's coefficients equal the named design (to float rounding).
    template <std::size_t N>
    static void expectDesign (const juce::dsp::IIR::Coefficients<float>& actual, const std::array<float, N>& design, const char* what)
    {
        const juce::dsp::IIR::Coefficients<float> expected (design);
        ASSERT_EQ (actual.coefficients.size(), expected.coefficients.size()) << what;
        for (int i = 0; i < expected.coefficients.size(); ++i)
            EXPECT_NEAR (actual.coefficients[i], expected.coefficients[i], 1.0e-6f) << what << " coefficient " << i;
    }

    void expectWidthGains (float peakDb, float shelfDb)
    {
        expectDesign (*graph.stage<Step::wideNestedChain>().peakFilter().state,
                      Designs::makePeakFilter (48000.0, 1200.0f, 0.85f, juce::Decibels::decibelsToGain (peakDb)), "peak");
        expectDesign (*graph.stage<Step::wideNestedChain>().highShelfFilter().state,
                      Designs::makeHighShelf (48000.0, 5500.0f, 0.707f, juce::Decibels::decibelsToGain (shelfDb)), "shelf");
    }

    ZRZunkRackGraph graph;
};
} // namespace

TEST_F (MappedGraph, DefaultMacros)
{
    map ({});

    expectWidthGains (0.0f, 0.0f);
    EXPECT_NEAR (graph.stage<Step::utility>().settings().width, 1.0480983f, 1.0e-6f);
    EXPECT_NEAR (utilityGainDb(), 3.24095f, 1.0e-4f); // 3.086 from zunk + 0.155 from width
    EXPECT_NEAR (graph.stage<Step::utility>().gainStage().getGainLinear(), 1.45227f, 1.0e-5f);
    EXPECT_TRUE (graph.stage<Step::utility>().settings().widthOn);

    const auto p = graph.stage<Step::reverb>().parameters();
    EXPECT_NEAR (p.roomSize, 0.6092067f, 1.0e-6f);
    EXPECT_NEAR (p.damping, 0.6166664f, 1.0e-6f);
    EXPECT_NEAR (p.wetLevel, 0.0886065f, 1.0e-6f);
    EXPECT_NEAR (p.dryLevel, 0.9424058f, 1.0e-6f);
    EXPECT_NEAR (p.width, 0.9015748f, 1.0e-6f);
    EXPECT_EQ (p.freezeMode, 0.0f);
    EXPECT_EQ (graph.stage<Step::reverb>().settings().wetLevel, p.wetLevel);
    EXPECT_EQ (graph.stage<Step::reverb>().settings().dryLevel, p.dryLevel);

    EXPECT_NEAR (graph.stage<Step::parallelClipper>().settings().wet, 0.1009943f, 1.0e-6f);
    EXPECT_NEAR (graph.stage<Step::limiter>().settings().thresholdDb, -6.54032f, 1.0e-5f);
    EXPECT_EQ (graph.stage<Step::limiter>().settings().outputDb, 0.0f); // zunk at 100/127: no zunk trim
}

TEST_F (MappedGraph, WidthMacroDrivesTheWidthStageAndTheUtility)
{
    struct Case
    {
        float wide;
        float peakDb, shelfDb, utilityWidth, utilityGainDb;
    };

    const Case cases[] = {
        { 0.0f, -0.65f, 0.0f, 1.0f, 0.93622f },          // disengaged: -2.15 dB in the utility gain
        { 0.01f, -0.65f, 0.0f, 1.0f, 0.96767f },          // a sliver of the width term, still -2.15 dB
        { 0.3f, 0.0f, 0.0f, 1.0286335f, 3.32616f },       // engaged below the centre
        { 0.7f, 0.4347619f, 0.1383333f, 1.0668116f, 3.30367f },
        { 1.0f, 1.1f, 0.35f, 1.0954452f, 3.93622f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "wide " << c.wide);
        map ({ { mapping::kWide, c.wide } });
        expectWidthGains (c.peakDb, c.shelfDb);
        EXPECT_NEAR (graph.stage<Step::utility>().settings().width, c.utilityWidth, 1.0e-6f);
        EXPECT_NEAR (utilityGainDb(), c.utilityGainDb, 2.0e-4f);
        EXPECT_EQ (graph.snapshot().get (MappedSnapshot::utilityWidth), graph.stage<Step::utility>().settings().width);
    }
}

TEST_F (MappedGraph, ZunkAndDryTermsOfTheUtilityGain)
{
    struct Case
    {
        float zunk, dry;
        float gainDb;
    };

    const Case cases[] = {
        { 0.0f, 0.25f, 3.79073f },   // 3.85 + 4 - 4.9 x 0.86 + the width term
        { 0.77f, 0.25f, 3.25310f },  // just below the dead zone: low-zunk term
        { 0.78f, 0.25f, 3.20852f },  // dead zone: neither zunk term
        { 0.79f, 0.25f, 3.23843f },
        { 1.0f, 0.25f, 5.63473f },   // top term +2.6
        { 0.78740156f, 0.04f, 2.39095f }, // dry below 0.05: -0.85 dB
        { 0.78740156f, 0.05f, 3.24095f },
    };

    for (const auto& c : cases)
    {
        map ({ { mapping::kZunk, c.zunk }, { mapping::kDry, c.dry } });
        EXPECT_NEAR (utilityGainDb(), c.gainDb, 2.0e-4f) << "zunk " << c.zunk << " dry " << c.dry;
    }
}

TEST_F (MappedGraph, UtilityTuningAndTheLinkedModel)
{
    {
        tuning.gainDb = 1.5f;
        tuning.lowShelfDb = -3.0f;
        map ({});
        EXPECT_NEAR (utilityGainDb(), 3.24095f + 1.5f, 2.0e-4f);
        expectDesign (*graph.stage<Step::utility>().lowShelfFilter().state, Designs::makeLowShelf (48000.0, 180.0f, 0.707f, juce::Decibels::decibelsToGain (-3.0f)), "shelf");
    }

    // Linked model at zunk 100/127: L = 1, so -7.8 dB of gain and +2 dB of shelf.
    tuning = {};
    tuning.linkedModel = true;
    map ({});
    EXPECT_NEAR (utilityGainDb(), -4.55905f, 2.0e-4f);
    expectDesign (*graph.stage<Step::utility>().lowShelfFilter().state, Designs::makeLowShelf (48000.0, 180.0f, 0.707f, juce::Decibels::decibelsToGain (2.0f)), "linked shelf");

    // Below zunk 0.5 the linked amount is 0 again.
    map ({ { mapping::kZunk, 0.5f } });
    EXPECT_NEAR (utilityGainDb(), 3.44162f, 2.0e-4f);
}

TEST_F (MappedGraph, ReverbWetFollowsZunkAndIsSilencedByHighBuzzOrShift)
{
    struct Case
    {
        float zunk, buzz, shift;
        float wet, damping;
    };

    const Case cases[] = {
        { 0.78740156f, 1.0f, 0.503937f, 0.0f, 0.6166664f },
        { 0.78740156f, 0.19685039f, 1.0f, 0.0f, 0.6166664f },
        { 0.78740156f, 0.93f, 0.503937f, 0.0886065f, 0.6166664f }, // buzz below ~0.9358 keeps it
        { 0.78740156f, 0.19685039f, 0.96f, 0.0886065f, 0.6166664f }, // shift below ~0.9603 keeps it
        { 0.0f, 0.19685039f, 0.503937f, 0.0f, 0.6166664f },         // no zunk chain, no reverb
        { 1.0f, 0.19685039f, 0.503937f, 0.0697687f, 0.8366664f },   // the top of zunk darkens and shortens it
        { 1.0f, 1.0f, 1.0f, 0.0f, 0.8366664f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "zunk " << c.zunk << " buzz " << c.buzz << " shift " << c.shift);
        map ({ { mapping::kZunk, c.zunk }, { mapping::kBuzz, c.buzz }, { mapping::kShift, c.shift } });
        const auto p = graph.stage<Step::reverb>().parameters();
        EXPECT_NEAR (p.wetLevel, c.wet, 1.0e-6f);
        EXPECT_NEAR (p.dryLevel, 1.0f - 0.65f * c.wet, 1.0e-6f);
        EXPECT_NEAR (p.damping, c.damping, 1.0e-6f);
        EXPECT_EQ (graph.stage<Step::reverb>().settings().wetLevel, p.wetLevel);
        EXPECT_FALSE (graph.reverbGate (512) && c.wet == 0.0f);
        EXPECT_EQ (graph.snapshot().get (MappedSnapshot::hybridWet), p.wetLevel);
    }

    EXPECT_EQ (graph.stage<Step::parallelClipper>().settings().wet, 1.0f);
}
