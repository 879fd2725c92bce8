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
// key, the value it holds until a mapping step writes it, and whether writing
// it marks the record for printing.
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
        bool marks; // the limiter reports its settings without marking the record
    };

    // Written by (mapping step):
    static constexpr std::array<FieldInfo, numFields> fields { {
        { "maximize", 0.535433f, false },             // mapLimiter
        { "limiter_threshold_db", 0.0f, false },      // mapLimiter
        { "limiter_release_ms", 1.0f, false },        // mapLimiter
        { "beef", 0.0f, true },                       // mapOverdrive, mapSaturator, mapUtility
        { "utility_gain_linear", 1.0f, true },        // mapUtility
        { "utility_width", 1.0f, true },              // mapUtility
        { "soft", 0.416667f, true },                  // mapReverb, then mapOverdrive
        { "clip_amt", 0.700787f, true },              // mapOverdrive
        { "overdrive_drive", 1.0f, true },            // mapOverdrive
        { "overdrive_wet", 0.0f, true },              // mapOverdrive
        { "saturator_drive", 1.1f, true },            // mapSaturator
        { "saturator_post_db_rel", 0.0f, true },      // mapSaturator
        { "saturator_softness", 0.0f, true },         // mapSaturator
        { "saturator_dry_wet", 1.0f, true },          // mapSaturator
        { "hybrid_room", 0.0f, true },                // mapReverb
        { "hybrid_damping", 0.0f, true },             // mapReverb
        { "hybrid_wet", 0.0f, true },                 // mapReverb
        { "eq_air_shelf_db", 0.0f, true },            // mapMacros (the first equaliser's)
        { "soft_eq_band6_db", 0.0f, true },           // mapEqB
        { "beef_eq_band2_db", 0.0f, true },           // none: the rack's beef is fixed at 0
        { "zunk_chain_scale", 0.0f, true },           // mapMacros
        { "dry_mix", 0.0f, true },                    // mapMacros
        { "dispers_amount", 0.0f, true },             // mapDisperser
        { "dispers_frequency", 0.0f, true },          // mapDisperser
        { "voraz_shift_hz", 0.0f, true },             // mapShifter
        { "voraz_delay_ms", 10.0f, true },            // mapShifter
        { "voraz_feedback_pct", 0.0f, true },         // mapShifter
        { "buzz_parallel_wet", 0.0f, true },          // mapBuzzPath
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

    // Takes a mapping pass's values; marks the record unless only fields
    // that do not mark it were written.
    void take (const Values& mapped) noexcept
    {
        for (std::size_t i = 0; i < numFields; ++i)
        {
            values[i] = mapped[i];
            dirty = dirty || fields[i].marks;
        }
    }

    float get (Field f) const noexcept { return values[f]; }
};
} // namespace zr::debug
