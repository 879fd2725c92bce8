#pragma once

// source/mapping/: the macro layer. The twelve macros (MacroSpecs), the pure
// mapping from their smoothed positions to the settings of every stage
// (MacroMapping, MacroCurves, ShifterCurves) and the knob texts built from the
// same curves (MacroDisplay). Nothing here holds audio, designs a filter or
// knows a stage type: the mapping depends only on shared/ (the settings
// structs and the tuning value among it); it never reads the environment.
// The graph (source/dsp/) calls it and hands each stage its settings.

#include "debug/MappedSnapshot.h"
#include "mapping/MacroSpecs.h"
#include "shared/settings/StageSettings.h"
#include "shared/settings/Tuning.h"

#include <array>

namespace zr::mapping
{
// Rack controls that no macro drives; the mapping feeds these fixed values.
inline constexpr float kRackMaximize = 0.535433f; // 68/127
inline constexpr float kRackBeef = 0.0f;
inline constexpr float kLimiterSoft = 0.416667f;
inline constexpr float kClipAmount = 0.700787f;

// Positions on the rack's 0..127 macro grid, as the single-precision literals
// the mapping uses.
inline constexpr float kGrid100 = 0.78740156f;   // 100/127
inline constexpr float kGridCentre = 0.503937f;  // 64/127
inline constexpr float kGridTopSpan = 0.21259844f; // 27/127, from 100 to the top

// Quantities derived from the macros that several stage groups share.
struct DerivedMacros
{
    float zunkAmount = 0.0f; // zunk clamped to 0..1
    float zunkChain = 0.0f;  // zunkAmount x 100/127, clamped to 0..1
    float zunkExcess = 0.0f; // zunkAmount - 100/127 (negative below position 100)
    float zunkTop = 0.0f;    // position from 100 to 127 as 0..1
    float zunkSmooth = 0.0f; // smoothstep of zunkAmount
    float wideAmount = 0.0f; // wide clamped to 0..1
    bool wideEngaged = false;

