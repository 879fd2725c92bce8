#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zunk_lv2
{

/** The plug-in's LV2 URI, as the build gives it. */
inline constexpr const char* pluginUri = ZUNK_LV2_URI;

/** The folder that holds the built .lv2 bundle (what LV2_PATH points to). */
std::string getBundleParent();

/** URIs to numbers, as a host's urid:map and urid:unmap features give them. */
class UridMap
{
public:
    UridMap();

    LV2_URID map (const char* uri);
    const char* unmap (LV2_URID urid) const;

    LV2_URID_Map mapFeatureData;
    LV2_URID_Unmap unmapFeatureData;

private:
    std::vector<std::string> uris; // urid n is uris[n - 1]
};

/** The plug-in's description as lilv reads it from the bundle's Turtle files. */
class Lv2World
{
public:
    Lv2World();
    ~Lv2World();

    Lv2World (const Lv2World&) = delete;
    Lv2World& operator= (const Lv2World&) = delete;

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr; // nullptr if the bundle doesn't describe it
};

/** One of the plug-in's LV2 parameters (lv2:Parameter, set through patch:Set). */
struct Lv2Parameter
{
    std::string id; // the part of its URI after the plug-in's URI and ':'
    std::string label;
    float minimum = 0, maximum = 0, defaultValue = 0;
};

/** The parameters the plug-in lists as patch:writable, with their descriptions. */
std::vector<Lv2Parameter> readParameters (const Lv2World& world);

/**
    An instance of the LV2 plug-in, hosted through lilv as an LV2 host does:
    urid:map, options (maxBlockLength) and bounded block lengths provided, two
    audio inputs and outputs, the control and notification atom sequences, the
    latency output and the enabled / free-wheeling inputs connected.

    run() touches no heap in this host: the buffers are made here, and the
    parameter messages are written into a preallocated sequence.
*/
class Lv2Instance
{
public:
    Lv2Instance (const Lv2World& world, double sampleRate, int maxBlockSize);
    ~Lv2Instance();

    Lv2Instance (const Lv2Instance&) = delete;
    Lv2Instance& operator= (const Lv2Instance&) = delete;

    bool isValid() const noexcept    { return instance != nullptr; }

    /** Queues a patch:Set of a parameter (by its id) for the next run(). The
        URID is mapped here, so map the ids before the audio thread starts
        (parameterUrid()) if this is called on it.
    */
    void setParameter (LV2_URID parameter, float plainValue);
    LV2_URID parameterUrid (const std::string& id);

    /** Processes numSamples (up to maxBlockSize) from input[channel] into
        output[channel], both non-interleaved; they may be the same buffers.
    */
    void run (const float* const* input, float* const* output, int numSamples);

    /** The value on the latency output port after the last run(). */
    float getReportedLatency() const noexcept    { return latency; }

    /** The plug-in's state through the LV2 state interface: key URI -> value. */
    struct StoredValue
    {
        std::string type;
        std::vector<char> value;
        bool operator== (const StoredValue& other) const { return type == other.type && value == other.value; }
    };

    using State = std::map<std::string, StoredValue>;
    State saveState();
    bool restoreState (const State& state);

    UridMap urids;

private:
    void resetSequences();

    const Lv2World& world;
    int maxBlockSize;
    std::vector<LV2_Options_Option> options;
    int32_t maxBlockLengthOption, minBlockLengthOption;
    float sampleRateOption;
    LV2_Feature mapFeature, unmapFeature, optionsFeature, boundedBlockFeature;
    std::vector<const LV2_Feature*> features;

    LilvInstance* instance = nullptr;
    std::vector<uint64_t> controlIn, notifyOut; // 8-byte aligned atom buffers
    LV2_URID patchSet = 0, patchProperty = 0, patchValue = 0;
    LV2_Atom_Forge forge;
    LV2_Atom_Forge_Frame sequenceFrame;
    float latency = -1.0f, freeWheeling = 0.0f, enabled = 1.0f;
    uint32_t audioInPorts[2] {}, audioOutPorts[2] {};
};

} // namespace zunk_lv2
