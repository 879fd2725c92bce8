#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "shared/simd/VectorMaths.h"

#include <cstdint>

namespace shared::dsp
{
// The waveshaper curves. y = x * drive is the driven sample.
enum class DriveShape : std::int32_t
{
    Tanh = 0,           // tanh(y)
    Atan = 1,           // atan(y) * 2/pi
    Rational = 2,       // y / (1 + |y|)
    AsymTanh = 3,       // tanh(x * drive * (1 +/- asym)), the sign following x
    NormalizedTanh = 4, // tanh(y) / max(tanh(drive), 0.001)
    Cubic = 5,          // soft cubic knee with threshold and output level
    SqrtSigmoid = 6     // y / sqrt(y^2 + 1)
};

// Shapes one sample. Any shape value outside 1..6 behaves as Tanh.
float shapeDriveSample (float x, float drive, DriveShape shape, float asym,
                        float cubicInputScale, float cubicThreshold, float cubicOutputGain) noexcept;

// out[i] = shapeDriveSample (in[i], ...) for a run of samples, the tanh shapes
// evaluated by tanhRun over the whole run. in and out may be the same array.
void shapeDriveRun (const float* in, float* out, std::size_t count, float drive, DriveShape shape, float asym,
                    float cubicInputScale, float cubicThreshold, float cubicOutputGain,
                    shared::simd::TanhRun tanhRun) noexcept;

struct DriveColorParams
{
    float inputDb = 0.0f;
    float drive = 1.0f;
    float mix = 1.0f;  // share of the shaped signal, used clamped to 0..1
    float blend = 0.0f; // carried along for callers; the processing ignores it
    DriveShape shape = DriveShape::Tanh;
    float asym = 0.0f;
    float cubicInputScale = 1.0f;
    float cubicThreshold = 1.0f;
    float cubicOutputDb = 0.0f;
    float outputDb = 0.0f;
};

// The drive curves as a standalone in-place block processor: input gain,
// shaper, dry/wet mix of the gained signal, output gain. Stateless.
class DriveColorProcessor
{
public:
    void prepare (const juce::dsp::ProcessSpec&) noexcept {}
    void setParams (const DriveColorParams& newParams) noexcept;
    float shapeSample (float x) const noexcept;
    void process (juce::AudioBuffer<float>& buffer) const noexcept;

    const DriveColorParams& getParams() const noexcept { return params; }

private:
    DriveColorParams params;
    float cubicOutputGain = 1.0f;
};
} // namespace shared::dsp
