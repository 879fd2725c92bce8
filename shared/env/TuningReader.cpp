#include "shared/env/TuningReader.h"

#include "shared/env/EnvVars.h"

#include <cmath>
#include <limits>

namespace zr::env
{
namespace
{
constexpr float kNone = std::numeric_limits<float>::quiet_NaN();

// A value only when the variable gives a finite number; otherwise the reader
// of the field falls back on a value of its own.
std::optional<float> finiteOrNone (float v) noexcept
{
    if (std::isfinite (v))
        return v;
    return std::nullopt;
}

// Set at all: its value (0 for text that is not a finite number).
std::optional<float> whenSet (const char* name) noexcept
{
    if (! isSet (name))
        return std::nullopt;
    return plainFloat (name, 0.0f);
}
} // namespace

settings::Tuning readTuning() noexcept
{
    settings::Tuning t;
    t.linkedModel = env::switchOn ("ZR_ZUNK_LINKED_MODEL");
    t.gainDb = env::plainFloat ("ZR_ZUNK_GAIN_DB", t.gainDb);
    t.lowShelfDb = env::plainFloat ("ZR_ZUNK_LOW_SHELF_DB", t.lowShelfDb);
    t.shiftOutputDb = env::guardedFloat ("ZR_ZUNK_SHIFT_OUTPUT_DB", t.shiftOutputDb);
    t.dryAlignSamples = env::clampedInteger ("ZR_ZUNK_DRY_ALIGN_SAMPLES", t.dryAlignSamples, -512, 8192);
    t.exactMaths = env::switchOn ("ZR_ZUNK_EXACT_MATH");
    t.dynamics.ottAttackMs = env::plainFloat ("ZR_ZUNK_OTT_ATTACK_MS", t.dynamics.ottAttackMs);
    t.dynamics.ottReleaseMs = env::plainFloat ("ZR_ZUNK_OTT_RELEASE_MS", t.dynamics.ottReleaseMs);
    t.dynamics.ottUpwardRef = finiteOrNone (env::plainFloat ("ZR_ZUNK_OTT_UPWARD_REF", kNone));
    t.dynamics.ottUpwardMaxScale = env::plainFloat ("ZR_ZUNK_OTT_UPWARD_MAX_SCALE", t.dynamics.ottUpwardMaxScale);
    t.dynamics.ottPass2UpwardScale = env::plainFloat ("ZR_ZUNK_OTT_PASS2_UPWARD_SCALE", t.dynamics.ottPass2UpwardScale);
    t.dynamics.ottCurveExp = env::plainFloat ("ZR_ZUNK_OTT_CURVE_EXP", t.dynamics.ottCurveExp);
    t.dynamics.ottPass2InputDb = env::plainFloat ("ZR_ZUNK_OTT_PASS2_INPUT_DB", t.dynamics.ottPass2InputDb);
    t.dynamics.ottPass2OutputDb = env::plainFloat ("ZR_ZUNK_OTT_PASS2_OUTPUT_DB", t.dynamics.ottPass2OutputDb);
    t.dynamics.ottPass2LowDb = env::plainFloat ("ZR_ZUNK_OTT_PASS2_LOW_DB", t.dynamics.ottPass2LowDb);
    t.dynamics.ottPass2MidDb = env::plainFloat ("ZR_ZUNK_OTT_PASS2_MID_DB", t.dynamics.ottPass2MidDb);
    t.dynamics.ottPass2HighDb = env::plainFloat ("ZR_ZUNK_OTT_PASS2_HIGH_DB", t.dynamics.ottPass2HighDb);
    t.dynamics.ottPerBandModel = env::clampedInteger ("ZR_ZUNK_OTT_PER_BAND_MODEL", t.dynamics.ottPerBandModel, 0, 4);
    t.dynamics.ottPerBandAmount = env::plainFloat ("ZR_ZUNK_OTT_PER_BAND_AMOUNT", t.dynamics.ottPerBandAmount);
    t.dynamics.ottPerBandOutputDb = env::plainFloat ("ZR_ZUNK_OTT_PER_BAND_OUTPUT_DB", t.dynamics.ottPerBandOutputDb);
    t.dynamics.mbcPerBandModel = env::integer ("ZR_ZUNK_MBC_PER_BAND_MODEL");
    t.dynamics.mbcPerBandPhaseOrder = env::clampedInteger ("ZR_ZUNK_MBC_PER_BAND_PHASE_ORDER", t.dynamics.mbcPerBandPhaseOrder, 0, 4);
    t.dynamics.mbcPerBandAmount = env::plainFloat ("ZR_ZUNK_MBC_PER_BAND_AMOUNT", t.dynamics.mbcPerBandAmount);
    t.dynamics.mbcPerBandInputDb = env::plainFloat ("ZR_ZUNK_MBC_PER_BAND_INPUT_DB", t.dynamics.mbcPerBandInputDb);
    t.dynamics.mbcPerBandOutputDb = env::plainFloat ("ZR_ZUNK_MBC_PER_BAND_OUTPUT_DB", t.dynamics.mbcPerBandOutputDb);
    t.dynamics.mbcPerBandCompScale = env::plainFloat ("ZR_ZUNK_MBC_PER_BAND_COMP_SCALE", t.dynamics.mbcPerBandCompScale);
    t.dynamics.mbdPhaseLowScale = env::plainFloat ("ZR_ZUNK_MBD_PHASE_LOW_SCALE", t.dynamics.mbdPhaseLowScale);
    t.dynamics.mbdPhaseHighScale = env::plainFloat ("ZR_ZUNK_MBD_PHASE_HIGH_SCALE", t.dynamics.mbdPhaseHighScale);
    t.dynamics.mbdPhaseOrder = env::clampedInteger ("ZR_ZUNK_MBD_PHASE_ORDER", t.dynamics.mbdPhaseOrder, 0, 4);
    t.dynamics.mbdModelDelay = env::integer ("ZR_ZUNK_MBD_MODEL_DELAY");
    t.disperser.amountPow = env::guardedFloat ("ZR_ZUNK_DISPERS_AMOUNT_POW", t.disperser.amountPow);
    t.disperser.baseQMax = env::guardedFloat ("ZR_ZUNK_DISPERS_BASE_Q_MAX", t.disperser.baseQMax);
    t.disperser.baseQMin = env::guardedFloat ("ZR_ZUNK_DISPERS_BASE_Q_MIN", t.disperser.baseQMin);
    t.disperser.chainGain = env::guardedFloat ("ZR_ZUNK_DISPERS_CHAIN_GAIN", t.disperser.chainGain);
    t.disperser.envAmount = env::guardedFloat ("ZR_ZUNK_DISPERS_ENV_AMOUNT", t.disperser.envAmount);
    t.disperser.envAttackSec = env::guardedFloat ("ZR_ZUNK_DISPERS_ENV_ATTACK_SEC", t.disperser.envAttackSec);
    t.disperser.envOctaves = env::guardedFloat ("ZR_ZUNK_DISPERS_ENV_OCTAVES", t.disperser.envOctaves);
    t.disperser.envReleaseSec = env::guardedFloat ("ZR_ZUNK_DISPERS_ENV_RELEASE_SEC", t.disperser.envReleaseSec);
    t.disperser.eqEight = env::guardedFloat ("ZR_ZUNK_DISPERS_EQ_EIGHT", t.disperser.eqEight);
    t.disperser.freqStageMin = env::guardedFloat ("ZR_ZUNK_DISPERS_FREQ_STAGE_MIN", t.disperser.freqStageMin);
    t.disperser.freqStagePow = env::guardedFloat ("ZR_ZUNK_DISPERS_FREQ_STAGE_POW", t.disperser.freqStagePow);
    t.disperser.highShelfDb = env::guardedFloat ("ZR_ZUNK_DISPERS_HIGH_SHELF_DB", t.disperser.highShelfDb);
    t.disperser.highShelfQ = env::guardedFloat ("ZR_ZUNK_DISPERS_HIGH_SHELF_Q", t.disperser.highShelfQ);
    t.disperser.khMaxStages = env::guardedFloat ("ZR_ZUNK_DISPERS_KH_MAX_STAGES", t.disperser.khMaxStages);
    t.disperser.lowRollCenterAttackSec = env::guardedFloat ("ZR_ZUNK_DISPERS_LOW_ROLL_CENTER_ATTACK_SEC", t.disperser.lowRollCenterAttackSec);
    t.disperser.lowRollCenterReleaseSec = env::guardedFloat ("ZR_ZUNK_DISPERS_LOW_ROLL_CENTER_RELEASE_SEC", t.disperser.lowRollCenterReleaseSec);
    t.disperser.lowRollEnvAttackSec = env::guardedFloat ("ZR_ZUNK_DISPERS_LOW_ROLL_ENV_ATTACK_SEC", t.disperser.lowRollEnvAttackSec);
    t.disperser.lowRollEnvReleaseSec = env::guardedFloat ("ZR_ZUNK_DISPERS_LOW_ROLL_ENV_RELEASE_SEC", t.disperser.lowRollEnvReleaseSec);
    t.disperser.lowRollFreqNormMax = env::guardedFloat ("ZR_ZUNK_DISPERS_LOW_ROLL_FREQ_NORM_MAX", t.disperser.lowRollFreqNormMax);
    t.disperser.lowRollHighHz = env::guardedFloat ("ZR_ZUNK_DISPERS_LOW_ROLL_HIGH_HZ", t.disperser.lowRollHighHz);
    t.disperser.lowRollKhStages = env::guardedFloat ("ZR_ZUNK_DISPERS_LOW_ROLL_KH_STAGES", t.disperser.lowRollKhStages);
    t.disperser.lowRollLfoMix = env::guardedFloat ("ZR_ZUNK_DISPERS_LOW_ROLL_LFO_MIX", t.disperser.lowRollLfoMix);
    t.disperser.lowRollLowHz = env::guardedFloat ("ZR_ZUNK_DISPERS_LOW_ROLL_LOW_HZ", t.disperser.lowRollLowHz);
    t.disperser.lowRollOutputGain = env::guardedFloat ("ZR_ZUNK_DISPERS_LOW_ROLL_OUTPUT_GAIN", t.disperser.lowRollOutputGain);
    t.disperser.lowRollPhaserDryWet = env::guardedFloat ("ZR_ZUNK_DISPERS_LOW_ROLL_PHASER_DRY_WET", t.disperser.lowRollPhaserDryWet);
    t.disperser.lowRollPhaserStages = env::guardedFloat ("ZR_ZUNK_DISPERS_LOW_ROLL_PHASER_STAGES", t.disperser.lowRollPhaserStages);
    t.disperser.lowShelfDb = env::guardedFloat ("ZR_ZUNK_DISPERS_LOW_SHELF_DB", t.disperser.lowShelfDb);
    t.disperser.lowShelfQ = env::guardedFloat ("ZR_ZUNK_DISPERS_LOW_SHELF_Q", t.disperser.lowShelfQ);
    t.disperser.phaserCfPow = env::guardedFloat ("ZR_ZUNK_DISPERS_PHASER_CF_POW", t.disperser.phaserCfPow);
    t.disperser.phaserChainOutputGain = env::guardedFloat ("ZR_ZUNK_DISPERS_PHASER_CHAIN_OUTPUT_GAIN", t.disperser.phaserChainOutputGain);
    t.disperser.phaserDryWet = env::guardedFloat ("ZR_ZUNK_DISPERS_PHASER_DRY_WET", t.disperser.phaserDryWet);
    t.disperser.phaserLfoBeats = env::guardedFloat ("ZR_ZUNK_DISPERS_PHASER_LFO_BEATS", t.disperser.phaserLfoBeats);
    t.disperser.phaserLfoBpm = env::guardedFloat ("ZR_ZUNK_DISPERS_PHASER_LFO_BPM", t.disperser.phaserLfoBpm);
    t.disperser.phaserMaxHz = env::guardedFloat ("ZR_ZUNK_DISPERS_PHASER_MAX_HZ", t.disperser.phaserMaxHz);
    t.disperser.phaserMinHz = env::guardedFloat ("ZR_ZUNK_DISPERS_PHASER_MIN_HZ", t.disperser.phaserMinHz);
    t.disperser.phaserSpread = env::guardedFloat ("ZR_ZUNK_DISPERS_PHASER_SPREAD", t.disperser.phaserSpread);
    t.disperser.phaserSpreadOctaves = env::guardedFloat ("ZR_ZUNK_DISPERS_PHASER_SPREAD_OCTAVES", t.disperser.phaserSpreadOctaves);
    t.disperser.phaserStages = env::guardedFloat ("ZR_ZUNK_DISPERS_PHASER_STAGES", t.disperser.phaserStages);
    t.disperser.qMax = env::guardedFloat ("ZR_ZUNK_DISPERS_Q_MAX", t.disperser.qMax);
    t.disperser.qMin = env::guardedFloat ("ZR_ZUNK_DISPERS_Q_MIN", t.disperser.qMin);
    t.disperser.centerSmoothSec = finiteOrNone (env::guardedFloat ("ZR_ZUNK_DISPERS_CENTER_SMOOTH_SEC", kNone));
    t.eqB.highShelfDb = env::plainFloat ("ZR_ZUNK_EQB_HIGH_SHELF_DB", t.eqB.highShelfDb);
    t.eqB.outputDb = env::plainFloat ("ZR_ZUNK_EQB_OUTPUT_DB", t.eqB.outputDb);
    t.eqB.lowShelfDb = env::plainFloat ("ZR_ZUNK_EQB_LOW_SHELF_DB", t.eqB.lowShelfDb);
    t.eqB.lowMidDb = env::plainFloat ("ZR_ZUNK_EQB_LOW_MID_DB", t.eqB.lowMidDb);
    t.eqB.midDb = env::plainFloat ("ZR_ZUNK_EQB_MID_DB", t.eqB.midDb);
    t.overdrive.inputDb = env::plainFloat ("ZR_ZUNK_OVERDRIVE_INPUT_DB", t.overdrive.inputDb);
    t.overdrive.driveScale = env::plainFloat ("ZR_ZUNK_OVERDRIVE_DRIVE_SCALE", t.overdrive.driveScale);
    t.overdrive.driveOffset = env::plainFloat ("ZR_ZUNK_OVERDRIVE_DRIVE_OFFSET", t.overdrive.driveOffset);
    t.overdrive.preserveScale = env::plainFloat ("ZR_ZUNK_OVERDRIVE_PRESERVE_SCALE", t.overdrive.preserveScale);
    t.overdrive.preserveOffset = env::plainFloat ("ZR_ZUNK_OVERDRIVE_PRESERVE_OFFSET", t.overdrive.preserveOffset);
    t.overdrive.outputDb = env::plainFloat ("ZR_ZUNK_OVERDRIVE_OUTPUT_DB", t.overdrive.outputDb);
    t.overdrive.preHighpassDb = env::plainFloat ("ZR_ZUNK_OVERDRIVE_PRE_HIGHPASS_DB", t.overdrive.preHighpassDb);
    t.overdrive.wetHighpassDb = env::plainFloat ("ZR_ZUNK_OVERDRIVE_WET_HIGHPASS_DB", t.overdrive.wetHighpassDb);
    t.overdrive.postHighpassDb = env::plainFloat ("ZR_ZUNK_OVERDRIVE_POST_HIGHPASS_DB", t.overdrive.postHighpassDb);
    t.overdrive.filterPreShelfDb = env::plainFloat ("ZR_ZUNK_OVERDRIVE_FILTER_PRE_SHELF_DB", t.overdrive.filterPreShelfDb);
    t.overdrive.filterPreShelfHz = env::plainFloat ("ZR_ZUNK_OVERDRIVE_FILTER_PRE_SHELF_HZ", t.overdrive.filterPreShelfHz);
    t.overdrive.liveTopology = env::switchOn ("ZR_ZUNK_OVERDRIVE_LIVE_TOPOLOGY");
    t.overdrive.liveLowpassHz = env::plainFloat ("ZR_ZUNK_OVERDRIVE_LIVE_LOWPASS_HZ", t.overdrive.liveLowpassHz);
    t.overdrive.liveHighpassHz = env::plainFloat ("ZR_ZUNK_OVERDRIVE_LIVE_HIGHPASS_HZ", t.overdrive.liveHighpassHz);
    t.overdrive.liveToneDb = env::plainFloat ("ZR_ZUNK_OVERDRIVE_LIVE_TONE_DB", t.overdrive.liveToneDb);
    t.overdrive.filterWetLowpassHz = env::plainFloat ("ZR_ZUNK_OVERDRIVE_FILTER_WET_LOWPASS_HZ", t.overdrive.filterWetLowpassHz);
    t.overdrive.filterWetHighpassHz = env::plainFloat ("ZR_ZUNK_OVERDRIVE_FILTER_WET_HIGHPASS_HZ", t.overdrive.filterWetHighpassHz);
    t.overdrive.filterWetShelfDb = env::plainFloat ("ZR_ZUNK_OVERDRIVE_FILTER_WET_SHELF_DB", t.overdrive.filterWetShelfDb);
    t.overdrive.filterWetShelfHz = env::plainFloat ("ZR_ZUNK_OVERDRIVE_FILTER_WET_SHELF_HZ", t.overdrive.filterWetShelfHz);
    t.overdrive.filterPostShelfDb = env::plainFloat ("ZR_ZUNK_OVERDRIVE_FILTER_POST_SHELF_DB", t.overdrive.filterPostShelfDb);
    t.overdrive.filterPostShelfHz = finiteOrNone (env::plainFloat ("ZR_ZUNK_OVERDRIVE_FILTER_POST_SHELF_HZ", kNone));
    t.overdrive.asym = env::plainFloat ("ZR_ZUNK_OVERDRIVE_ASYM", t.overdrive.asym);
    t.overdrive.cubicInputScale = env::plainFloat ("ZR_ZUNK_OVERDRIVE_CUBIC_INPUT_SCALE", t.overdrive.cubicInputScale);
    t.overdrive.cubicThreshold = env::plainFloat ("ZR_ZUNK_OVERDRIVE_CUBIC_THRESHOLD", t.overdrive.cubicThreshold);
    t.overdrive.cubicOutputDb = env::plainFloat ("ZR_ZUNK_OVERDRIVE_CUBIC_OUTPUT_DB", t.overdrive.cubicOutputDb);
    t.overdrive.wetAllpass = env::plainFloat ("ZR_ZUNK_OVERDRIVE_WET_ALLPASS", t.overdrive.wetAllpass);
    t.overdrive.shape = env::clampedInteger ("ZR_ZUNK_OVERDRIVE_SHAPE", t.overdrive.shape, 0, 6);
    t.overdrive.wetDelaySamples = env::clampedInteger ("ZR_ZUNK_OVERDRIVE_WET_DELAY_SAMPLES", t.overdrive.wetDelaySamples, 0, 8);
    t.overdrive.crestTilt = env::integer ("ZR_ZUNK_ZUNK_CREST_TILT");
    t.limiter.inputDb = env::plainFloat ("ZR_ZUNK_LIMITER_INPUT_DB", t.limiter.inputDb);
    t.limiter.thresholdDb = env::plainFloat ("ZR_ZUNK_LIMITER_THRESHOLD_DB", t.limiter.thresholdDb);
    t.limiter.outputDb = env::plainFloat ("ZR_ZUNK_LIMITER_OUTPUT_DB", t.limiter.outputDb);
    t.limiter.releaseScale = env::plainFloat ("ZR_ZUNK_LIMITER_RELEASE_SCALE", t.limiter.releaseScale);
    t.limiter.releaseMs = env::plainFloat ("ZR_ZUNK_LIMITER_RELEASE_MS", t.limiter.releaseMs);
    t.limiter.kneeDb = env::plainFloat ("ZR_ZUNK_LIMITER_KNEE_DB", t.limiter.kneeDb);
    t.limiter.minGrOffset = env::plainFloat ("ZR_ZUNK_LIMITER_MIN_GR_OFFSET", t.limiter.minGrOffset);
    t.limiter.dryBlendOffset = env::plainFloat ("ZR_ZUNK_LIMITER_DRY_BLEND_OFFSET", t.limiter.dryBlendOffset);
    t.limiter.ceilingDb = whenSet ("ZR_ZUNK_LIMITER_CEILING_DB");
    t.limiter.outputDelaySamples = env::clampedInteger ("ZR_ZUNK_LIMITER_OUTPUT_DELAY_SAMPLES", t.limiter.outputDelaySamples, 0, 1024);
    return t;
}
} // namespace zr::env
