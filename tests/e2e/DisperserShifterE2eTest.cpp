// The disperser and shifter settings as a render through the bundle traces them.

#include "E2eSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <sys/wait.h>

namespace
{
using zunk_e2e::ScratchFolder;
using zunk_e2e::writeNoiseWav;

// Makes text one shell word. Inside single quotes only a quote is special, so each one closes the
// string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
juce::String quoted (const juce::String& text)
{
    return "'" + text.replace ("'", "'\\''") + "'";
}

TEST (DisperserShifterRender, LastSnapshotCarriesTheDisperserAndShifterSettings)
{
    ScratchFolder scratch;
    const auto input = scratch / "noise.wav";
    writeNoiseWav (input, 9600, 9);

    const auto log = scratch / "trace.ndjson";
    // The && stops the host from running if the cd fails. The relative out.wav lands in the
    // scratch folder, and the log variable is set for this one process.
    const auto command = "cd " + quoted (scratch.folder.getFullPathName()) + " && ZR_ZUNK_PARITY_LOG=" + quoted (log.getFullPathName())
                         + " " + quoted (ZUNK_E2E_HOST_EXECUTABLE) + " --input " + quoted (input.getFullPathName())
                         + " --output out.wav --set shift=0.75 --set dispers=0.5 --set dispers_freq=0.3"
                         + " >/dev/null 2>" + quoted ((scratch / "stderr.txt").getFullPathName()) + " </dev/null";
    const int status = std::system (command.toRawUTF8());
    // std::system returns a wait status, whose exit code means something only after a normal exit,
    // hence WIFEXITED first.
    ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << (scratch / "stderr.txt").loadFileAsString();

    juce::var last;
    for (const auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
    {
        // A line that is no JSON, such as an empty one, parses to a void var, whose message reads
        // as empty text and is passed over.
        const auto parsed = juce::JSON::parse (line.trim());
        if (parsed["message"].toString() == "mapped_snapshot")
            last = parsed["data"];
    }

    // Still void if no snapshot was traced; the log's start is then printed.
    ASSERT_TRUE (last.isObject()) << log.loadFileAsString().substring (0, 2000);
    EXPECT_NEAR ((double) last["dispers_amount"], 0.5, 1e-6);
    EXPECT_NEAR ((double) last["dispers_frequency"], 0.3, 1e-6);
    EXPECT_NEAR ((double) last["voraz_shift_hz"], 496.03, 0.01);
    EXPECT_EQ ((double) last["voraz_delay_ms"], 10.0);
    EXPECT_EQ ((double) last["voraz_feedback_pct"], 0.0);
}
} // namespace
