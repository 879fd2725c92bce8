// zunkhost: renders audio through the ZUNK VST plug-in from the command line.
//
// The plug-in is loaded from its VST3 bundle through JUCE's VST3 hosting, the
// same way a DAW loads it, so what gets rendered is what users get.

#include "zunkhost/AudioFiles.h"
#include "zunkhost/Benchmark.h"
#include "zunkhost/DemoSignal.h"
#include "zunkhost/EditorSnapshot.h"
#include "zunkhost/HostSession.h"

#include "cli/CommandLine.h"

#include <cmath>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#ifndef ZUNKHOST_DEFAULT_BUNDLE
 // Used only when the build has not defined the macro. getDefaultBundle reads it, and through that
 // both the --plugin default and the path printed in the usage text.
 #define ZUNKHOST_DEFAULT_BUNDLE ""
#endif

namespace
{

// Returned when the request was understood but failed. A caller's script can tell it from
// exitUsage, which means the command line itself has to change; the usage text documents both
// numbers.
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

// Applies only when neither --sample-rate nor an input file gives a rate. The usage text repeats
// this number and the default block size as plain text, so change them together.
constexpr double defaultSampleRate = 48000.0;
constexpr int defaultBlockSize = 512;

/** Renders longer than this get a progress bar (on a terminal only). */
constexpr double progressBarMinimumSeconds = 5.0;

// Normalising is done on the text alone, without looking at the disk: "a/b/../c/" becomes "a/c/",
// and the trailing slash is then trimmed so that the file name is the bundle's own and not an
// empty last part.
juce::File getDefaultBundle()
{
    // The build passes the bundle as a path relative to the shared object's
    // folder, "../.." included.
    const auto path = std::filesystem::path (ZUNKHOST_DEFAULT_BUNDLE).lexically_normal().string();
    return juce::File (juce::String (path).trimCharactersAtEnd ("/"));
}

// The text is a raw string in two halves with the default bundle's path put between them. Its
// ranges and defaults are typed by hand and nothing ties them to makeParser or the constants
// above, so a changed limit has to be changed here as well.
juce::String getUsage()
{
    return juce::String (
R"(Usage: zunkhost [options]

Renders audio through the ZUNK VST plug-in, loaded from its VST3 bundle the way
a DAW loads it, and prints the plug-in's name, vendor, version, latency and
parameters.

Options:
  --plugin PATH            the .vst3 bundle to load; default: the one built
                           with this host,
                           )") + getDefaultBundle().getFullPathName() + R"(
  --input FILE             a mono or stereo WAV or AIFF file to process; mono is
                           fed to both inputs. Without --input, a built-in
                           4-second demo (two decaying chords, kick and snare)
                           is rendered
  --output FILE            the WAV file to write (default: zunk_demo.wav, or
                           NAME_zunk.wav for --input NAME.wav, in the current
                           folder)
  --set NAME=VALUE         sets a parameter before rendering; repeatable. NAME is
                           the parameter's ID or name in any case (output_gain_db,
                           "Output Gain"). VALUE is in the parameter's own units:
                           0..1 for the macros, -24..24 dB for the gains (a "dB"
                           suffix is allowed), or a text as the plug-in shows
                           it ("Disp. Freq.=1.5 kHz", "shift=-35 Hz"). Any other
                           parameter, such as the wrapper's Bypass, takes the
                           plug-in's own value text (Bypass=On)
  --sample-rate HZ         processing and output rate (default: the input file's
                           rate, or 48000 for the demo). An input at another rate
                           is resampled first (windowed sinc)
  --block-size N           samples per processing block, 1..65536 (default 512)
  --bits 32|24|16          output format: 32-bit float (default), 24 or 16-bit PCM
  --tail SECONDS           renders this much silence after the input so the
                           effect's tail rings out; lengthens the output
                           (default 0)
  --no-latency-compensation
                           writes the plug-in's raw output instead (see below)
  --load-state FILE        restores a state saved with --save-state (applied
                           before any --set)
  --save-state FILE        saves the plug-in's state, after --load-state, --set
                           and the window's picture, to FILE
  --list                   prints the plug-in's information and parameters and
                           renders nothing
  --benchmark SECONDS      plays SECONDS of white noise through the plug-in, as a
                           DAW's playback does, with --set, --sample-rate and
                           --block-size applied, and prints the cost of a
                           block and the real-time factor; writes no audio
  --snapshot-editor FILE   opens the plug-in's window, writes a picture of it
                           to FILE (PNG) and renders nothing. --set and
                           --load-state apply first, so the knobs show those
                           values. Uses the X display in DISPLAY; without one,
                           a private Xvfb server is started for the picture
  --zoom PERCENT           with --snapshot-editor: asks for the window at this
                           zoom, 75 to 200 (720 x 300 to 1920 x 800), as a host
                           resizes it; the plug-in keeps it in its state (see
                           --save-state)
  --click X,Y              with --snapshot-editor: clicks at X,Y (pixels of the
                           window at 100 %) once the window is drawn, and
                           pictures every window then on screen, a menu the
                           click opened among them
  --help                   shows this text

The output has the input's length and is aligned with it: the plug-in is fed as
many extra samples of silence as its reported latency, and that many samples
are dropped from the start of its output, as a DAW's delay compensation does.
With --no-latency-compensation the output starts with the plug-in's latency and
the last latency-many samples of the processed input are not written.

Rendering is an offline bounce (VST3 offline mode), in blocks of --block-size.

Exit status: 0 on success, 1 when something fails (file, plug-in, parameter),
2 for a bad command line. Errors are reported in one line on stderr.
)";
}

