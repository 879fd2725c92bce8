// The drive and tone settings as the parity trace of a render through the
// built bundle reports them.

#include "E2eSupport.h"

#include <cmath>
#include <cstdlib>
#include <sys/wait.h>

namespace
{
using zunk_e2e::ScratchFolder;

juce::String quoted (const juce::String& text)
{
    return "'" + text.replace ("'", "'\\''") + "'";
}

// Rises from 0 at 0 to 1 at 1, flat at both ends, with 0.5 giving 0.5. Nothing is clamped, so z
// has to lie in 0..1.
double smoothstep (double z) { return z * z * (3.0 - 2.0 * z); }

TEST (DriveToneTrace, LastSnapshotAtTheDefaultMacros)
{
    ScratchFolder scratch;
    const auto log = scratch / "trace.ndjson";
    // No --set is passed, so the parameters stay at their defaults.
    const auto command = "cd " + quoted (scratch.folder.getFullPathName()) + " && ZR_ZUNK_PARITY_LOG="
                         + quoted (log.getFullPathName()) + " " + quoted (ZUNK_E2E_HOST_EXECUTABLE)
                         + " --output out.wav >/dev/null 2>" + quoted ((scratch / "stderr.txt").getFullPathName()) + " </dev/null";
    const int status = std::system (command.toRawUTF8());
    ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << (scratch / "stderr.txt").loadFileAsString();

    juce::var snapshot;
    for (const auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
    {
        const auto parsed = juce::JSON::parse (line.trim());
        // Each match replaces the one before, which leaves the last snapshot of the render.
        if (parsed["message"].toString() == "mapped_snapshot")
            snapshot = parsed["data"];
    }
    ASSERT_TRUE (snapshot.isObject()) << log.loadFileAsString().substring (0, 2000);

    // About 0.787402, the normalised default of the zunk parameter; zs then comes to about
    // 0.883624.
    const double z = 100.0 / 127.0;
    const double zs = smoothstep (z);
    const double soft = 0.416667;
    const double air = 0.492064;

    struct Expected
    {
        const char* key;
        double value;
    };

    // The formulas are worked out from z, zs, soft and air: overdrive_wet is 0.1 * 0.620001 *
    // 0.788, about 0.048856, and eq_air_shelf_db is 4.674608 - 1 - 3.534495, about 0.1401.
    const Expected fields[] = {
        { "beef", 0.0 },
        { "soft", 0.416667 },
        { "clip_amt", 0.700787 },
        { "overdrive_drive", 4.7023435 },
        { "overdrive_wet", 0.1 * z * z * 0.788 }, // trimmed at dispers 0
        { "saturator_drive", 1.1 },
        { "saturator_post_db_rel", -2.4 * zs + 1.9073486e-06 },
        { "saturator_softness", 0.0 },
        { "saturator_dry_wet", z * z },
        { "eq_air_shelf_db", 9.5 * air - 1.0 - 4.0 * zs },
        { "soft_eq_band6_db", 3.0 - 12.0 * std::pow (soft, 0.25) },
    };

    for (const auto& f : fields)
    {
        // A missing key would read as 0.0 and pass for the fields expected to be 0, such as beef,
        // so its presence is checked first.
        ASSERT_TRUE (snapshot.hasProperty (f.key)) << f.key;
        EXPECT_NEAR ((double) snapshot[f.key], f.value, 2.0e-6) << f.key;
    }
}
} // namespace
