#pragma once

#include <optional>

// The rack's tuning: every value the ZR_ZUNK_* environment may override, as one
// plain value. Each field starts at what the rack uses when its variable is
// unset; shared/env reads the environment into one (readTuning), the mapping
// voices the macros with it and hands each stage the part it needs inside its
// settings, and tests build one directly.
namespace zr::settings
{
// The multiband devices: the OTT upward compression, the gains around and inside
// the second OTT pass, the per-band models and the crossover phase.
struct DynamicsTuning
{
    float ottAttackMs = 2.0f;
    float ottReleaseMs = 60.0f;
    std::optional<float> ottUpwardRef; // unset: the voicing's own value
    float ottUpwardMaxScale = 1.0f;
    float ottPass2UpwardScale = 1.0f;
    float ottCurveExp = 0.9f;
    float ottPass2InputDb = 0.0f;
    float ottPass2OutputDb = 0.0f;
    float ottPass2LowDb = 0.0f;
    float ottPass2MidDb = 0.0f;
    float ottPass2HighDb = 0.0f;
    int ottPerBandModel = 0; // 0..4
    float ottPerBandAmount = 0.5f;
    float ottPerBandOutputDb = 12.0f;
    std::optional<int> mbcPerBandModel;
    int mbcPerBandPhaseOrder = 0; // 0..4
    float mbcPerBandAmount = 1.0f;
    float mbcPerBandInputDb = 0.0f;
    float mbcPerBandOutputDb = 0.0f;
    float mbcPerBandCompScale = 1.0f;
    float mbdPhaseLowScale = 1.0f;
    float mbdPhaseHighScale = 1.0f;
    int mbdPhaseOrder = 2; // 0..4
    std::optional<int> mbdModelDelay;
};

// The disperser: its voicing (depth shaping, section counts and Qs, the
// centre sweep and smoothing) and its running model (envelopes, LFO, chains,
// post shelves).
struct DisperserTuning
{
    float amountPow = 0.28f;
    float baseQMax = 0.82f;
    float baseQMin = 1.28f;
    float chainGain = 0.85f;
    float envAmount = 0.5f;
    float envAttackSec = 0.02f;
    float envOctaves = 0.55f;
    float envReleaseSec = 0.5f;
    float eqEight = 0.0f;
    float freqStageMin = 0.44f;
    float freqStagePow = 1.4f;
    float highShelfDb = -0.32967034f;
    float highShelfQ = 0.8f;
    float khMaxStages = 16.0f;
    float lowRollCenterAttackSec = 0.0025f;
    float lowRollCenterReleaseSec = 0.01f;
    float lowRollEnvAttackSec = 0.006f;
    float lowRollEnvReleaseSec = 0.4f;
    float lowRollFreqNormMax = 0.08f;
    float lowRollHighHz = 100.0f;
    float lowRollKhStages = 6.0f;
    float lowRollLfoMix = 0.42f;
    float lowRollLowHz = 50.0f;
    float lowRollOutputGain = 0.78f;
    float lowRollPhaserDryWet = 1.0f;
    float lowRollPhaserStages = 42.0f;
    float lowShelfDb = 13.0f;
    float lowShelfQ = 0.34f;
    float phaserCfPow = 1.0f;
    float phaserChainOutputGain = 0.70710677f;
    float phaserDryWet = 1.0f;
    float phaserLfoBeats = 4.0f;
    float phaserLfoBpm = 120.0f;
    float phaserMaxHz = 18500.0f;
    float phaserMinHz = 70.0f;
    float phaserSpread = 0.2992126f;
    float phaserSpreadOctaves = 2.5f;
    float phaserStages = 42.0f;
    float qMax = 12.0f;
    float qMin = 0.35f;
    std::optional<float> centerSmoothSec; // unset: the voicing's own value
};

// Offsets of the second equaliser's voicing (dB).
struct EqTuning
{
    float highShelfDb = 0.0f;
    float outputDb = 0.0f;
    float lowShelfDb = 0.0f;
    float lowMidDb = 0.0f;
    float midDb = 0.0f;
};

// The overdrive's levels, filters and shaper, and its crest tilt switch.
struct OverdriveTuning
{
    float inputDb = 0.0f;
    float driveScale = 1.0f;
    float driveOffset = 0.0f;
    float preserveScale = 1.0f;
    float preserveOffset = 0.0f;
    float outputDb = 0.0f;
    float preHighpassDb = 0.0f;
    float wetHighpassDb = 0.0f;
    float postHighpassDb = 0.0f;
    float filterPreShelfDb = 0.0f;
    float filterPreShelfHz = 3200.0f;
    bool liveTopology = false;
    float liveLowpassHz = 12000.0f;
    float liveHighpassHz = 120.0f;
    float liveToneDb = 0.0f;
    float filterWetLowpassHz = 0.0f;
    float filterWetHighpassHz = 0.0f;
    float filterWetShelfDb = 0.0f;
    float filterWetShelfHz = 6000.0f;
    float filterPostShelfDb = 0.0f;
    std::optional<float> filterPostShelfHz; // unset: the voicing's own value
    float asym = 0.0f;
    float cubicInputScale = 1.0f;
    float cubicThreshold = 1.0f;
    float cubicOutputDb = 0.0f;
    float wetAllpass = 0.0f;
    int shape = 0; // 0..6
    int wetDelaySamples = 0; // 0..8
    std::optional<int> crestTilt;
};

// Offsets of the limiter's voicing, and the delay after it (samples).
struct LimiterTuning
{
    float inputDb = 0.0f;
    float thresholdDb = 0.0f;
    float outputDb = 0.0f;
    float releaseScale = 1.0f;
    float releaseMs = 0.0f;
    float kneeDb = 0.0f;
    float minGrOffset = 0.0f;
    float dryBlendOffset = 0.0f;
    std::optional<float> ceilingDb; // unset: the voicing's own value
    int outputDelaySamples = 0; // 0..1024
};

struct Tuning
{
    bool linkedModel = false;
    float gainDb = 0.0f;
    float lowShelfDb = 0.0f;
    float shiftOutputDb = 0.0f;
    int dryAlignSamples = 0; // -512..8192
    bool exactMaths = false; // the C library's maths instead of the vector routines
    DynamicsTuning dynamics;
    DisperserTuning disperser;
    EqTuning eqB;
    OverdriveTuning overdrive;
    LimiterTuning limiter;
};
} // namespace zr::settings