    static DerivedMacros from (const MacroState& m) noexcept;
};

inline float clamp01 (float v) noexcept { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
inline float smoothstep (float x) noexcept { return x * x * (3.0f - 2.0f * x); }

// An equaliser's eight band centres (Hz) and base gains (dB).
struct EqTable
{
    std::array<float, 8> frequencyHz {};
    std::array<float, 8> gainDb {};
};
extern const EqTable kEqATable, kEqBTable;

// What an equaliser's voicing reads from the macros and the rack's fixed
// controls.
struct EqControls
{
    float airAmount = 0.0f;
    float zunkAmount = 0.787402f;
    float maximizeAmount = kRackMaximize;
    float beefAmount = kRackBeef;
    float softAmount = 1.0f;
    float softBand6Db = 0.0f;
    bool eqBMode = false;
    bool alternateMode = false;
    settings::EqTuning tuning; // only the second equaliser's voicing listens to it
};

// The values of the "mapped_snapshot" trace line, in the record's field
// order (the record's table gives each its key and initial value).
using Snap = debug::MappedSnapshot;
struct MappedValues
{
    Snap::Values values = Snap::initialValues();

    float& operator[] (Snap::Field f) noexcept { return values[f]; }
    float operator[] (Snap::Field f) const noexcept { return values[f]; }
};

// Everything one mapping pass derives, in the order the graph applies it.
struct RackSettings
{
    // The block flow reads these unclamped: the dry mix and the chain's gates.
    float rawDry = 0.25f;
    float rawWide = 0.0f;
    float rawDispers = 0.0f;
    float rawZunk = 0.0f;

    settings::ZunkChainSettings zunkChain;
    settings::WidthSettings width;
    settings::DynamicsSettings ott, ottPass2, mbc; // the three MBC stages share theirs
    settings::ReverbSettings reverb;
    settings::DisperserSettings disperser;
    settings::ShifterSettings shifter;
    settings::EqSettings eqA, eqB;
    settings::OverdriveSettings overdrive;
    settings::SaturatorSettings saturator;
    settings::UtilitySettings utility;
    settings::ParallelClipperSettings parallelClipper;
    settings::LimiterSettings limiter;

    MappedValues snapshot;
};

// One mapping pass: every setting recomputed from the incoming positions and
// the tuning. The stages that tune their own running models get their part of
// the tuning inside their settings. Allocates nothing; safe on the audio
// thread.
RackSettings mapMacros (const MacroState& m, const settings::Tuning& tuning) noexcept;

// The steps of mapMacros, one per stage or group. Each fills its own settings
// and the snapshot values it owns.
settings::ZunkChainSettings mapZunkChain (const DerivedMacros& d) noexcept;
// A multiband device's voicing at a zunk amount (the stages' own is their
// place in the chain: OTT, OTT pass 2, then three MBC).
settings::DynamicsSettings dynamicsVoicing (settings::DynamicsKind kind, float zunkAmount,
                                            const settings::DynamicsTuning& tuning = {}) noexcept;
settings::WidthSettings mapWidth (const DerivedMacros& d) noexcept;
settings::ReverbSettings mapReverb (const MacroState& m, const DerivedMacros& d, MappedValues& snap) noexcept;
// The reverb's room size for an AIR position (the macro is not a host
// parameter, so in the plug-in it always sits at its default).
float reverbRoomSize (float air) noexcept;
settings::DisperserSettings mapDisperser (const MacroState& m, const settings::DisperserTuning& tuning, MappedValues& snap) noexcept;
// The disperser's voicing for an amount, a Disp. Freq. position and a Q
// amount (each 0..1): its depth, mode, centre, section counts, Q and centre
// smoothing. The settings carry the tuning on to the stage's running model.
settings::DisperserSettings disperserVoicing (float amount, float frequency, float qAmount,
                                              const settings::DisperserTuning& tuning = {}) noexcept;
settings::ShifterSettings mapShifter (const MacroState& m, float outputTuningDb, MappedValues& snap) noexcept;
settings::EqSettings mapEqA (const MacroState& m, const DerivedMacros& d) noexcept;
// The controls each equaliser's voicing reads in a pass.
EqControls eqAControls (const MacroState& m, const DerivedMacros& d) noexcept;
EqControls eqBControls (const MacroState& m, const DerivedMacros& d) noexcept;
settings::EqSettings mapEqB (const MacroState& m, const DerivedMacros& d, const settings::EqTuning& tuning, MappedValues& snap) noexcept;
settings::OverdriveSettings mapOverdrive (const MacroState& m, const DerivedMacros& d, const settings::Tuning& tuning,
                                          MappedValues& snap) noexcept;
settings::SaturatorSettings mapSaturator (const DerivedMacros& d, MappedValues& snap) noexcept;
settings::UtilitySettings mapUtility (const MacroState& m, const DerivedMacros& d, const settings::Tuning& tuning,
                                     MappedValues& snap) noexcept;
float mapBuzzPath (const MacroState& m, MappedValues& snap) noexcept;
settings::LimiterSettings mapLimiter (const DerivedMacros& d, const settings::LimiterTuning& tuning, MappedValues& snap) noexcept;

// The nested chain behind the wide macro runs while the macro is disengaged
// or at/above its centre, and stays out between those ranges.
bool wideChainRuns (float wideAmount) noexcept;

// The limiter's working values for a zunk amount and a maximize and soft
// setting: one of four voicings, the zunk trim and the tuning's offsets.
settings::LimiterSettings limiterVoicing (float zunkAmount, float maximize, float soft,
                                          const settings::LimiterTuning& tuning = {}) noexcept;

// An equaliser's voicing: every band's gain, Q and activity, the shelves and
// the output trim for its table and controls (the EQ B voicing also reads the
// tuning offsets in its controls). Fills every field but engaged.
settings::EqSettings eqVoicing (const EqTable& table, const EqControls& c) noexcept;
} // namespace zr::mapping
