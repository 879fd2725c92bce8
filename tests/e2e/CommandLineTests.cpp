// The zunkhost executable, run as a user runs it.

#include "E2eSupport.h"
#include "zunkhost/AudioFiles.h"
#include "zunkhost/DemoSignal.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <sys/wait.h>

namespace
{

using zunk_e2e::ScratchFolder;
using zunk_e2e::writeNoiseWav;

// exitCode stays -1 unless the command ended by exiting, so a test can tell that from every real
// exit code.
struct RunResult
{
    int exitCode = -1;
    juce::String out, err;
};

juce::String shellQuoted (const juce::String& text)
{
    // A single quote cannot be escaped inside single quotes, so each one closes the string, adds
    // an escaped quote and opens it again: it's becomes 'it'\''s'.
    return "'" + text.replace ("'", "'\\''") + "'";
}

/** Runs zunkhost in the scratch folder with the arguments (already
    shell-quoted where needed).
*/
RunResult runHost (const ScratchFolder& scratch, const juce::String& arguments)
{
    // Both files are overwritten by the next run in the same folder, so their text is read into
    // the result before returning. The command changes into the scratch folder first, which makes
    // relative paths such as out.wav land there, and takes its input from /dev/null so that it
    // cannot wait for a terminal.
    const auto outFile = scratch / "stdout.txt";
    const auto errFile = scratch / "stderr.txt";
    const auto command = "cd " + shellQuoted (scratch.folder.getFullPathName()) + " && "
                           + shellQuoted (ZUNK_E2E_HOST_EXECUTABLE) + " " + arguments
                           + " >" + shellQuoted (outFile.getFullPathName())
                           + " 2>" + shellQuoted (errFile.getFullPathName()) + " </dev/null";

    const auto status = std::system (command.toRawUTF8());

    RunResult result;
    // std::system returns a wait status, not the exit code itself, so the code has to be unpacked
    // with WEXITSTATUS, which is valid only if WIFEXITED holds.
    result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    result.out = outFile.loadFileAsString();
    result.err = errFile.loadFileAsString();
    return result;
}

std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // createReaderFor hands over ownership and returns null when no registered format can read the
    // file, so callers assert on the pointer before using it.
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

/** The token that follows a parameter's ID in the --list table, i.e. its value. */
juce::String listedValue (const juce::String& listing, const juce::String& id)
{
    for (const auto& line : juce::StringArray::fromLines (listing))
    {
        // Columns are padded with spaces, which leave empty tokens; without their removal the
        // token after the ID could be padding instead of the value. Whole tokens are compared, so
        // "shift" does not match the row of "shift_x_freq".
        auto tokens = juce::StringArray::fromTokens (line, false);
        tokens.removeEmptyStrings();
        const auto index = tokens.indexOf (id);

        if (index >= 0 && index + 1 < tokens.size())
            return tokens[index + 1];
    }

    return {};
}

/** What the --list table shows under "Shown by the plug-in" for a parameter. */
juce::String listedText (const juce::String& listing, const juce::String& id)
{
    // The shown text may contain spaces, as "440 Hz" does, so it is cut out by position instead of
    // by token. The header gives the column where it starts; lines up to and including the header
    // are skipped, and the result is empty if the header or the ID is not found.
    const auto lines = juce::StringArray::fromLines (listing);
    int column = -1;

    for (const auto& line : lines)
    {
        if (column < 0)
        {
            column = line.indexOf ("Shown by the plug-in");
            continue;
        }

        auto tokens = juce::StringArray::fromTokens (line, false);

        if (tokens.contains (id))
            return line.substring (column).trim();
    }

    return {};
}

//==============================================================================
TEST (CommandLine, RendersTheDemoToAStereoFloatWavOfTheDemoLength)
{
    ScratchFolder scratch;
    const auto output = scratch / "demo.wav";

    const auto run = runHost (scratch, "--output " + shellQuoted (output.getFullPathName()));
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_EQ (run.err, "") << "stderr is for errors (and a progress bar on terminals only)";
    EXPECT_TRUE (run.out.contains ("ZUNK VST")) << run.out;
    EXPECT_TRUE (run.out.contains ("Latency:     15 samples")) << run.out;

    auto reader = openWav (output);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->bitsPerSample, 32u);
    EXPECT_TRUE (reader->usesFloatingPointData);
    // The 15 samples of latency must not lengthen the file: it has exactly the demo's length.
    EXPECT_EQ (reader->lengthInSamples, zunkhost::getDemoLength (48000.0));

    juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
    ASSERT_TRUE (reader->read (&audio, 0, audio.getNumSamples(), 0, true, true));
    // Rules out a silent file, which would pass all the format checks above.
    EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples()), 1.0e-3f);
}

