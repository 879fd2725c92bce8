#include "shared/dsp/TanFloat.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace shared::dsp
{
namespace
{
std::int32_t bitsOf (float x) noexcept
{
    std::int32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

float floatOf (std::int32_t bits) noexcept
{
    float x;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}

// tan (x + y) for |x + y| <= pi/4, y the tail of a reduced argument; with
// iy = -1 it gives -1 / tan (x + y) instead (an odd multiple of pi/2 was taken
// off). The odd polynomial is split into two halves in x^4 so that they
// evaluate side by side; near pi/4 the argument is reflected first.
float tanKernel (float x, float y, int iy) noexcept
{
    constexpr float T[] = { 3.3333334327e-01f, 1.3333334029e-01f, 5.3968254477e-02f, 2.1869488060e-02f,
                            8.8632395491e-03f, 3.5920790397e-03f, 1.4562094584e-03f, 5.8804126456e-04f,
                            2.4646313977e-04f, 7.8179444245e-05f, 7.1407252108e-05f, -1.8558637748e-05f,
                            2.5907305826e-05f };
    constexpr float pio4 = 7.8539812565e-01f;
    constexpr float pio4lo = 3.7748947079e-08f;

    const std::int32_t hx = bitsOf (x);
    const std::int32_t ix = hx & 0x7fffffff;

    if (ix < 0x31800000) // |x| < 2^-28: tan x rounds to x
    {
        if ((ix | (iy + 1)) == 0)
            return 1.0f / std::fabs (x);
        if (iy == 1)
            return x;
        return -1.0f / x;
    }

    const bool reflected = ix >= 0x3f2ca140; // |x| >= 0.6744
    if (reflected)
    {
        if (hx < 0)
        {
            x = -x;
            y = -y;
        }
        const float z = pio4 - x;
        const float w = pio4lo - y;
        x = z + w;
        y = 0.0f;
        if (std::fabs (x) < 0x1p-13f)
            return (float) ((1 - ((hx >> 30) & 2)) * iy) * (1.0f - (float) (2 * iy) * x);
    }

    const float z = x * x;
    const float w = z * z;
    float r = T[1] + w * (T[3] + w * (T[5] + w * (T[7] + w * (T[9] + w * T[11]))));
    float v = z * (T[2] + w * (T[4] + w * (T[6] + w * (T[8] + w * (T[10] + w * T[12])))));
    float s = z * x;
    r = y + z * (s * (r + v) + y);
    r += T[0] * s;
    const float sum = x + r;

    if (reflected)
    {
        v = (float) iy;
        return (float) (1 - ((hx >> 30) & 2)) * (v - 2.0f * (x - (sum * sum / (sum + v) - r)));
    }

    if (iy == 1)
        return sum;

    // -1 / (x + r), with the division's error kept small by splitting both
    // the sum and its reciprocal into a short head and a tail.
    const float head = floatOf (bitsOf (sum) & (std::int32_t) 0xfffff000);
    v = r - (head - x);
    const float a = -1.0f / sum;
    const float t = floatOf (bitsOf (a) & (std::int32_t) 0xfffff000);
    s = 1.0f + t * head;
    return t + a * (s + t * v);
}
} // namespace

float tanFloat (float x) noexcept
{
    const std::int32_t ix = bitsOf (x) & 0x7fffffff;

    if (ix <= 0x3f490fda) // |x| <= pi/4
        return tanKernel (x, 0.0f, 1);
    if (ix >= 0x4016cbe4) // |x| >= 3pi/4, infinities and NaN
        return std::tan (x);

    // x = n pi/2 + r in double precision (n = ±1 here), r handed to the kernel
    // as a float and the float tail of what that rounding lost.
    constexpr double twoOverPi = 0x1.45f306dc9c883p-1;
    constexpr double halfPi = 0x1.921fb54442d18p+0;
    const double dx = x;
    const double n = (dx * twoOverPi + 0x1.8p52) - 0x1.8p52;
    const double r = dx - n * halfPi;
    const float y0 = (float) r;
    const float y1 = (float) (r - (double) y0);
    return tanKernel (y0, y1, ((std::int64_t) n & 1) != 0 ? -1 : 1);
}
} // namespace shared::dsp
