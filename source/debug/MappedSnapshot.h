#pragma once

// source/debug/: the parity trace (ParityTrace) and the record of a mapping
// pass it prints (this file). Nothing here includes dsp/ or mapping/; the
// graph fills the record and hands it over.

#include <array>
#include <cstddef>

namespace zr::debug
{
// The settings the mapping derived on its last pass, printed as the
// "mapped_snapshot" trace line. Each graph keeps its own record: every mapping
// pass rewrites every field that has a writer, so a shared record would print
// exactly the same lines, and a per-graph one needs no cross-thread guard.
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

    static constexpr std::array<const char*, numFields> keys {
        "maximize", "limiter_threshold_db", "limiter_release_ms", "beef", "utility_gain_linear",
        "utility_width", "soft", "clip_amt", "overdrive_drive", "overdrive_wet", "saturator_drive",
        "saturator_post_db_rel", "saturator_softness", "saturator_dry_wet", "hybrid_room",
        "hybrid_damping", "hybrid_wet", "eq_air_shelf_db", "soft_eq_band6_db", "beef_eq_band2_db",
        "zunk_chain_scale", "dry_mix", "dispers_amount", "dispers_frequency", "voraz_shift_hz",
        "voraz_delay_ms", "voraz_feedback_pct", "buzz_parallel_wet"
    };

    std::array<float, numFields> values { 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.2f,
                                          1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                          0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    bool dirty = false;

    // A write that marks the record for printing.
    void set (Field f, float v) noexcept
    {
        values[f] = v;
        dirty = true;
    }

    // The limiter reports its settings without marking the record.
    void setQuietly (Field f, float v) noexcept { values[f] = v; }

    float get (Field f) const noexcept { return values[f]; }
};
} // namespace zr::debug
