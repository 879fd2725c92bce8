#pragma once

// Included into JUCE's VST3 wrapper (see cmake/ZunkPlugin.cmake).
//
// The wrapper copies the host's audio into scratch buffers sized for the
// maximum block length the host announced in setupProcessing, so a host that
// then sends a longer block (some do: offline bounces, a new buffer size
// before the next setup) makes it write past their end. Such a block is
// handed to the wrapper's processing as consecutive pieces of at most the
// announced length instead, each one pointing into the host's own buffers.
// Nothing is allocated: the piece's bus descriptions live on the stack.

#include <algorithm>
#include <array>

namespace zunk_vst3
{
template <typename FloatType>
FloatType**& channelsOf (Steinberg::Vst::AudioBusBuffers& bus) noexcept;

template <>
inline float**& channelsOf<float> (Steinberg::Vst::AudioBusBuffers& bus) noexcept { return bus.channelBuffers32; }

template <>
inline double**& channelsOf<double> (Steinberg::Vst::AudioBusBuffers& bus) noexcept { return bus.channelBuffers64; }

template <typename FloatType>
class PieceBuses
{
public:
    static constexpr int kMaxBuses = 16;
    static constexpr int kMaxChannels = 128;

    // False when the host's layout is larger than this plug-in could ever use.
    bool fits (const Steinberg::Vst::AudioBusBuffers* source, Steinberg::int32 count) const noexcept
    {
        if (count < 0 || count > kMaxBuses || (count > 0 && source == nullptr))
            return false;

        int channels = 0;
        for (Steinberg::int32 b = 0; b < count; ++b)
            channels += std::max (0, (int) source[b].numChannels);

        return channels <= kMaxChannels;
    }

    // Buses that describe samples [start, start + n) of the source buses.
    Steinberg::Vst::AudioBusBuffers* view (Steinberg::Vst::AudioBusBuffers* source, Steinberg::int32 count, int start) noexcept
    {
        if (source == nullptr)
            return nullptr;

        int next = 0;
        for (Steinberg::int32 b = 0; b < count; ++b)
        {
            auto& original = source[b];
            auto& bus = buses[(std::size_t) b];
            bus = original;

            FloatType** const originalChannels = channelsOf<FloatType> (original);
            if (originalChannels == nullptr)
                continue; // the wrapper treats a bus without channel pointers as it is

            FloatType** channels = pointers.data() + next;
            for (Steinberg::int32 c = 0; c < original.numChannels; ++c)
                channels[c] = originalChannels[c] != nullptr ? originalChannels[c] + start : nullptr;

            channelsOf<FloatType> (bus) = channels;
            next += std::max (0, (int) original.numChannels);
        }

        return buses.data();
    }

private:
    std::array<Steinberg::Vst::AudioBusBuffers, kMaxBuses> buses {};
    std::array<FloatType*, kMaxChannels> pointers {};
};

// Calls process (data) directly when the block fits the announced maximum,
// otherwise once per piece. A layout too large to describe gets silence.
template <typename FloatType, typename Process>
void processInPieces (Steinberg::Vst::ProcessData& data, int maxBlock, Process&& process)
{
    if (maxBlock <= 0 || data.numSamples <= maxBlock)
    {
        process (data);
        return;
    }

    PieceBuses<FloatType> inputs, outputs;

    if (! inputs.fits (data.inputs, data.numInputs) || ! outputs.fits (data.outputs, data.numOutputs))
    {
        for (Steinberg::int32 b = 0; b < data.numOutputs && data.outputs != nullptr; ++b)
            if (auto** channels = channelsOf<FloatType> (data.outputs[b]))
                for (Steinberg::int32 c = 0; c < data.outputs[b].numChannels; ++c)
                    if (channels[c] != nullptr)
                        std::fill (channels[c], channels[c] + data.numSamples, FloatType());
        return;
    }

    for (int start = 0; start < data.numSamples; start += maxBlock)
    {
        auto piece = data;
        piece.numSamples = std::min (maxBlock, (int) data.numSamples - start);
        piece.inputs = inputs.view (data.inputs, data.numInputs, start);
        piece.outputs = outputs.view (data.outputs, data.numOutputs, start);
        process (piece);
    }
}
} // namespace zunk_vst3
