// The one place the ZR_ZUNK_* tuning is read from the environment: each
// variable keeps the way the rack has always parsed it (atof or strtof, the
// clamps of its integers, what an unusable value falls back to), and a block
// snapshot serves the reads as getenv did at its start.
#include "shared/env/EnvVars.h"
#include "shared/env/TuningReader.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>

using zr::settings::Tuning;

namespace
{
// The field a variable lands in, as a float; unset optionals read as NaN.
using Field = std::function<float (const Tuning&)>;

template <typename T>
float orNan (const std::optional<T>& v)
{
    return v.has_value() ? (float) *v : std::nanf ("");
}
} // namespace

TEST (TuningReader, EachVariableParsesAndFallsBackAsTheRackReadsIt)
{
    struct Case
    {
        const char* name;
        const char* value; // nullptr: unset
        Field field;
        float expected;    // NaN: no value (the user of the field decides)
    };

    const float none = std::nanf ("");
    const Case cases[] = {
        // Plain floats: unparseable text is 0, infinite or NaN is the default.
        { "ZR_ZUNK_OTT_ATTACK_MS", nullptr, [] (auto& t) { return t.dynamics.ottAttackMs; }, 2.0f },
        { "ZR_ZUNK_OTT_ATTACK_MS", "5.5", [] (auto& t) { return t.dynamics.ottAttackMs; }, 5.5f },
        { "ZR_ZUNK_OTT_ATTACK_MS", "fast", [] (auto& t) { return t.dynamics.ottAttackMs; }, 0.0f },
        { "ZR_ZUNK_OTT_ATTACK_MS", "inf", [] (auto& t) { return t.dynamics.ottAttackMs; }, 2.0f },
        { "ZR_ZUNK_LIMITER_RELEASE_SCALE", "nan", [] (auto& t) { return t.limiter.releaseScale; }, 1.0f },
        { "ZR_ZUNK_EQB_MID_DB", "-1.25", [] (auto& t) { return t.eqB.midDb; }, -1.25f },
        { "ZR_ZUNK_GAIN_DB", "1e40", [] (auto& t) { return t.gainDb; }, 0.0f }, // overflows to infinity
        // The disperser's and the shifter's floats read through strtof.
        { "ZR_ZUNK_DISPERS_CHAIN_GAIN", "0.9", [] (auto& t) { return t.disperser.chainGain; }, 0.9f },
        { "ZR_ZUNK_DISPERS_PHASER_MIN_HZ", "nan", [] (auto& t) { return t.disperser.phaserMinHz; }, 70.0f },
        { "ZR_ZUNK_DISPERS_PHASER_MAX_HZ", "inf", [] (auto& t) { return t.disperser.phaserMaxHz; }, 18500.0f },
        { "ZR_ZUNK_SHIFT_OUTPUT_DB", "loud", [] (auto& t) { return t.shiftOutputDb; }, 0.0f },
        // Integers clamp to their ranges; unparseable text is 0.
        { "ZR_ZUNK_MBD_PHASE_ORDER", nullptr, [] (auto& t) { return (float) t.dynamics.mbdPhaseOrder; }, 2.0f },
        { "ZR_ZUNK_MBD_PHASE_ORDER", "9", [] (auto& t) { return (float) t.dynamics.mbdPhaseOrder; }, 4.0f },
        { "ZR_ZUNK_MBD_PHASE_ORDER", "-1", [] (auto& t) { return (float) t.dynamics.mbdPhaseOrder; }, 0.0f },
        { "ZR_ZUNK_OTT_PER_BAND_MODEL", "7", [] (auto& t) { return (float) t.dynamics.ottPerBandModel; }, 4.0f },
        { "ZR_ZUNK_MBC_PER_BAND_PHASE_ORDER", "9", [] (auto& t) { return (float) t.dynamics.mbcPerBandPhaseOrder; }, 4.0f },
        { "ZR_ZUNK_OVERDRIVE_SHAPE", "9", [] (auto& t) { return (float) t.overdrive.shape; }, 6.0f },
        { "ZR_ZUNK_OVERDRIVE_SHAPE", "-3", [] (auto& t) { return (float) t.overdrive.shape; }, 0.0f },
        { "ZR_ZUNK_OVERDRIVE_WET_DELAY_SAMPLES", "20", [] (auto& t) { return (float) t.overdrive.wetDelaySamples; }, 8.0f },
        { "ZR_ZUNK_LIMITER_OUTPUT_DELAY_SAMPLES", "2000", [] (auto& t) { return (float) t.limiter.outputDelaySamples; }, 1024.0f },
        { "ZR_ZUNK_LIMITER_OUTPUT_DELAY_SAMPLES", "abc", [] (auto& t) { return (float) t.limiter.outputDelaySamples; }, 0.0f },
        { "ZR_ZUNK_DRY_ALIGN_SAMPLES", "-9000", [] (auto& t) { return (float) t.dryAlignSamples; }, -512.0f },
        { "ZR_ZUNK_DRY_ALIGN_SAMPLES", "9000", [] (auto& t) { return (float) t.dryAlignSamples; }, 8192.0f },
        // Integers whose users tell unset from a value keep it as given.
        { "ZR_ZUNK_MBD_MODEL_DELAY", nullptr, [] (auto& t) { return orNan (t.dynamics.mbdModelDelay); }, none },
        { "ZR_ZUNK_MBD_MODEL_DELAY", "-2", [] (auto& t) { return orNan (t.dynamics.mbdModelDelay); }, -2.0f },
        { "ZR_ZUNK_MBD_MODEL_DELAY", "abc", [] (auto& t) { return orNan (t.dynamics.mbdModelDelay); }, 0.0f },
        { "ZR_ZUNK_MBC_PER_BAND_MODEL", "5", [] (auto& t) { return orNan (t.dynamics.mbcPerBandModel); }, 5.0f },
        { "ZR_ZUNK_ZUNK_CREST_TILT", "0", [] (auto& t) { return orNan (t.overdrive.crestTilt); }, 0.0f },
        // Floats whose default belongs to their user: a usable value or none.
        { "ZR_ZUNK_OTT_UPWARD_REF", "0.01", [] (auto& t) { return orNan (t.dynamics.ottUpwardRef); }, 0.01f },
        { "ZR_ZUNK_OTT_UPWARD_REF", "inf", [] (auto& t) { return orNan (t.dynamics.ottUpwardRef); }, none },
        { "ZR_ZUNK_OVERDRIVE_FILTER_POST_SHELF_HZ", "junk", [] (auto& t) { return orNan (t.overdrive.filterPostShelfHz); }, 0.0f },
        { "ZR_ZUNK_DISPERS_CENTER_SMOOTH_SEC", "nan", [] (auto& t) { return orNan (t.disperser.centerSmoothSec); }, none },
        { "ZR_ZUNK_DISPERS_CENTER_SMOOTH_SEC", "slow", [] (auto& t) { return orNan (t.disperser.centerSmoothSec); }, 0.0f },
        // The ceiling counts as given once set, whatever its text (0 if unusable).
        { "ZR_ZUNK_LIMITER_CEILING_DB", nullptr, [] (auto& t) { return orNan (t.limiter.ceilingDb); }, none },
        { "ZR_ZUNK_LIMITER_CEILING_DB", "oops", [] (auto& t) { return orNan (t.limiter.ceilingDb); }, 0.0f },
        { "ZR_ZUNK_LIMITER_CEILING_DB", "nan", [] (auto& t) { return orNan (t.limiter.ceilingDb); }, 0.0f },
        { "ZR_ZUNK_LIMITER_CEILING_DB", "-2", [] (auto& t) { return orNan (t.limiter.ceilingDb); }, -2.0f },
        // Switches: on at an integer of 1 or more.
        { "ZR_ZUNK_LINKED_MODEL", "1", [] (auto& t) { return (float) t.linkedModel; }, 1.0f },
        { "ZR_ZUNK_LINKED_MODEL", "0", [] (auto& t) { return (float) t.linkedModel; }, 0.0f },
        { "ZR_ZUNK_OVERDRIVE_LIVE_TOPOLOGY", "2", [] (auto& t) { return (float) t.overdrive.liveTopology; }, 1.0f },
        { "ZR_ZUNK_OVERDRIVE_LIVE_TOPOLOGY", "yes", [] (auto& t) { return (float) t.overdrive.liveTopology; }, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.name) + "=" + (c.value != nullptr ? c.value : "<unset>"));
        zr::test::ScopedEnv variable (c.name, c.value);
        const float actual = c.field (zr::env::readTuning());
        if (std::isnan (c.expected))
            EXPECT_TRUE (std::isnan (actual)) << actual;
        else
            EXPECT_EQ (actual, c.expected);
    }
}

