#pragma once

namespace shared::dsp
{
// tan of a float, with the very bits of glibc's tanf as built for x86-64 (the
// classic single-precision kernel after a reduction by pi/2 in double
// precision, no fused multiply-adds) on any platform, for every |x| < 3pi/4 but
// the few (about 1,400) within 2^-13 of ±pi/2, which nothing here reaches:
// crossovers stay below 0.49 of the sample rate, |x| <= 0.49 pi. The crossovers
// design their all-pass coefficients with it: glibc on arm64, built with fused
// multiply-adds, and other C libraries round many such arguments differently,
// and the filters would carry that last bit to the output. Larger arguments go
// to the C library.
float tanFloat (float x) noexcept;
} // namespace shared::dsp
