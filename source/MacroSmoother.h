#pragma once

#include <cmath>
#include <algorithm>
#include <limits>

namespace zr
{
// Linear ramp for one macro: JUCE's linear smoothing semantics, with a target
// change ignored when it is equal to the current target to within float
// precision (so a host re-sending the same value never restarts a ramp).
class MacroSmoother
{
public:
    void setRampLength (int samples) noexcept { rampLength = samples; }
    int getRampLength() const noexcept { return rampLength; }

    // Jumps to v with no ramp in progress.
    void snapTo (float v) noexcept
    {
        current = target = v;
        countdown = 0;
    }

    void setTargetValue (float t) noexcept
    {
        if (approximatelyEqual (t, target))
            return;

        if (rampLength <= 0)
        {
            snapTo (t);
            return;
        }

        target = t;
        countdown = rampLength;
        step = (target - current) / (float) rampLength;
    }

    float getNextValue() noexcept
    {
        if (countdown <= 0)
            return target;

        --countdown;

        if (countdown > 0)
            current += step;
        else
            current = target;

        return current;
    }

    // The value n calls of getNextValue would end on (the current value for
    // n = 0). At rest every call gives the target, so the calls are skipped.
    float advance (int n) noexcept
    {
        if (countdown <= 0)
            return n > 0 ? target : current;

        float v = current;
        for (int s = 0; s < n; ++s)
            v = getNextValue();
        return v;
    }

    float getCurrentValue() const noexcept { return current; }
    float getTargetValue() const noexcept { return target; }
    bool isSmoothing() const noexcept { return countdown > 0; }

private:
    static bool approximatelyEqual (float a, float b) noexcept
    {
        if (! (std::isfinite (a) && std::isfinite (b)))
            return a == b;

        const float diff = std::abs (a - b);
        return diff <= std::numeric_limits<float>::min()
            || diff <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
    }

    float current = 0.0f, target = 0.0f, step = 0.0f;
    int countdown = 0;
    int rampLength = 0;
};
} // namespace zr
