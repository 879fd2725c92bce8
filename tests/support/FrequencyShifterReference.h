#pragma once

// The shifter's channel step written out plainly: a double-precision sine and
// cosine of the phase for every sample. processChannel must match it to float
// rounding.

#include "dsp/VorazFeedbackShifterStage.h"

#include <cmath>

namespace zr::test
{
inline void referenceShiftChannel (zr::dsp::LiveFrequencyShifter& s, float* samples, unsigned long channel, int n)
{
    const float hz = std::abs (s.shiftHz);
    if (hz < 0.5f)
        return;
    const double sr = s.sampleRate > 0.0 ? s.sampleRate : 44100.0;
    if (n <= 0)
        return;

    auto& rec = s.channels[channel];
    auto ap = [] (float x, float c, float& st)
    {
        const float y = c * x + st;
        st = x - c * y;
        return y;
    };

    double phi = s.phase[channel];
    for (int i = 0; i < n; ++i)
    {
        const float x = samples[i];
        float a = x, b = x;
        for (int k = 0; k < 4; ++k)
        {
            a = ap (a, rec.coeffA[(size_t) k], rec.stateA[(size_t) k]);
            b = ap (b, rec.coeffB[(size_t) k], rec.stateB[(size_t) k]);
        }

        const auto c = (float) std::cos (juce::MathConstants<double>::twoPi * phi);
        const auto sn = (float) std::sin (juce::MathConstants<double>::twoPi * phi);
        samples[i] = s.shiftNegative ? a * c - b * sn : a * c + b * sn;

        phi = phi + hz / sr;
        phi -= std::floor (phi);
    }
    s.phase[channel] = phi;
}
} // namespace zr::test