// With nothing set the reader gives the defaults the tuning value starts
// with, so a default-built tuning is the rack without overrides.
TEST (TuningReader, AnUnsetEnvironmentGivesTheDefaultTuning)
{
    const auto read = zr::env::readTuning();
    const Tuning defaults;
    EXPECT_EQ (read.disperser.chainGain, defaults.disperser.chainGain);
    EXPECT_EQ (read.dynamics.ottPerBandOutputDb, defaults.dynamics.ottPerBandOutputDb);
    EXPECT_EQ (read.overdrive.filterWetShelfHz, defaults.overdrive.filterWetShelfHz);
    EXPECT_EQ (read.limiter.outputDelaySamples, 0);
    EXPECT_FALSE (read.limiter.ceilingDb.has_value());
    EXPECT_FALSE (read.dynamics.mbdModelDelay.has_value());
    EXPECT_FALSE (read.linkedModel);
}

// On a thread with a block snapshot the reader answers as the environment
// stood when the snapshot was taken.
TEST (TuningReader, ABlockSnapshotServesTheReads)
{
    zr::test::ScopedEnv gain ("ZR_ZUNK_GAIN_DB", "1.5");
    zr::env::BlockSnapshot storage;
    const zr::env::ScopedBlockSnapshot scope (storage);
    ASSERT_NE (zr::env::snapshotForThisThread(), nullptr);

    zr::test::ScopedEnv changed ("ZR_ZUNK_GAIN_DB", "-3");
    EXPECT_EQ (zr::env::readTuning().gainDb, 1.5f);
}
