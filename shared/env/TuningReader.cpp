/*
 * Builds a complete tuning from the environment by running one table of variables over a fresh
 * default object. Each table row pairs a variable name with a parser instance whose template
 * arguments spell out the field it writes, so readTuning needs nothing but a loop. The parsers get
 * their text through the lookups in EnvVars.h, so on a thread with an installed block snapshot the
 * whole result describes one moment. Without a snapshot each row looks at the live environment
 * separately. No state is kept between calls, and the choice of parser alone decides what unset,
 * unparseable, non-finite or out-of-range text does to a field.
 */
#include "shared/env/TuningReader.h"

#include "shared/env/EnvVars.h"

#include <cmath>
#include <limits>

namespace zr::env
{
namespace
{
// Passed as the default to plainFloat and guardedFloat, which hand a default back unchecked but
// never let a NaN from the text through. A NaN result therefore means "unset or not finite" and
// cannot be mistaken for a number somebody typed, as a finite marker such as 0 or -1 could.
constexpr float kNone = std::numeric_limits<float>::quiet_NaN();

// A value only when the variable gives a finite number; otherwise the reader
// of the field falls back on a value of its own.
std::optional<float> finiteOrNone (float v) noexcept
{
    // Text that does not parse arrives here as 0, which is finite, so "abc" yields a value of 0
    // rather than no value.
    if (std::isfinite (v))
        return v;
    // Reached for an unset variable and for text such as "nan" or "inf" alike, since both come in
    // as kNone.
    return std::nullopt;
}

// Set at all: its value (0 for text that is not a finite number).
std::optional<float> whenSet (const char* name) noexcept
{
    // Presence has to be tested separately: plainFloat with a default of 0 returns 0 both for an
    // unset variable and for the text "0".
    if (! isSet (name))
        return std::nullopt;
    // The 0 is what "inf" or "nan" turns into here, so a variable that is present still gives a
    // value. This is the difference from finiteOrNone, which would drop such text.
    return plainFloat (name, 0.0f);
}

using T = settings::Tuning;
using Dyn = settings::DynamicsTuning;
using Disp = settings::DisperserTuning;
using Eq = settings::EqTuning;
using Drive = settings::OverdriveTuning;
using Lim = settings::LimiterTuning;

// The ways a variable is parsed. Each template names its field by the path
// of members that leads to it from the tuning, and starts from the field's
// default (the value a fresh tuning holds) where the parse falls back on one.
template <auto... path>
void plain (const char* name, T& t) noexcept
{
    // The fold applies the member pointers from left to right: plain<&T::eqB, &Eq::midDb> expands
    // to (t .* &T::eqB) .* &Eq::midDb, that is t.eqB.midDb. It must bind as a reference, because a
    // copy would take the parsed value and leave the tuning unchanged.
    auto& field = (t .* ... .* path);
    // The field is both the default and the target, so it must still hold its initial value here.
    // "-3.5" stores -3.5, "abc" stores 0, and an unset variable or "inf" leaves the field as it
    // was. No range is applied.
    field = plainFloat (name, field);
}

// Differs from plain only in the conversion: strtof rounds the decimal text straight to float,
// whereas atof rounds to double first and the cast rounds again. The two can differ in the last
// bit, so moving a variable from one to the other can change its value.
template <auto... path>
void guarded (const char* name, T& t) noexcept
{
    // A reference again, so that the assignment reaches the tuning itself.
    auto& field = (t .* ... .* path);
    // Guards against NaN and infinity only; any finite number, however large or negative, is
    // stored as given.
    field = guardedFloat (name, field);
}

// The limits come before the path because the trailing pack takes every argument that follows. For
// <-512, 8192, ...> the text "9000" gives 8192 and "-600" gives -512, while text without a number
// counts as 0 and is then held within the limits.
template <int lo, int hi, auto... path>
void clamped (const char* name, T& t) noexcept
{
    // The path is resolved once and used for both the default and the result.
    auto& field = (t .* ... .* path);
    // When the variable is unset the default comes back without being clamped, so a default
    // outside lo..hi would pass through unchanged.
    field = clampedInteger (name, field, lo, hi);
}

// Does not start from the field's default: an unset variable writes false whatever the fresh
// tuning held. "1" and "2" switch on; "0", "-1" and "yes" (which atoi reads as 0) switch off.
template <auto... path>
void flag (const char* name, T& t) noexcept
{
    (t .* ... .* path) = env::switchOn (name);
}

// Stores the integer without limits and replaces the default with an empty optional when the
// variable is unset. Whoever reads the field has to deal with both the missing value and an
// unexpected number.
template <auto... path>
void optionalInteger (const char* name, T& t) noexcept
{
    (t .* ... .* path) = env::integer (name);
}

// Unset unless the text is a finite number.
template <auto... path>
void finitePlain (const char* name, T& t) noexcept
{
    (t .* ... .* path) = finiteOrNone (plainFloat (name, kNone));
}

// The strtof counterpart of finitePlain: unset, NaN and infinite text all leave the field empty.
template <auto... path>
void finiteGuarded (const char* name, T& t) noexcept
{
    (t .* ... .* path) = finiteOrNone (guardedFloat (name, kNone));
}

// Here the presence of the variable is what counts: "nan" gives 0, where finitePlain would leave
// the field empty.
template <auto... path>
void anyWhenSet (const char* name, T& t) noexcept
{
    (t .* ... .* path) = whenSet (name);
}

// One row of the table. The field's path is part of the function's type arguments, so a plain
// function pointer is enough and the table can be a compile-time constant.
struct Variable
{
    // Must begin with ZR_ZUNK_: other names bypass the snapshot and go to getenv, and the
    // snapshot's fingerprint would not reflect a change in them.
    const char* name;
    // Writes exactly one field of t. The signature is shared by all the parsers, and noexcept is
    // part of the pointer's type, so a new parser has to be noexcept too.
    void (*read) (const char* name, T& t) noexcept;
};

// Every ZR_ZUNK_* tuning variable: its name, how it is parsed and the field
// it sets.
constexpr Variable kVariables[] = {
    { "ZR_ZUNK_LINKED_MODEL", flag<&T::linkedModel> },
    { "ZR_ZUNK_GAIN_DB", plain<&T::gainDb> },
    { "ZR_ZUNK_LOW_SHELF_DB", plain<&T::lowShelfDb> },
    { "ZR_ZUNK_SHIFT_OUTPUT_DB", guarded<&T::shiftOutputDb> },
    { "ZR_ZUNK_DRY_ALIGN_SAMPLES", clamped<-512, 8192, &T::dryAlignSamples> },
    { "ZR_ZUNK_EXACT_MATH", flag<&T::exactMaths> },
    { "ZR_ZUNK_OTT_ATTACK_MS", plain<&T::dynamics, &Dyn::ottAttackMs> },
    { "ZR_ZUNK_OTT_RELEASE_MS", plain<&T::dynamics, &Dyn::ottReleaseMs> },
    { "ZR_ZUNK_OTT_UPWARD_REF", finitePlain<&T::dynamics, &Dyn::ottUpwardRef> },
    { "ZR_ZUNK_OTT_UPWARD_MAX_SCALE", plain<&T::dynamics, &Dyn::ottUpwardMaxScale> },
    { "ZR_ZUNK_OTT_PASS2_UPWARD_SCALE", plain<&T::dynamics, &Dyn::ottPass2UpwardScale> },
    { "ZR_ZUNK_OTT_CURVE_EXP", plain<&T::dynamics, &Dyn::ottCurveExp> },
    { "ZR_ZUNK_OTT_PASS2_INPUT_DB", plain<&T::dynamics, &Dyn::ottPass2InputDb> },
    { "ZR_ZUNK_OTT_PASS2_OUTPUT_DB", plain<&T::dynamics, &Dyn::ottPass2OutputDb> },
    { "ZR_ZUNK_OTT_PASS2_LOW_DB", plain<&T::dynamics, &Dyn::ottPass2LowDb> },
    { "ZR_ZUNK_OTT_PASS2_MID_DB", plain<&T::dynamics, &Dyn::ottPass2MidDb> },
    { "ZR_ZUNK_OTT_PASS2_HIGH_DB", plain<&T::dynamics, &Dyn::ottPass2HighDb> },
    { "ZR_ZUNK_OTT_PER_BAND_MODEL", clamped<0, 4, &T::dynamics, &Dyn::ottPerBandModel> },
    { "ZR_ZUNK_OTT_PER_BAND_AMOUNT", plain<&T::dynamics, &Dyn::ottPerBandAmount> },
    { "ZR_ZUNK_OTT_PER_BAND_OUTPUT_DB", plain<&T::dynamics, &Dyn::ottPerBandOutputDb> },
    { "ZR_ZUNK_MBC_PER_BAND_MODEL", optionalInteger<&T::dynamics, &Dyn::mbcPerBandModel> },
    { "ZR_ZUNK_MBC_PER_BAND_PHASE_ORDER", clamped<0, 4, &T::dynamics, &Dyn::mbcPerBandPhaseOrder> },
    { "ZR_ZUNK_MBC_PER_BAND_AMOUNT", plain<&T::dynamics, &Dyn::mbcPerBandAmount> },
    { "ZR_ZUNK_MBC_PER_BAND_INPUT_DB", plain<&T::dynamics, &Dyn::mbcPerBandInputDb> },
    { "ZR_ZUNK_MBC_PER_BAND_OUTPUT_DB", plain<&T::dynamics, &Dyn::mbcPerBandOutputDb> },
    { "ZR_ZUNK_MBC_PER_BAND_COMP_SCALE", plain<&T::dynamics, &Dyn::mbcPerBandCompScale> },
    { "ZR_ZUNK_MBD_PHASE_LOW_SCALE", plain<&T::dynamics, &Dyn::mbdPhaseLowScale> },
    { "ZR_ZUNK_MBD_PHASE_HIGH_SCALE", plain<&T::dynamics, &Dyn::mbdPhaseHighScale> },
    { "ZR_ZUNK_MBD_PHASE_ORDER", clamped<0, 4, &T::dynamics, &Dyn::mbdPhaseOrder> },
    { "ZR_ZUNK_MBD_MODEL_DELAY", optionalInteger<&T::dynamics, &Dyn::mbdModelDelay> },
    { "ZR_ZUNK_DISPERS_AMOUNT_POW", guarded<&T::disperser, &Disp::amountPow> },
    { "ZR_ZUNK_DISPERS_BASE_Q_MAX", guarded<&T::disperser, &Disp::baseQMax> },
    { "ZR_ZUNK_DISPERS_BASE_Q_MIN", guarded<&T::disperser, &Disp::baseQMin> },
    { "ZR_ZUNK_DISPERS_CHAIN_GAIN", guarded<&T::disperser, &Disp::chainGain> },
    { "ZR_ZUNK_DISPERS_ENV_AMOUNT", guarded<&T::disperser, &Disp::envAmount> },
    { "ZR_ZUNK_DISPERS_ENV_ATTACK_SEC", guarded<&T::disperser, &Disp::envAttackSec> },
    { "ZR_ZUNK_DISPERS_ENV_OCTAVES", guarded<&T::disperser, &Disp::envOctaves> },
    { "ZR_ZUNK_DISPERS_ENV_RELEASE_SEC", guarded<&T::disperser, &Disp::envReleaseSec> },
    { "ZR_ZUNK_DISPERS_EQ_EIGHT", guarded<&T::disperser, &Disp::eqEight> },
    { "ZR_ZUNK_DISPERS_FREQ_STAGE_MIN", guarded<&T::disperser, &Disp::freqStageMin> },
    { "ZR_ZUNK_DISPERS_FREQ_STAGE_POW", guarded<&T::disperser, &Disp::freqStagePow> },
    { "ZR_ZUNK_DISPERS_HIGH_SHELF_DB", guarded<&T::disperser, &Disp::highShelfDb> },
    { "ZR_ZUNK_DISPERS_HIGH_SHELF_Q", guarded<&T::disperser, &Disp::highShelfQ> },
    { "ZR_ZUNK_DISPERS_KH_MAX_STAGES", guarded<&T::disperser, &Disp::khMaxStages> },
    { "ZR_ZUNK_DISPERS_LOW_ROLL_CENTER_ATTACK_SEC", guarded<&T::disperser, &Disp::lowRollCenterAttackSec> },
    { "ZR_ZUNK_DISPERS_LOW_ROLL_CENTER_RELEASE_SEC", guarded<&T::disperser, &Disp::lowRollCenterReleaseSec> },
    { "ZR_ZUNK_DISPERS_LOW_ROLL_ENV_ATTACK_SEC", guarded<&T::disperser, &Disp::lowRollEnvAttackSec> },
    { "ZR_ZUNK_DISPERS_LOW_ROLL_ENV_RELEASE_SEC", guarded<&T::disperser, &Disp::lowRollEnvReleaseSec> },
    { "ZR_ZUNK_DISPERS_LOW_ROLL_FREQ_NORM_MAX", guarded<&T::disperser, &Disp::lowRollFreqNormMax> },
    { "ZR_ZUNK_DISPERS_LOW_ROLL_HIGH_HZ", guarded<&T::disperser, &Disp::lowRollHighHz> },
    { "ZR_ZUNK_DISPERS_LOW_ROLL_KH_STAGES", guarded<&T::disperser, &Disp::lowRollKhStages> },
    { "ZR_ZUNK_DISPERS_LOW_ROLL_LFO_MIX", guarded<&T::disperser, &Disp::lowRollLfoMix> },
    { "ZR_ZUNK_DISPERS_LOW_ROLL_LOW_HZ", guarded<&T::disperser, &Disp::lowRollLowHz> },
    { "ZR_ZUNK_DISPERS_LOW_ROLL_OUTPUT_GAIN", guarded<&T::disperser, &Disp::lowRollOutputGain> },
    { "ZR_ZUNK_DISPERS_LOW_ROLL_PHASER_DRY_WET", guarded<&T::disperser, &Disp::lowRollPhaserDryWet> },
    { "ZR_ZUNK_DISPERS_LOW_ROLL_PHASER_STAGES", guarded<&T::disperser, &Disp::lowRollPhaserStages> },
    { "ZR_ZUNK_DISPERS_LOW_SHELF_DB", guarded<&T::disperser, &Disp::lowShelfDb> },
    { "ZR_ZUNK_DISPERS_LOW_SHELF_Q", guarded<&T::disperser, &Disp::lowShelfQ> },
    { "ZR_ZUNK_DISPERS_PHASER_CF_POW", guarded<&T::disperser, &Disp::phaserCfPow> },
    { "ZR_ZUNK_DISPERS_PHASER_CHAIN_OUTPUT_GAIN", guarded<&T::disperser, &Disp::phaserChainOutputGain> },
    { "ZR_ZUNK_DISPERS_PHASER_DRY_WET", guarded<&T::disperser, &Disp::phaserDryWet> },
    { "ZR_ZUNK_DISPERS_PHASER_LFO_BEATS", guarded<&T::disperser, &Disp::phaserLfoBeats> },
    { "ZR_ZUNK_DISPERS_PHASER_LFO_BPM", guarded<&T::disperser, &Disp::phaserLfoBpm> },
    { "ZR_ZUNK_DISPERS_PHASER_MAX_HZ", guarded<&T::disperser, &Disp::phaserMaxHz> },
    { "ZR_ZUNK_DISPERS_PHASER_MIN_HZ", guarded<&T::disperser, &Disp::phaserMinHz> },
    { "ZR_ZUNK_DISPERS_PHASER_SPREAD", guarded<&T::disperser, &Disp::phaserSpread> },
    { "ZR_ZUNK_DISPERS_PHASER_SPREAD_OCTAVES", guarded<&T::disperser, &Disp::phaserSpreadOctaves> },
    { "ZR_ZUNK_DISPERS_PHASER_STAGES", guarded<&T::disperser, &Disp::phaserStages> },
    { "ZR_ZUNK_DISPERS_Q_MAX", guarded<&T::disperser, &Disp::qMax> },
    { "ZR_ZUNK_DISPERS_Q_MIN", guarded<&T::disperser, &Disp::qMin> },
    { "ZR_ZUNK_DISPERS_CENTER_SMOOTH_SEC", finiteGuarded<&T::disperser, &Disp::centerSmoothSec> },
    { "ZR_ZUNK_EQB_HIGH_SHELF_DB", plain<&T::eqB, &Eq::highShelfDb> },
    { "ZR_ZUNK_EQB_OUTPUT_DB", plain<&T::eqB, &Eq::outputDb> },
    { "ZR_ZUNK_EQB_LOW_SHELF_DB", plain<&T::eqB, &Eq::lowShelfDb> },
    { "ZR_ZUNK_EQB_LOW_MID_DB", plain<&T::eqB, &Eq::lowMidDb> },
    { "ZR_ZUNK_EQB_MID_DB", plain<&T::eqB, &Eq::midDb> },
    { "ZR_ZUNK_OVERDRIVE_INPUT_DB", plain<&T::overdrive, &Drive::inputDb> },
    { "ZR_ZUNK_OVERDRIVE_DRIVE_SCALE", plain<&T::overdrive, &Drive::driveScale> },
    { "ZR_ZUNK_OVERDRIVE_DRIVE_OFFSET", plain<&T::overdrive, &Drive::driveOffset> },
    { "ZR_ZUNK_OVERDRIVE_PRESERVE_SCALE", plain<&T::overdrive, &Drive::preserveScale> },
    { "ZR_ZUNK_OVERDRIVE_PRESERVE_OFFSET", plain<&T::overdrive, &Drive::preserveOffset> },
    { "ZR_ZUNK_OVERDRIVE_OUTPUT_DB", plain<&T::overdrive, &Drive::outputDb> },
    { "ZR_ZUNK_OVERDRIVE_PRE_HIGHPASS_DB", plain<&T::overdrive, &Drive::preHighpassDb> },
    { "ZR_ZUNK_OVERDRIVE_WET_HIGHPASS_DB", plain<&T::overdrive, &Drive::wetHighpassDb> },
    { "ZR_ZUNK_OVERDRIVE_POST_HIGHPASS_DB", plain<&T::overdrive, &Drive::postHighpassDb> },
    { "ZR_ZUNK_OVERDRIVE_FILTER_PRE_SHELF_DB", plain<&T::overdrive, &Drive::filterPreShelfDb> },
    { "ZR_ZUNK_OVERDRIVE_FILTER_PRE_SHELF_HZ", plain<&T::overdrive, &Drive::filterPreShelfHz> },
    { "ZR_ZUNK_OVERDRIVE_LIVE_TOPOLOGY", flag<&T::overdrive, &Drive::liveTopology> },
    { "ZR_ZUNK_OVERDRIVE_LIVE_LOWPASS_HZ", plain<&T::overdrive, &Drive::liveLowpassHz> },
    { "ZR_ZUNK_OVERDRIVE_LIVE_HIGHPASS_HZ", plain<&T::overdrive, &Drive::liveHighpassHz> },
    { "ZR_ZUNK_OVERDRIVE_LIVE_TONE_DB", plain<&T::overdrive, &Drive::liveToneDb> },
    { "ZR_ZUNK_OVERDRIVE_FILTER_WET_LOWPASS_HZ", plain<&T::overdrive, &Drive::filterWetLowpassHz> },
    { "ZR_ZUNK_OVERDRIVE_FILTER_WET_HIGHPASS_HZ", plain<&T::overdrive, &Drive::filterWetHighpassHz> },
    { "ZR_ZUNK_OVERDRIVE_FILTER_WET_SHELF_DB", plain<&T::overdrive, &Drive::filterWetShelfDb> },
    { "ZR_ZUNK_OVERDRIVE_FILTER_WET_SHELF_HZ", plain<&T::overdrive, &Drive::filterWetShelfHz> },
    { "ZR_ZUNK_OVERDRIVE_FILTER_POST_SHELF_DB", plain<&T::overdrive, &Drive::filterPostShelfDb> },
    { "ZR_ZUNK_OVERDRIVE_FILTER_POST_SHELF_HZ", finitePlain<&T::overdrive, &Drive::filterPostShelfHz> },
    { "ZR_ZUNK_OVERDRIVE_ASYM", plain<&T::overdrive, &Drive::asym> },
    { "ZR_ZUNK_OVERDRIVE_CUBIC_INPUT_SCALE", plain<&T::overdrive, &Drive::cubicInputScale> },
    { "ZR_ZUNK_OVERDRIVE_CUBIC_THRESHOLD", plain<&T::overdrive, &Drive::cubicThreshold> },
    { "ZR_ZUNK_OVERDRIVE_CUBIC_OUTPUT_DB", plain<&T::overdrive, &Drive::cubicOutputDb> },
    { "ZR_ZUNK_OVERDRIVE_WET_ALLPASS", plain<&T::overdrive, &Drive::wetAllpass> },
    { "ZR_ZUNK_OVERDRIVE_SHAPE", clamped<0, 6, &T::overdrive, &Drive::shape> },
    { "ZR_ZUNK_OVERDRIVE_WET_DELAY_SAMPLES", clamped<0, 8, &T::overdrive, &Drive::wetDelaySamples> },
    { "ZR_ZUNK_ZUNK_CREST_TILT", optionalInteger<&T::overdrive, &Drive::crestTilt> },
    { "ZR_ZUNK_LIMITER_INPUT_DB", plain<&T::limiter, &Lim::inputDb> },
    { "ZR_ZUNK_LIMITER_THRESHOLD_DB", plain<&T::limiter, &Lim::thresholdDb> },
    { "ZR_ZUNK_LIMITER_OUTPUT_DB", plain<&T::limiter, &Lim::outputDb> },
    { "ZR_ZUNK_LIMITER_RELEASE_SCALE", plain<&T::limiter, &Lim::releaseScale> },
    { "ZR_ZUNK_LIMITER_RELEASE_MS", plain<&T::limiter, &Lim::releaseMs> },
    { "ZR_ZUNK_LIMITER_KNEE_DB", plain<&T::limiter, &Lim::kneeDb> },
    { "ZR_ZUNK_LIMITER_MIN_GR_OFFSET", plain<&T::limiter, &Lim::minGrOffset> },
    { "ZR_ZUNK_LIMITER_DRY_BLEND_OFFSET", plain<&T::limiter, &Lim::dryBlendOffset> },
    { "ZR_ZUNK_LIMITER_CEILING_DB", anyWhenSet<&T::limiter, &Lim::ceilingDb> },
    { "ZR_ZUNK_LIMITER_OUTPUT_DELAY_SAMPLES", clamped<0, 1024, &T::limiter, &Lim::outputDelaySamples> },
};
} // namespace

// Does a lookup for every row, set or not, which is why a snapshot matters on the audio thread.
// Off a snapshot, an environment that changes during the loop can give a mix of old and new
// values.
settings::Tuning readTuning() noexcept
{
    // Has to start fresh on each call. Several parsers fall back on what the field already holds,
    // so reusing an earlier tuning would keep an override alive after its variable was removed.
    settings::Tuning t;
    // The order of the rows does not matter, because no two of them write the same field. With a
    // duplicate, the later row would take the earlier one's result as its default.
    for (const auto& variable : kVariables)
        variable.read (variable.name, t);
    return t;
}
} // namespace zr::env
