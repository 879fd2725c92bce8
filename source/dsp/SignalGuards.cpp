#include "dsp/SignalGuards.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace zr::dsp
{
bool hasNonFinite (const float* data, int n) noexcept
{
    // The exponent field is all ones only for NaN and infinity; adding one
    // unit of exponent then carries into the sign bit, and only then.
    constexpr std::uint32_t kExponent = 0x7f800000u;
    constexpr std::uint32_t kExponentUnit = 0x00800000u;
    std::uint32_t carry = 0;

    for (int i = 0; i < n; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, data + i, sizeof (bits));
        carry |= (bits & kExponent) + kExponentUnit;
    }

    return (carry & 0x80000000u) != 0;
}

bool hasNonFinite (const juce::AudioBuffer<float>& buffer) noexcept
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        if (hasNonFinite (buffer.getReadPointer (ch), buffer.getNumSamples()))
            return true;

    return false;
}

bool scrubNonFinite (juce::AudioBuffer<float>& buffer) noexcept
{
    bool replaced = false;
    const int n = buffer.getNumSamples();

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        if (! hasNonFinite (buffer.getReadPointer (ch), n))
            continue;

        float* data = buffer.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            if (! std::isfinite (data[i]))
                data[i] = 0.0f;

        replaced = true;
    }

    return replaced;
}

bool guardInput (juce::AudioBuffer<float>& buffer) noexcept
{
    std::uint32_t limitBits;
    std::memcpy (&limitBits, &kInputHeadroom, sizeof (limitBits));

    bool changed = false;
    const int n = buffer.getNumSamples();

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        // NaN and infinity have the largest magnitudes as unsigned integers,
        // so one comparison of the magnitude bits finds them along with the
        // huge finite samples.
        const float* in = buffer.getReadPointer (ch);
        std::uint32_t beyond = 0;
        for (int i = 0; i < n; ++i)
        {
            std::uint32_t bits;
            std::memcpy (&bits, in + i, sizeof (bits));
            beyond |= (std::uint32_t) ((bits & 0x7fffffffu) > limitBits);
        }

        if (beyond == 0)
            continue;

        float* data = buffer.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
        {
            if (! std::isfinite (data[i]))
                data[i] = 0.0f;
            else if (std::abs (data[i]) > kInputHeadroom)
                data[i] = std::copysign (kInputHeadroom, data[i]);
        }

        changed = true;
    }

    return changed;
}

float clampDesignFrequency (float hz, double sampleRate) noexcept
{
    const float highest = kMaxDesignFraction * (float) sampleRate;

    if (! (hz > kMinDesignHz)) // also catches NaN
        return kMinDesignHz;

    return hz < highest ? hz : highest;
}
} // namespace zr::dsp