TEST (CommandLine, RendersAMonoFileAtItsOwnRateToBothChannels)
{
    ScratchFolder scratch;
    const auto input = scratch / "tone.wav";
    const auto output = scratch / "tone_out.wav";

    // 11025 samples do not divide evenly into the blocks of 100 used below: 110 full blocks leave
    // 25 samples over, and the length check at the end shows that they are neither lost nor
    // padded.
    juce::AudioBuffer<float> tone (1, 11025);

    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.5f * (float) std::sin (0.06 * i));

    ASSERT_TRUE (zunkhost::writeWavFile (input, tone, 44100.0, 16).wasOk());

    // One parameter is named by its displayed name, which has a space and needs the quotes, the
    // other by its ID. The table is read from the output although --list is not given.
    const auto run = runHost (scratch, "--input " + shellQuoted (input.getFullPathName())
                                         + " --output " + shellQuoted (output.getFullPathName())
                                         + " --set 'Output Gain=-6' --set zunk=0.5 --bits 24 --block-size 100");
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_EQ (listedValue (run.out, "output_gain_db"), "-6");
    EXPECT_EQ (listedValue (run.out, "zunk"), "0.5");

    auto reader = openWav (output);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->lengthInSamples, tone.getNumSamples());
}

TEST (CommandLine, SavedStateRestoresParametersInALaterRun)
{
    ScratchFolder scratch;
    const auto state = shellQuoted ((scratch / "preset.state").getFullPathName());

    // Values in the parameters' own units and in the plug-in's own texts.
    const auto save = runHost (scratch, "--list --set shift=0.25 --set 'input gain=7.5' --set 'Disp. Freq.=440 Hz'"
                                        " --set 'wide=1.07x' --save-state " + state);
    ASSERT_EQ (save.exitCode, 0) << save.err;

    // No --set here, so the values that were set above can only come from the state file. zunk was
    // not set in either run and is therefore compared between the two listings.
    const auto load = runHost (scratch, "--list --load-state " + state);
    ASSERT_EQ (load.exitCode, 0) << load.err;
    EXPECT_EQ (listedValue (load.out, "shift"), "0.25");
    EXPECT_EQ (listedValue (load.out, "input_gain_db"), "7.5");
    EXPECT_EQ (listedValue (load.out, "zunk"), listedValue (save.out, "zunk"));

    // The list shows the knobs' texts.
    const struct { const char* id; juce::String text; } shown[] = {
        { "zunk", "62%" },            { "shift", "-140 Hz" },   { "input_gain_db", "+7.5 dB" },
        { "dispers_freq", "440 Hz" }, { "wide", juce::String (juce::CharPointer_UTF8 ("1.07\xc3\x97")) },
        { "shift_x_freq", "420 Hz" }, { "output_gain_db", "+0.0 dB" },
    };

    // "440 Hz" and "1.07x" went in as texts and must come back through the state as the same
    // readings, while shift went in as 0.25 and reads "-140 Hz". The rows for zunk, shift_x_freq
    // and output_gain_db were never set, so they pin the starting values.
    for (const auto& s : shown)
        EXPECT_EQ (listedText (load.out, s.id), s.text) << s.id << "\n" << load.out;
}

TEST (CommandLine, BenchmarkReportsTheCostOfItsBlocksAndWritesNoAudio)
{
    ScratchFolder scratch;

    const auto run = runHost (scratch, "--benchmark 0.5 --block-size 64 --set wide=1");
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_EQ (run.err, "");
    // Half a second at 48000 Hz is 24000 samples, which is exactly 375 blocks of 64.
    EXPECT_TRUE (run.out.contains ("Benchmark:   0.5 s of noise at 48000 Hz in 375 blocks of 64 samples")) << run.out;

    // "Real time:   <factor>x": a positive, finite factor.
    const auto factor = run.out.fromFirstOccurrenceOf ("Real time:", false, false).trim().upToFirstOccurrenceOf ("x", false, false);
    // If the line is missing, the extracted text is empty and reads as 0, so this check fails then
    // too.
    EXPECT_GT (factor.getDoubleValue(), 0.0) << run.out;
    EXPECT_TRUE (run.out.contains (" us, mean ")) << run.out;

    EXPECT_EQ (scratch.folder.findChildFiles (juce::File::findFiles, false, "*.wav").size(), 0);
}

