#pragma once

// Curves of single macros that the mapping and the knob texts both use.
namespace zr::mapping
{
// Whether the WIDE position engages the width steps at all (see
// shared::dsp::wideEngaged).
bool wideEngaged (float wide) noexcept;

// The stereo width factor of a WIDE position (clamped to 0..1): 1 while
// disengaged, 1.048 at the centre, 1.0954 at the top.
float widthFactor (float wide) noexcept;

// The disperser's centre frequency for a Disp. Freq. position, as the knob
// shows it: the sweep's ends and curve follow the ZR_ZUNK_DISPERS_PHASER_*
// variables, read on every call, and the sweep runs in double precision.
float dispersCentreHz (float position) noexcept;
} // namespace zr::mapping
