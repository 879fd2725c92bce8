#pragma once

// source/debug/: the parity trace (ParityTrace) and the record of a mapping
// pass it prints (this file). Nothing here includes dsp/ or mapping/; the
// mapping writes the record's values, the graph keeps the record and hands
// it to the trace.

#include <array>
#include <cstddef>

namespace zr::debug
{
// The "mapped_snapshot" trace line: its fields in print order, each with its
// key and the value it holds until a mapping step writes it.
struct MappedSnapshot
{
    enum Field : std::size_t
    {
        maximize,
        limiterThresholdDb,
        limiterReleaseMs,
        beef,
        utilityGainLinear,
        utilityWidth,
        soft,
        clipAmt,
        overdriveDrive,
        overdriveWet,
        saturatorDrive,
        saturatorPostDbRel,
        saturatorSoftness,
        saturatorDryWet,
        hybridRoom,
        hybridDamping,
        hybridWet,
        eqAirShelfDb,
        softEqBand6Db,
        beefEqBand2Db,
        zunkChainScale,
        dryMix,
        dispersAmount,
        dispersFrequency,
        vorazShiftHz,
        vorazDelayMs,
        vorazFeedbackPct,
        buzzParallelWet,
        numFields
    };

    struct FieldInfo
    {
        const char* key;
        float initial;
    };

    // Written by (mapping step):
    static constexpr std::array<FieldInfo, numFields> fields { {
        { "maximize", 0.535433f },           // mapLimiter
        { "limiter_threshold_db", 0.0f },    // mapLimiter
        { "limiter_release_ms", 1.0f },      // mapLimiter
        { "beef", 0.0f },                    // mapOverdrive, mapSaturator, mapUtility
        { "utility_gain_linear", 1.0f },     // mapUtility
        { "utility_width", 1.0f },           // mapUtility
        { "soft", 0.416667f },               // mapReverb, then mapOverdrive
        { "clip_amt", 0.700787f },           // mapOverdrive
        { "overdrive_drive", 1.0f },         // mapOverdrive
        { "overdrive_wet", 0.0f },           // mapOverdrive
        { "saturator_drive", 1.1f },         // mapSaturator
        { "saturator_post_db_rel", 0.0f },   // mapSaturator
        { "saturator_softness", 0.0f },      // mapSaturator
        { "saturator_dry_wet", 1.0f },       // mapSaturator
        { "hybrid_room", 0.0f },             // mapReverb
        { "hybrid_damping", 0.0f },          // mapReverb
        { "hybrid_wet", 0.0f },              // mapReverb
        { "eq_air_shelf_db", 0.0f },         // mapMacros (the first equaliser's)
        { "soft_eq_band6_db", 0.0f },        // mapEqB
        { "beef_eq_band2_db", 0.0f },        // none: the rack's beef is fixed at 0
        { "zunk_chain_scale", 0.0f },        // mapMacros
        { "dry_mix", 0.0f },                 // mapMacros
        { "dispers_amount", 0.0f },          // mapDisperser
        { "dispers_frequency", 0.0f },       // mapDisperser
        { "voraz_shift_hz", 0.0f },          // mapShifter
        { "voraz_delay_ms", 10.0f },         // mapShifter
        { "voraz_feedback_pct", 0.0f },      // mapShifter
        { "buzz_parallel_wet", 0.0f },       // mapBuzzPath
    } };

    using Values = std::array<float, numFields>;

    static constexpr Values initialValues() noexcept
    {
        Values v {};
        for (std::size_t i = 0; i < numFields; ++i)
            v[i] = fields[i].initial;
        return v;
    }

    Values values = initialValues();
    bool dirty = false;

    // Takes a mapping pass's values and marks the record for printing.
    void take (const Values& mapped) noexcept
    {
        values = mapped;
        dirty = true;
    }

    float get (Field f) const noexcept { return values[f]; }
};
} // namespace zr::debug
