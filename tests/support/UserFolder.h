#pragma once

#include "presets/UserSettings.h"

namespace zr::test
{
// What the plug-in saves for the user outside any project (the settings file
// with the default zoom, the presets folder) is empty while this lives, and
// again afterwards, whatever order a test program runs its tests in.
struct ScopedEmptyUserFolder
{
    ScopedEmptyUserFolder() { clear(); }
    ~ScopedEmptyUserFolder() { clear(); }

    ScopedEmptyUserFolder (const ScopedEmptyUserFolder&) = delete;
    ScopedEmptyUserFolder& operator= (const ScopedEmptyUserFolder&) = delete;

    static void clear() { zr::presets::settingsFile().getParentDirectory().deleteRecursively(); }
};
} // namespace zr::test