//==============================================================================
struct Options
{
    // Replaced as a whole by --plugin; the default is worked out each time an Options is made.
    juce::File plugin = getDefaultBundle();
    // A default-constructed juce::File stands for "not given", and the later steps test for it by
    // comparing with juce::File(). The output is the exception that does not stay unset:
    // checkFilesBeforeLoading fills it in.
    juce::File input, output, loadState, saveState, editorSnapshot;
    // Raw NAME=VALUE texts in command-line order. The names can be looked up only once the plug-in
    // is loaded, so loadAndConfigure splits and applies them.
    juce::StringArray sets;
    // Zero cannot be entered by the user, because the parser accepts nothing below 8000, so it is
    // free to mean "not given".
    double sampleRate = 0.0; // 0: the input's rate, or the default for the demo
    int blockSize = defaultBlockSize;
    int bits = 32;
    double tailSeconds = 0.0;
    double benchmarkSeconds = 0.0; // 0: no benchmark
    zunkhost::SnapshotOptions snapshot;
    bool compensateLatency = true;
    bool listOnly = false;
    bool showHelp = false;
};

// An absolute path is taken as it is, since getChildFile then ignores the folder it is called on;
// a relative one is resolved against the folder the program was started in.
juce::File resolvePath (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

juce::String fromUtf8 (const std::string& text) { return juce::String::fromUTF8 (text.c_str()); }

// Every option and what it does with its value; checked in argument order, so
// the first bad argument is the one reported.
zr::cli::OptionParser makeParser (Options& options)
{
    using zr::cli::Problem;

    // Builds the handler shared by all options that take a file. The returned lambda keeps a
    // reference to the Options member itself, so the Options object must outlive the parser. It
    // accepts whatever it is given; whether files and folders exist is checked later, in
    // checkFilesBeforeLoading.
    auto file = [] (juce::File& target)
    {
        return [&target] (const std::string& value) -> Problem
        {
            target = resolvePath (fromUtf8 (value));
            return std::nullopt;
        };
    };

    // Handlers store their value straight into options and return std::nullopt on success or the
    // complete error text on failure. An option that needs a range or a fixed set of values checks
    // it here, so the rest of the program does not test it again.
    zr::cli::OptionParser parser;
    parser.flag ("--help", [&options] { options.showHelp = true; })
        .alias ("-h", "--help")
        .flag ("--list", [&options] { options.listOnly = true; })
        .flag ("--no-latency-compensation", [&options] { options.compensateLatency = false; })
        .option ("--plugin", file (options.plugin))
        .option ("--input", file (options.input))
        .option ("--output", file (options.output))
        .option ("--load-state", file (options.loadState))
        .option ("--save-state", file (options.saveState))
        .option ("--snapshot-editor", file (options.editorSnapshot))
        .option ("--set", [&options] (const std::string& text) -> Problem
        {
            const auto value = fromUtf8 (text);

            // The name ends at the last equals sign, the same split loadAndConfigure makes:
            // "A=B=1" is the name "A=B" with the value "1". "=1" is refused for its empty name,
            // while "A=" passes here and is left to setParameter to judge.
            if (! value.containsChar ('=') || value.upToLastOccurrenceOf ("=", false, false).trim().isEmpty())
                return ("--set expects NAME=VALUE, got '" + value + "'").toStdString();

            options.sets.add (value);
            return std::nullopt;
        })
        .option ("--sample-rate", [&options] (const std::string& value) -> Problem
        {
            if (! zr::cli::parseWholeNumber (value, 8000.0, 768000.0, options.sampleRate))
                return "--sample-rate must be a whole number of Hz from 8000 to 768000, got '" + value + "'";

            return std::nullopt;
        })
        .option ("--block-size", [&options] (const std::string& value) -> Problem
        {
            double blockSize = 0.0;

            // The number is parsed as a double because that is what parseWholeNumber fills in.
            // With the range and whole-number check done first, the cast to int below loses
            // nothing.
            if (! zr::cli::parseWholeNumber (value, 1.0, 65536.0, blockSize))
                return "--block-size must be a whole number from 1 to 65536, got '" + value + "'";

            options.blockSize = (int) blockSize;
            return std::nullopt;
        })
        .option ("--bits", [&options] (const std::string& value) -> Problem
        {
            double bits = 0.0;

            // The range alone would let 20 through, so the three formats are also compared one by
            // one. Comparing doubles exactly is fine here, as whole numbers this small are
            // represented exactly.
            if (! zr::cli::parseWholeNumber (value, 16.0, 32.0, bits) || (bits != 16.0 && bits != 24.0 && bits != 32.0))
                return "--bits must be 32 (float), 24 or 16, got '" + value + "'";

            options.bits = (int) bits;
            return std::nullopt;
        })
        .option ("--benchmark", [&options] (const std::string& value) -> Problem
        {
            // Written as "not above zero" instead of "zero or less" so that a NaN, for which each
            // comparison is false, is refused too. Zero must not get through, as run reads it as
            // "no benchmark".
            if (! zr::cli::parseNumber (value, options.benchmarkSeconds, "s") || ! (options.benchmarkSeconds > 0.0)
                || options.benchmarkSeconds > 3600.0)
                return "--benchmark must be a number of seconds above 0 and up to 3600, got '" + value + "'";

            return std::nullopt;
        })
        .option ("--zoom", [&options] (const std::string& value) -> Problem
        {
            double percent = 0.0;

            if (! zr::cli::parseWholeNumber (value, 75.0, 200.0, percent))
                return "--zoom must be a whole number of percent from 75 to 200, got '" + value + "'";

            // Stored even when no --snapshot-editor is given; it is then simply not used, because
            // only the snapshot branch in run passes these options on.
            options.snapshot.zoomPercent = (int) percent;
            return std::nullopt;
        })
        .option ("--click", [&options] (const std::string& value) -> Problem
        {
            const auto text = fromUtf8 (value);
            double x = 0.0, y = 0.0;

            // Splits at the first comma and trims both halves, so "12, 34" gives x 12 and y 34.
            // The limits 959 and 399 are the last pixel of a 960 x 400 window counted from 0, and
            // they hold for the window at 100 %, whatever --zoom says.
            if (! text.containsChar (',')
                || ! zr::cli::parseWholeNumber (text.upToFirstOccurrenceOf (",", false, false).trim().toStdString(), 0.0, 959.0, x)
                || ! zr::cli::parseWholeNumber (text.fromFirstOccurrenceOf (",", false, false).trim().toStdString(), 0.0, 399.0, y))
                return "--click expects X,Y inside the 960 x 400 window, got '" + value + "'";

            options.snapshot.click = juce::Point<int> ((int) x, (int) y);
            return std::nullopt;
        })
        .option ("--tail", [&options] (const std::string& value) -> Problem
        {
            if (! zr::cli::parseNumber (value, options.tailSeconds, "s") || options.tailSeconds < 0.0 || options.tailSeconds > 600.0)
                return "--tail must be a number of seconds from 0 to 600, got '" + value + "'";

            return std::nullopt;
        });

    return parser;
}

// Converts the arguments for the parser and turns its optional problem text into a juce::Result.
// After a failure options may already hold the values of earlier arguments; run throws in that
// case and does not use them.
juce::Result parseArguments (const juce::StringArray& args, Options& options)
{
    std::vector<std::string> arguments;

    for (auto& arg : args)
        arguments.push_back (arg.toStdString());

    if (const auto problem = makeParser (options).parse (arguments))
        return juce::Result::fail (fromUtf8 (*problem));

    return juce::Result::ok();
}

//==============================================================================
juce::String formatNumber (double value, int decimals)
{
    // Fixed decimals first, then the superfluous ones are removed: 48000 with three decimals is
    // "48000.000", then "48000." and at last "48000". Without the test for a decimal point, the
    // trimming would shorten a plain "100" to "1".
    auto text = juce::String (value, decimals);

    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

    // Small negative values can round to nothing: -0.001 with two decimals is "-0.00", which is
    // trimmed to "-0" and shown as "0".
    return text == "-0" ? juce::String ("0") : text;
}

// Uses the session's own table of known parameters for the unit. A known parameter with a unit
// gets two decimals and the unit, such as "-3.5 dB"; one without a unit, or one that is not in the
// table, gets up to six decimals.
juce::String formatPlainValue (const zunkhost::HostSession& session, const juce::AudioProcessorParameter& parameter)
{
    const auto value = session.getPlainValue (parameter);

    if (auto* known = session.getKnownParameter (parameter))
        if (juce::String (known->unit).isNotEmpty())
            return formatNumber (value, 2) + " " + known->unit;

    return formatNumber (value, 6);
}

/** The value as the plug-in shows it, with the unit label unless the text
    already ends with it ("+0.0 dB", not "+0.0 dB dB").
*/
juce::String shownText (const juce::AudioProcessorParameter& parameter)
{
    const auto text = parameter.getCurrentValueAsText().trim();
    const auto label = parameter.getLabel().trim();

    // Because only the end is compared, and without regard to case, "1.5 kHz" with the label "Hz"
    // also stays as it is and does not become "1.5 kHz Hz".
    if (label.isEmpty() || text.endsWithIgnoreCase (label))
        return text;

    // The outer trim matters when the plug-in returns an empty text: the result is then the label
    // without a leading space.
    return (text + " " + label).trim();
}

// Counts characters of the juce::String and not the bytes of its UTF-8 form, so a name with an
// accented letter still lines up. A text that is already as wide as the column or wider is
// returned whole, never cut.
std::string padded (const juce::String& text, int width)
{
    auto result = text.toStdString();
    const auto length = (int) text.length();

    if (length < width)
        result.append ((size_t) (width - length), ' ');

    return result;
}

// Needs a session with a non-zero sample rate, as the latency in milliseconds is divided by it.
// run therefore calls prepare first, which also makes the rate and block size shown the ones that
// were asked for.
void printInfo (zunkhost::HostSession& session)
{
    const auto info = session.getInfo();
    auto& out = std::cout;

    out << "Plug-in:     " << info.name << "\n"
        << "Vendor:      " << info.vendor << "\n"
        << "Version:     " << info.version << "\n"
        << "Category:    " << info.category << "\n"
        << "Bundle:      " << info.file << "\n"
        << "Processing:  " << formatNumber (session.getSampleRate(), 3) << " Hz, blocks of "
        << session.getBlockSize() << " samples\n";

    // The factor 1000.0 keeps the calculation in floating point: 480 samples at 48000 Hz are shown
    // as 10 ms.
    const auto latency = session.getLatencySamples();
    out << "Latency:     " << latency << " samples ("
        << formatNumber (1000.0 * latency / session.getSampleRate(), 3) << " ms)\n";

    const auto& parameters = session.getParameters();
    out << "Parameters:  " << parameters.size() << "\n"
        << "  " << padded ("Name", 16) << padded ("ID", 18) << padded ("Value", 14) << "Shown by the plug-in\n";

    // Three forms of each parameter go on one line: the ID, which --set accepts as well as the
    // name, the value in the parameter's own units, and the text the plug-in itself shows for it.
    for (auto* parameter : parameters)
    {
        out << "  " << padded (parameter->getName (1024), 16)
            << padded (session.getParameterId (*parameter), 18)
            << padded (formatPlainValue (session, *parameter), 14)
            << shownText (*parameter) << "\n";
    }

    out << std::flush;
}

//==============================================================================
/** A one-line progress bar on stderr, drawn only when stderr is a terminal. */
class ProgressBar
{
public:
    explicit ProgressBar (bool shouldShow) : visible (shouldShow) {}

    // Blanks the line and returns the cursor to its start, so the next output does not end up
    // behind the bar. The drawn line has 1 + 40 + 2 + 3 + 1 = 47 characters, and 48 blanks cover
    // it. This also happens when render throws, before main prints the error.
    ~ProgressBar()
    {
        if (visible && lastPercent >= 0)
            std::cerr << "\r" << std::string (width + 8, ' ') << "\r" << std::flush;
    }

    // Expects done to lie between 0 and total. Beyond total, the count of dots would be a negative
    // number turned into a huge unsigned one.
    void update (juce::int64 done, juce::int64 total)
    {
        if (! visible || total <= 0)
            return;

        // Multiplies before dividing, in 64 bits, so that whole percents come out: 72000 of 192000
        // gives 37, and the bar then has 40 * 37 / 100 = 14 filled places.
        const auto percent = (int) (100 * done / total);

        // The callback can come far more often than the percentage changes; redrawing only on a
        // change keeps terminal output from slowing the render.
        if (percent == lastPercent)
            return;

        lastPercent = percent;
        const auto filled = (size_t) (width * percent / 100);
        std::cerr << "\r[" << std::string (filled, '#') << std::string ((size_t) width - filled, '.') << "] "
                  << std::setw (3) << percent << "%" << std::flush;
    }

private:
    static constexpr int width = 40;
    bool visible;
    // -1 is no possible percentage, so the first update draws even at 0 %, and the destructor can
    // tell that nothing was drawn and leaves the line alone.
    int lastPercent = -1;
};

//==============================================================================
struct Failure
{
    juce::String message;
    int exitCode = exitFailure;
};

// Turns a failed juce::Result into a Failure, so that a chain of steps can be written without
// testing each one. Pass exitUsage where the command line is to blame.
void check (const juce::Result& result, int exitCode = exitFailure)
{
    if (result.failed())
        throw Failure { result.getErrorMessage(), exitCode };
}

// What the command line asks for, read and checked before the plug-in loads.
struct Preflight
{
    // Holds valid audio only while hasInput is true and makeSource has not yet run, since that may
    // move the buffer out. The sample rate in it can still be read afterwards.
    zunkhost::AudioFileContents input;
    bool hasInput = false;
    juce::MemoryBlock stateToLoad;
};

// Everything that can be checked without the plug-in is checked first: the
// input and state files are read, the output gets its default name and every
// folder something is written to must exist.
Preflight checkFilesBeforeLoading (Options& options)
{
    Preflight preflight;
    // This flag, and not the length of the buffer, decides between the input and the demo, so an
    // empty input file is not silently replaced by the demo; render refuses it instead.
    preflight.hasInput = options.input != juce::File();

    if (preflight.hasInput)
        check (zunkhost::readAudioFile (options.input, preflight.input));

    if (options.loadState != juce::File())
    {
        if (! options.loadState.existsAsFile())
            throw Failure { "state file not found: " + options.loadState.getFullPathName() };

        if (! options.loadState.loadFileAsData (preflight.stateToLoad))
            throw Failure { "cannot read state file " + options.loadState.getFullPathName() };
    }

    // Filled in before the two checks below so that they cover the default name too. Only the file
    // name of the input is used: "drums/loop.aif" gives "loop_zunk.wav" in the current folder, not
    // in "drums".
    if (options.output == juce::File())
        options.output = resolvePath (preflight.hasInput ? options.input.getFileNameWithoutExtension() + "_zunk.wav"
                                                         : juce::String ("zunk_demo.wav"));

    // Compares the resolved paths, so "loop.wav" and its full path count as the same file. It ends
    // with exitUsage because the two options contradict each other.
    if (preflight.hasInput && options.output == options.input)
        throw Failure { "the output would overwrite the input: " + options.output.getFullPathName(), exitUsage };

    // --list is exempt because it returns from run before any audio is written.
    if (! options.listOnly && ! options.output.getParentDirectory().isDirectory())
        throw Failure { "output folder does not exist: " + options.output.getParentDirectory().getFullPathName() };

    if (options.saveState != juce::File() && ! options.saveState.getParentDirectory().isDirectory())
        throw Failure { "folder for the state file does not exist: " + options.saveState.getParentDirectory().getFullPathName() };

    if (options.editorSnapshot != juce::File() && ! options.editorSnapshot.getParentDirectory().isDirectory())
        throw Failure { "folder for the picture does not exist: " + options.editorSnapshot.getParentDirectory().getFullPathName() };

    return preflight;
}

// Loads the bundle and applies --load-state, then every --set in order.
std::unique_ptr<zunkhost::HostSession> loadAndConfigure (const Options& options, const juce::MemoryBlock& stateToLoad)
{
    juce::String error;
    // A null session means that loading failed, with the reason in error. The session returned
    // from this function is configured but not yet prepared for processing; run does that next.
    auto session = zunkhost::HostSession::load (options.plugin, error);

    if (session == nullptr)
        throw Failure { error };

    if (options.loadState != juce::File())
    {
        // Restoring first lets the --set values win over the ones in the file. On failure the
        // message is built as "FILE is ...", so the error text from setState has to read on from
        // those words.
        const auto result = session->setState (stateToLoad);

        if (result.failed())
            throw Failure { options.loadState.getFullPathName() + " is " + result.getErrorMessage() };
    }

    // Values are applied one after the other, and the first failure ends the run.
    for (const auto& set : options.sets)
    {
        const auto name = set.upToLastOccurrenceOf ("=", false, false).trim();
        const auto result = session->setParameter (name, set.fromLastOccurrenceOf ("=", false, false));

        // The hint about --list is added only when the name matches no parameter. If the name is
        // right and the value is not, the list would not help, and the message stands alone.
        if (result.failed())
            throw Failure { result.getErrorMessage()
                              + (session->findParameter (name) == nullptr ? " (--list shows the parameters)" : "") };
    }

    return session;
}

// Saves what the session holds at the moment of the call, so the place of the call in run decides
// what ends up in the file.
void saveState (zunkhost::HostSession& session, const juce::File& file)
{
    const auto state = session.getState();

    if (! file.replaceWithData (state.getData(), state.getSize()))
        throw Failure { "cannot write state file " + file.getFullPathName() };

    std::cout << "State:       saved to " << file.getFullPathName() << "\n";
}

// The display is used here only to mention a private server in the message; run must have opened
// it already. A failed snapshot throws before the file is touched.
void writeEditorSnapshot (zunkhost::HostSession& session, const juce::File& file, const zunkhost::EditorDisplay& display,
                          const zunkhost::SnapshotOptions& snapshot)
{
    juce::Image picture;
    check (zunkhost::takeEditorSnapshot (session.getPlugin(), picture, snapshot));
    check (zunkhost::writePngFile (file, picture));

    std::cout << "Editor:      " << picture.getWidth() << " x " << picture.getHeight() << " pixels, written to "
              << file.getFullPathName()
              << (display.isPrivateServer() ? " (drawn on a private Xvfb display)" : "") << std::endl;
}

// The audio to render at the processing rate: the input (resampled when its
// rate differs) or the built-in demo, and how to describe it.
struct Source
{
    juce::AudioBuffer<float> audio;
    juce::String description;
};

// Call it once per Preflight, since the input's buffer may be moved into the result. Without
// --sample-rate the processing rate is the input's own, so the exact comparison below is false and
// the samples pass through unchanged.
Source makeSource (const Options& options, Preflight& preflight, double sampleRate)
{
    Source source;

    if (! preflight.hasInput)
    {
        source.description = "built-in demo";
        source.audio = zunkhost::makeDemoSignal (sampleRate);
        return source;
    }

    auto& input = preflight.input;
    // Read before the buffer may be moved from, because the mono note further down still needs it.
    const auto inputChannels = input.buffer.getNumChannels();
    source.description = options.input.getFullPathName();

    if (input.sampleRate != sampleRate)
    {
        source.description << " (resampled from " << formatNumber (input.sampleRate, 3) << " Hz)";
        source.audio = zunkhost::resample (input.buffer, input.sampleRate, sampleRate);
    }
    else
    {
        source.audio = std::move (input.buffer);
    }

    // Only the description is changed here; this function does not copy the channel.
    if (inputChannels == 1)
        source.description << ", mono to both inputs";

    return source;
}

// The offline bounce, with a progress bar for long renders on a terminal.
juce::AudioBuffer<float> render (zunkhost::HostSession& session, const juce::AudioBuffer<float>& source,
                                 zunkhost::RenderOptions& renderOptions, double sampleRate)
{
    // Counts input, tail and latency in 64 bits, so that the sum itself cannot overflow before it
    // is compared with the int limit below. A negative latency is counted as none.
    const auto totalSamples = (juce::int64) source.getNumSamples() + renderOptions.tailSamples
                                + juce::jmax (0, session.getLatencySamples());

    if (source.getNumSamples() == 0 || totalSamples > std::numeric_limits<int>::max())
        throw Failure { "nothing to render, or too much" };

    // The bare four-second demo stays under the limit and shows no bar; with a two-second tail it
    // comes to more than six seconds and gets one, provided stderr is a terminal.
    ProgressBar progress (isatty (STDERR_FILENO) != 0
                          && (double) totalSamples / sampleRate > progressBarMinimumSeconds);
    // The callback refers to the local progress bar and stays behind in the caller's
    // renderOptions, so it must not be called after this function returns. A further render has to
    // set it anew, as a call of this function does.
    renderOptions.onProgress = [&progress] (juce::int64 done, juce::int64 total) { progress.update (done, total); };
    return session.render (source, renderOptions);
}

void printRenderSummary (const Options& options, const Source& source, const juce::AudioBuffer<float>& rendered,
                         const zunkhost::RenderOptions& renderOptions, double sampleRate)
{
    // Reads channels 0 and 1, so the rendered buffer must be stereo. The louder channel counts: a
    // peak of 0.5 is shown as -6.02 dBFS. Zero is reported as silence, because gainToDecibels
    // would return its floor of -100 dB and make it look like a measured level.
    const auto peak = juce::jmax (rendered.getMagnitude (0, 0, rendered.getNumSamples()),
                                  rendered.getMagnitude (1, 0, rendered.getNumSamples()));

    std::cout << "Input:       " << source.description << "\n"
              << "Rendered:    " << rendered.getNumSamples() << " samples ("
              << formatNumber (rendered.getNumSamples() / sampleRate, 3) << " s), stereo, "
              << (options.compensateLatency ? "latency-compensated" : "raw (not latency-compensated)")
              << (renderOptions.tailSamples > 0 ? ", with tail" : "") << "\n"
              << "Peak:        " << (peak > 0.0f ? formatNumber (juce::Decibels::gainToDecibels (peak), 2) + " dBFS"
                                                 : juce::String ("silence")) << "\n"
              << "Output:      " << options.output.getFullPathName() << " ("
              << (options.bits == 32 ? juce::String ("32-bit float") : juce::String (options.bits) + "-bit")
              << " WAV)" << std::endl;
}

void printBenchmark (const zunkhost::BenchmarkResult& result, double sampleRate)
{
    // The time one block lasts when played, which is the budget the measured times are compared
    // with: 512 samples at 48000 Hz are 10666.7 microseconds.
    const auto blockMicros = 1.0e6 * result.blockSize / sampleRate;

    std::cout << "Benchmark:   " << formatNumber (result.secondsOfAudio, 3) << " s of noise at "
              << formatNumber (sampleRate, 0) << " Hz in " << result.blocks << " blocks of " << result.blockSize
              << " samples (" << formatNumber (blockMicros, 1) << " us of audio each)\n"
              << "Per block:   median " << formatNumber (result.medianMicroseconds, 1) << " us, mean "
              << formatNumber (result.meanMicroseconds, 1) << " us, worst " << formatNumber (result.worstMicroseconds, 1)
              << " us\n"
              << "Real time:   " << formatNumber (result.realTimeFactor(), 1) << "x (from the median block; "
              << formatNumber (100.0 / juce::jmax (1.0e-9, result.realTimeFactor()), 2) << " % of a core)" << std::endl;
}

// Parses, checks files, loads, prepares and prints the information, then does one job. If several
// are asked for, the picture comes before the list, the list before the benchmark, and the
// benchmark before the render. Errors leave as exceptions, so each normal return is 0.
int run (const juce::StringArray& args)
{
    Options options;
    check (parseArguments (args, options), exitUsage);

    if (options.showHelp)
    {
        std::cout << getUsage() << std::flush;
        return 0;
    }

    // Comes before the display and the plug-in are started, so a mistyped path fails quickly. It
    // may also change options, by giving the output its default name.
    auto preflight = checkFilesBeforeLoading (options);
    const auto wantsSnapshot = options.editorSnapshot != juce::File();

    // The display must be there before JUCE connects to X.
    zunkhost::EditorDisplay display;

    if (wantsSnapshot)
        check (display.open());

    // Locals are destroyed in reverse order, so the session goes first, then JUCE shuts down, and
    // the display is closed last. Moving one of these declarations would have the plug-in or JUCE
    // outlive what it depends on.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto session = loadAndConfigure (options, preflight.stateToLoad);

    // An explicit rate wins, then the input file's, then the default. A 44100 Hz file is thus
    // processed and written at 44100 Hz unless --sample-rate says otherwise.
    const auto sampleRate = options.sampleRate > 0.0 ? options.sampleRate
                                                     : (preflight.hasInput ? preflight.input.sampleRate : defaultSampleRate);
    // A benchmark measures playback; everything else is an offline bounce.
    const auto mode = options.benchmarkSeconds > 0.0 ? zunkhost::HostSession::Mode::realtime
                                                     : zunkhost::HostSession::Mode::offline;
    check (session->prepare (sampleRate, options.blockSize, mode));
    printInfo (*session);

    if (wantsSnapshot)
    {
        writeEditorSnapshot (*session, options.editorSnapshot, display, options.snapshot);

        // After the window: what it changed (its zoom) is in the state.
        if (options.saveState != juce::File())
            saveState (*session, options.saveState);

        return 0;
    }

    // Done before the --list and --benchmark returns, so those modes save the state as well, and
    // before any audio has passed through the plug-in.
    if (options.saveState != juce::File())
        saveState (*session, options.saveState);

    if (options.listOnly)
        return 0;

    if (options.benchmarkSeconds > 0.0)
    {
        printBenchmark (zunkhost::runBenchmark (*session, options.benchmarkSeconds), sampleRate);
        return 0;
    }

    const auto source = makeSource (options, preflight, sampleRate);

    zunkhost::RenderOptions renderOptions;
    renderOptions.compensateLatency = options.compensateLatency;
    // Rounds to the nearest sample: half a second at 48000 Hz is 24000. The largest allowed
    // values, 600 s at 768000 Hz, give 460800000, which fits an int.
    renderOptions.tailSamples = (int) std::lround (options.tailSeconds * sampleRate);

    const auto rendered = render (*session, source.audio, renderOptions, sampleRate);
    // Written before the summary is printed, so a failed write ends in an error and not in a
    // summary naming the file.
    check (zunkhost::writeWavFile (options.output, rendered, sampleRate, options.bits));
    printRenderSummary (options, source, rendered, renderOptions, sampleRate);
    return 0;
}

} // namespace

// Skips the program's own name and reads the rest as UTF-8, so paths and parameter names with
// other than ASCII letters arrive intact.
int main (int argc, char* argv[])
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        // By the time a catch block below runs, the locals of run are gone: the progress bar has
        // cleared its line, and the plug-in, JUCE and any display have been released before the
        // error is printed.
        return run (args);
    }
    catch (const Failure& failure)
    {
        // One line, whatever the message contains.
        auto message = failure.message.replaceCharacters ("\r\n", "  ").trim();
        // Goes to stderr, which keeps the information printed on stdout free of error text when
        // that is piped elsewhere.
        std::cerr << "zunkhost: error: " << message << std::endl;
        return failure.exitCode;
    }
    catch (const std::exception& e)
    {
        // Exceptions from the standard library, such as a failed allocation, get the same one-line
        // form. They carry no exit code of their own, so they count as a general failure.
        std::cerr << "zunkhost: error: " << juce::String (e.what()).replaceCharacters ("\r\n", "  ").trim() << std::endl;
        return exitFailure;
    }
    catch (...)
    {
        std::cerr << "zunkhost: error: unexpected failure" << std::endl;
        return exitFailure;
    }
}
