#pragma once

#include "shared/settings/Tuning.h"

namespace zr::env
{
// The tuning as the environment gives it now: every ZR_ZUNK_* override, each
// parsed the way the rack has always read it, and the default for every
// variable that is unset. On a thread with a block snapshot it reads the
// snapshot; reads neither lock nor allocate.
settings::Tuning readTuning() noexcept;
} // namespace zr::env
