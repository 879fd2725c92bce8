#pragma once

#include <cstddef>

namespace zr::dsp
{
// Where a stage with per-channel state keeps a channel's: channel 0 in slot 0,
// every other channel shares slot 1.
inline std::size_t slotFor (int channel) noexcept { return channel == 0 ? 0u : 1u; }
} // namespace zr::dsp
