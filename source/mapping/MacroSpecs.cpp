#include "mapping/MacroSpecs.h"

namespace zr::mapping
{
// Positions that sit on the rack's 0..127 macro grid are noted as n/127.
const std::array<MacroSpec, kNumMacros> macroSpecs { {
    { "zunk", "ZUNK", 0.787401557f, true },                   // 100/127
    { "dry", "DRY", 0.25f, true },
    { "wide", "WIDE", 0.503937006f, true },                   // 64/127
    { "buzz", "BUZZ", 0.196850389f, true },                   // 25/127
    { "dispers", "DISPERS", 0.0f, true },
    { "dispers_freq", "Disp. Freq.", 0.549526334f, true },
    { "shift", "SHIFT", 0.503937006f, true },                 // 64/127
    { "shift_x_freq", "Shift X-Freq.", 0.349485010f, true },
    { "air", "AIR", 0.492063999f, false },
    { "soft", "SOFT", 0.416667014f, false },
    { "add_wide", "ADD WIDE", 0.267716527f, false },          // 34/127
    { "xtra_wide", "XTRA WIDE", 0.259842515f, false },        // 33/127
} };
} // namespace zr::mapping
