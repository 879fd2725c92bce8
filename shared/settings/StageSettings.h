#pragma once

#include "shared/settings/Tuning.h"

#include <array>
#include <cstdint>

// The settings each stage of the rack takes in one call: plain values, no
// audio objects and no designs. The mapping (source/mapping/) fills them from
// the macros; each stage (source/dsp/) designs its own filters from them. They
// live here because neither of those folders may include the other.
//
// exactMaths, in the settings of the stages that shape with tanh, exp or pow:
// the C library's functions instead of the vector routines. A stage takes it
// when it is prepared (the routines stay fixed between preparations).
namespace zr::settings
{
// The zunk chain's colour: the high-band and low-band amounts.
struct ZunkChainSettings
{
    float amount = 0.0f;
    float halfAmount = 0.0f;
    bool exactMaths = false;
};

// The buzz macro's parallel clipper.
struct ParallelClipperSettings
{
    float wet = 0.0f;
    bool exactMaths = false;
};

// The device a multiband dynamics stage models.
enum class DynamicsKind : std::uint32_t
{
    Ott = 0,
    OttPass2 = 1,
    Mbc = 2
};

// One multiband dynamics device's voicing: whether its model runs, the gains
// (dB) of its tone chain and, for the OTT devices, the upward compression's
// depth (dB). The filters' frequencies and Qs belong to the device.
struct DynamicsSettings
{
    DynamicsKind kind = DynamicsKind::Ott;
    bool active = false;
    float lowShelfDb = 0.0f;
    float midPeakDb = 0.0f;
    float highShelfDb = 0.0f;
    float presencePeakDb = 0.0f;
    float modelGainDb = 0.0f;
    float postShelfDb = 0.0f;
    float postGainDb = 0.0f;
    float upwardDb = 0.0f;
    bool exactMaths = false;
    DynamicsTuning tuning; // the device's running model: envelopes, band models, crossover phase, delay
};

// The nested chain behind the wide macro: peak at 1200 Hz, shelf at 5500 Hz.
struct WidthSettings
{
    float peakDb = -0.65f;
    float shelfDb = 0.0f;
    bool engaged = true; // whether the chain runs it
};

// The hybrid reverb's parameters, and the dry level the graph keeps beside it.
struct ReverbSettings
{
    float roomSize = 0.5f;
    float damping = 0.5f;
    float wetLevel = 0.0f;
    float dryLevel = 1.0f;
    float width = 1.0f;
};

struct DisperserSettings
{
    float depth = 0.0f;                 // 0..1; at 0 only the chain gain remains
    bool lowRoll = true;                // the lowest settings, where an LFO moves the chains
    float centreHz = 70.0f;             // centre of the sections and the chains
    int khStages = 0;                   // second-order all-pass sections, 0..16
    int phaserStages = 0;               // first-order sections in each chain
    float sectionQ = 0.707f;            // Q of the second-order sections
    float centreSmoothSeconds = 0.004f; // time constant of the chains' centres
    DisperserTuning tuning;             // the running model: envelopes, LFO, chain gains, post shelves
};

struct ShifterSettings
{
    float shiftHz = 0.0f;
    float crossoverHz = 420.0f;
    bool splitOn = false;
    float outputGain = 1.0f;
};

// One peak band of an eight-band equaliser. A band that is not active stays
// out of the chain (and keeps its last design).
struct EqBand
{
    float hz = 1000.0f;
    float db = 0.0f;
    float q = 0.707f;
    bool active = false;
};

// An eight-band equaliser: its peak bands, the air shelf (high shelf at
// 3200 Hz), the upper shelf (high shelf at 7000 Hz), the low shelf and the
// output trim.
struct EqSettings
{
    std::array<EqBand, 8> bands {};
    float airShelfDb = 0.0f;
    float upperShelfDb = 0.0f;
    float lowShelfDb = 0.0f;
    float lowShelfHz = 170.0f;
    float outputDb = 0.0f;
    bool engaged = true; // whether the chain runs it
};

// The overdrive. Filter frequencies are as the tuning gives them: the stage
// keeps them within its own rate when it designs.
struct OverdriveSettings
{
    float inputDb = 0.0f;
    float wet = 0.0f;
    float drive = 1.0f;
    float preserve = 0.0f;
    float outputDb = 0.0f;
    float preHighpassDb = 0.0f;
    float wetHighpassDb = 0.0f;
    float postHighpassDb = 0.0f;
    float preShelfDb = 0.0f;
    float preShelfHz = 3200.0f;
    float wetLowpassHz = 0.0f;
    float wetHighpassHz = 0.0f;
    float wetShelfDb = 0.0f;
    float wetShelfHz = 6000.0f;
    float zunkSmooth = 0.0f;
    float postShelfDb = 0.0f;
    float postShelfHz = 5600.0f;
    int shape = 0;
    float asym = 0.0f;
    float cubicInputScale = 1.0f;
    float cubicThreshold = 1.0f;
    float cubicOutputGain = 1.0f;
    float wetAllpass = 0.0f;
    int wetDelaySamples = 0;
    bool crestTiltOn = true; // the crest tilt may follow the post shelf
    bool exactMaths = false;
    bool engaged = false; // whether the chain runs it
};

struct SaturatorSettings
{
    float highBandMix = 0.3f;
    float highBandDrive = 1.75f;
    float asymMix = 0.0f;
    float asymBias = 0.0f;
    float squareCoef = 0.0f;
    float cubicCoef = 0.0f;
    float clipBlend = 1.0f;
    float preGain = 1.0f;
    float drive = 1.1f;
    float outputGain = 1.0f;
    float outputTrim = 1.0f;
    float dryWet = 1.0f;
    bool exactMaths = false;
};

struct UtilitySettings
{
    float width = 1.0f;      // mid/side width, used clamped to 0..2
    bool widthOn = false;    // whether the width step runs at all
    float gainLinear = 1.0f;
    float lowShelfDb = 0.0f;
};

// The limiter's working values: the mapping's voicing of the rack's knobs.
struct LimiterSettings
{
    float inputDb = 0.0f;
    float thresholdDb = 0.0f;
    float ceilingDb = -0.3f;
    float outputDb = 0.0f;
    float releaseMs = 1.0f;
    float kneeDb = 0.0f;
    float minGain = 0.0f;   // 0..1, the gain never falls below it
    float dryBlend = 0.0f;  // 0..0.25
    // The delay after the limiter (samples, 0..1024). It sets the stage's
    // latency, so the stage takes it only when it is prepared.
    int outputDelaySamples = 0;
};
} // namespace zr::settings