TEST (CommandLine, EveryFailureIsOneLineOnStderrAndANonZeroExit)
{
    ScratchFolder scratch;
    (scratch / "notes.txt").replaceWithText ("not a plug-in");
    (scratch / "Empty.vst3").createDirectory();
    (scratch / "junk.state").replaceWithText ("not a state");

    const auto inScratch = [&scratch] (const char* name) { return shellQuoted ((scratch / name).getFullPathName()); };

    struct Case
    {
        const char* what;
        juce::String arguments;
        // Marks the cases that must exit with 2; for the others any positive code will do.
        bool isUsageError;
    };

    const Case cases[] {
        { "unknown option",         "--frobnicate",                                     true },
        { "malformed number",       "--block-size lots",                                true },
        { "option without value",   "--output",                                         true },
        { "missing input file",     "--input " + inScratch ("absent.wav"),              false },
        { "input is not audio",     "--input " + inScratch ("notes.txt"),               false },
        { "unknown parameter",      "--list --set loudness=3",                          false },
        { "value out of range",     "--list --set 'Output Gain=30'",                    false },
        { "value is no value",      "--list --set 'Disp. Freq.=high'",                  false },
        { "no benchmark length",    "--benchmark 0",                                    true },
        { "plug-in is a text file", "--list --plugin " + inScratch ("notes.txt"),       false },
        { "empty .vst3 folder",     "--list --plugin " + inScratch ("Empty.vst3"),      false },
        { "state is not a state",   "--list --load-state " + inScratch ("junk.state"),  false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto run = runHost (scratch, c.arguments);

        EXPECT_GT (run.exitCode, 0) << "-1 means it was killed by a signal";

        if (c.isUsageError)
            EXPECT_EQ (run.exitCode, 2);

        EXPECT_TRUE (run.err.startsWith ("zunkhost: error: ")) << run.err;
        // The final line break is trimmed so that it cannot affect the count; the next check
        // requires it separately.
        EXPECT_EQ (juce::StringArray::fromLines (run.err.trimEnd()).size(), 1) << run.err;
        EXPECT_TRUE (run.err.endsWith ("\n")) << run.err;
    }

    // Most cases name no output file, and each run works in the scratch folder, so this is where
    // an unwanted demo render would show up.
    EXPECT_FALSE ((scratch / "zunk_demo.wav").exists()) << "a failed run must not render";
}

} // namespace

namespace
{
//==============================================================================
// The parity trace as a render through the bundle writes it.
TEST (CommandLine, OneSecondRenderWritesTheExpectedTraceLines)
{
    ScratchFolder scratch;
    const auto input = scratch / "one_second.wav";
    writeNoiseWav (input, 48000, 5);

    const auto log = scratch / "trace.ndjson";
    // The child process inherits the variable through std::system. It is removed again before the
    // first ASSERT after the run, since a failed ASSERT returns early and would leave it set for
    // later tests.
    setenv ("ZR_ZUNK_PARITY_LOG", log.getFullPathName().toRawUTF8(), 1);
    const auto run = runHost (scratch, "--input " + shellQuoted (input.getFullPathName()) + " --output out.wav"
                                           + " --block-size 512 --no-latency-compensation");
    unsetenv ("ZR_ZUNK_PARITY_LOG");
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto text = log.loadFileAsString();
    ASSERT_TRUE (text.endsWith ("\r\n")) << log.getFullPathName() << " holds " << text.length() << " chars; stdout: " << run.out;
    juce::StringArray lines;
    // Splits at the line feed alone, so each line keeps its carriage return for the check in the
    // loop. The empty quote set stops the quotes in the JSON from affecting the split.
    lines.addTokens (text, "\n", "");
    lines.removeEmptyStrings (false); // the final line feed leaves one empty token

    juce::StringArray messagesAfterReady;
    int ready = 0;
    for (const auto& line : lines)
    {
        ASSERT_TRUE (line.endsWith ("\r")) << line;
        const auto parsed = juce::JSON::parse (line.trimEnd());
        ASSERT_TRUE (parsed.isObject()) << line;
        EXPECT_EQ (parsed["sessionId"].toString(), "zr-zunk");

        const auto message = parsed["message"].toString();
        if (message == "trace_ready")
            ++ready;
        else if (ready > 0)
            messagesAfterReady.add (message);
    }

    EXPECT_EQ (ready, 1);
    // Rounds up: 48000 / 512 is 93.75, so 94 blocks, the last with 384 samples.
    const int blocks = (48000 + 511) / 512;
    auto count = [&] (const char* m) { return std::count (messagesAfterReady.begin(), messagesAfterReady.end(), juce::String (m)); };
    EXPECT_EQ (count ("audio_heartbeat"), 1);
    EXPECT_EQ (count ("macros_in"), 1);
    EXPECT_EQ (count ("mapped_snapshot"), 1 + blocks);
    // One heartbeat, one macros_in and 95 snapshots make 97, which leaves no room for a message of
    // another kind.
    EXPECT_EQ (messagesAfterReady.size(), 2 + 1 + blocks);
}
} // namespace
