#pragma once

// Checks of the whole chain against what a host or a session can throw at it:
// every sample rate at the macro corners, block patterns, hostile state blobs.
// The unit tests run them in short form; the soak tool runs them long.

#include "PluginProcessor.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zr::soak
{
// The eight exposed macros, in the order of the macro table.
constexpr std::array<const char*, 8> kExposedMacroIds { "zunk", "dry", "wide", "buzz", "dispers", "dispers_freq", "shift", "shift_x_freq" };

// Every rate a host may run at.
constexpr std::array<double, 8> kSampleRates { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

// Output peaks must stay below +24 dBFS.
constexpr float kMaxOutputPeak = 15.848932f;

struct MacroCorner
{
    std::string name;
    std::array<float, 8> values {};
};

// The defaults, every macro at 0, every macro at 1, and each macro alone at 0
// and at 1 with the others at their defaults.
std::vector<MacroCorner> macroCorners();

// Sets the exposed macros (normalised) and makes them reach the graph without
// a ramp, as a preset load would.
void setMacros (ZRZunkRackAudioProcessor& processor, const std::array<float, 8>& values);

// Reproducible uniform noise in -level..level.
class NoiseSource
{
public:
    explicit NoiseSource (std::uint32_t seed) noexcept : state (seed != 0 ? seed : 1u) {}
    float next (float level) noexcept;
    void fill (juce::AudioBuffer<float>& buffer, int numSamples, float level) noexcept;
    std::uint32_t nextInt() noexcept;

private:
    std::uint32_t state;
};

// What one run of audio through a processor looked like.
struct RunFigures
{
    long blocks = 0;
    long samples = 0;           // per channel
    long nonFiniteSamples = 0;  // in the output
    float peak = 0.0f;          // largest finite output magnitude
    double worstBlockSeconds = 0.0;
    double totalBlockSeconds = 0.0; // time spent inside processBlock
    long silencedBlocks = 0;    // blocks the processor found non-finite and silenced


    void add (const juce::AudioBuffer<float>& output, int numSamples, double blockSeconds) noexcept;
    bool finiteAndBelow (float limit) const noexcept { return nonFiniteSamples == 0 && silencedBlocks == 0 && peak < limit; }
};

// Processes `seconds` of noise at `level` in blocks of `blockSize` through an
// already prepared processor.
RunFigures renderNoise (ZRZunkRackAudioProcessor& processor, double sampleRate, int blockSize,
                        double seconds, float level, std::uint32_t seed);

struct SweepEntry
{
    double sampleRate = 0.0;
    std::string corner;
    RunFigures figures;
};

// Every rate of kSampleRates at every corner of macroCorners: a fresh
// processor each, `seconds` of full-scale noise. Returns one entry per run.
std::vector<SweepEntry> sweepSampleRates (double seconds, int blockSize);

struct StateFuzzFigures
{
    long blobs = 0;
    long accepted = 0;               // blobs that changed parameters
    long rejectedButChanged = 0;     // faults: an invalid blob that changed something
    long acceptedWithBadValues = 0;  // faults: a parameter left outside its range or NaN
};

// Offers `count` mutated and random state blobs to one processor (processing a
// short block after each so loads also reach the audio side). A blob that
// getXmlFromBinary rejects, or whose root is not "PARAMS", must leave every
// parameter as it was.
StateFuzzFigures fuzzStateBlobs (long count, std::uint32_t seed);
} // namespace zr::soak
