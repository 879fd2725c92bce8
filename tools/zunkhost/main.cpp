// zunkhost: renders audio through the ZUNK VST plug-in from the command line.
//
// The plug-in is loaded from its VST3 bundle through JUCE's VST3 hosting, the
// same way a DAW loads it, so what gets rendered is what users get.

#include "zunkhost/AudioFiles.h"
#include "zunkhost/DemoSignal.h"
#include "zunkhost/EditorSnapshot.h"
#include "zunkhost/HostSession.h"

#include <cmath>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <limits>

#include <unistd.h>

#ifndef ZUNKHOST_DEFAULT_BUNDLE
 #define ZUNKHOST_DEFAULT_BUNDLE ""
#endif

namespace
{

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

constexpr double defaultSampleRate = 48000.0;
constexpr int defaultBlockSize = 512;

/** Renders longer than this get a progress bar (on a terminal only). */
constexpr double progressBarMinimumSeconds = 5.0;

juce::File getDefaultBundle()
{
    // The build passes the bundle as a path relative to the shared object's
    // folder, "../.." included.
    const auto path = std::filesystem::path (ZUNKHOST_DEFAULT_BUNDLE).lexically_normal().string();
    return juce::File (juce::String (path).trimCharactersAtEnd ("/"));
}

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
  --save-state FILE        saves the plug-in's state, after --load-state and
                           --set, to FILE
  --list                   prints the plug-in's information and parameters and
                           renders nothing
  --snapshot-editor FILE   opens the plug-in's window, writes a picture of it
                           to FILE (PNG) and renders nothing. --set and
                           --load-state apply first, so the knobs show those
                           values. Uses the X display in DISPLAY; without one,
                           a private Xvfb server is started for the picture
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
    juce::File plugin = getDefaultBundle();
    juce::File input, output, loadState, saveState, editorSnapshot;
    juce::StringArray sets;
    double sampleRate = 0.0; // 0: the input's rate, or the default for the demo
    int blockSize = defaultBlockSize;
    int bits = 32;
    double tailSeconds = 0.0;
    bool compensateLatency = true;
    bool listOnly = false;
    bool showHelp = false;
};

juce::File resolvePath (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

bool parseWholeNumber (const juce::String& text, double minimum, double maximum, double& result)
{
    double value = 0.0;

    if (! zunkhost::parseNumber (text, value) || value != std::floor (value) || value < minimum || value > maximum)
        return false;

    result = value;
    return true;
}

juce::Result parseArguments (const juce::StringArray& args, Options& options)
{
    const juce::StringArray flags { "--list", "--help", "--no-latency-compensation" };
    const juce::StringArray valued { "--plugin", "--input", "--output", "--set", "--sample-rate", "--block-size",
                                     "--bits", "--tail", "--load-state", "--save-state",
                                     "--snapshot-editor" };

    for (int i = 0; i < args.size(); ++i)
    {
        auto arg = args[i];

        if (arg == "-h")
            arg = "--help";

        if (! arg.startsWith ("--"))
            return juce::Result::fail ("unexpected argument '" + arg + "' (see --help)");

        const auto hasInlineValue = arg.containsChar ('=');
        const auto name = hasInlineValue ? arg.upToFirstOccurrenceOf ("=", false, false) : arg;
        juce::String value;

        if (flags.contains (name))
        {
            if (hasInlineValue)
                return juce::Result::fail ("option " + name + " takes no value");
        }
        else if (valued.contains (name))
        {
            if (hasInlineValue)
                value = arg.fromFirstOccurrenceOf ("=", false, false);
            else if (i + 1 < args.size())
                value = args[++i];
            else
                return juce::Result::fail ("option " + name + " needs a value (see --help)");

            if (value.trim().isEmpty())
                return juce::Result::fail ("option " + name + " needs a non-empty value");
        }
        else
        {
            return juce::Result::fail ("unknown option '" + name + "' (see --help)");
        }

        if (name == "--help")                            options.showHelp = true;
        else if (name == "--list")                       options.listOnly = true;
        else if (name == "--no-latency-compensation")    options.compensateLatency = false;
        else if (name == "--plugin")                     options.plugin = resolvePath (value);
        else if (name == "--input")                      options.input = resolvePath (value);
        else if (name == "--output")                     options.output = resolvePath (value);
        else if (name == "--load-state")                 options.loadState = resolvePath (value);
        else if (name == "--save-state")                 options.saveState = resolvePath (value);
        else if (name == "--snapshot-editor")            options.editorSnapshot = resolvePath (value);
        else if (name == "--set")
        {
            if (! value.containsChar ('=') || value.upToLastOccurrenceOf ("=", false, false).trim().isEmpty())
                return juce::Result::fail ("--set expects NAME=VALUE, got '" + value + "'");

            options.sets.add (value);
        }
        else if (name == "--sample-rate")
        {
            if (! parseWholeNumber (value, 8000.0, 768000.0, options.sampleRate))
                return juce::Result::fail ("--sample-rate must be a whole number of Hz from 8000 to 768000, got '" + value + "'");
        }
        else if (name == "--block-size")
        {
            double blockSize = 0.0;

            if (! parseWholeNumber (value, 1.0, 65536.0, blockSize))
                return juce::Result::fail ("--block-size must be a whole number from 1 to 65536, got '" + value + "'");

            options.blockSize = (int) blockSize;
        }
        else if (name == "--bits")
        {
            double bits = 0.0;

            if (! parseWholeNumber (value, 16.0, 32.0, bits) || (bits != 16.0 && bits != 24.0 && bits != 32.0))
                return juce::Result::fail ("--bits must be 32 (float), 24 or 16, got '" + value + "'");

            options.bits = (int) bits;
        }
        else if (name == "--tail")
        {
            if (! zunkhost::parseNumber (value, options.tailSeconds, "s") || options.tailSeconds < 0.0 || options.tailSeconds > 600.0)
                return juce::Result::fail ("--tail must be a number of seconds from 0 to 600, got '" + value + "'");
        }
    }

    return juce::Result::ok();
}

//==============================================================================
juce::String formatNumber (double value, int decimals)
{
    auto text = juce::String (value, decimals);

    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

    return text == "-0" ? juce::String ("0") : text;
}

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

    if (label.isEmpty() || text.endsWithIgnoreCase (label))
        return text;

    return (text + " " + label).trim();
}

std::string padded (const juce::String& text, int width)
{
    auto result = text.toStdString();
    const auto length = (int) text.length();

    if (length < width)
        result.append ((size_t) (width - length), ' ');

    return result;
}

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

    const auto latency = session.getLatencySamples();
    out << "Latency:     " << latency << " samples ("
        << formatNumber (1000.0 * latency / session.getSampleRate(), 3) << " ms)\n";

    const auto& parameters = session.getParameters();
    out << "Parameters:  " << parameters.size() << "\n"
        << "  " << padded ("Name", 16) << padded ("ID", 18) << padded ("Value", 14) << "Shown by the plug-in\n";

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

    ~ProgressBar()
    {
        if (visible && lastPercent >= 0)
            std::cerr << "\r" << std::string (width + 8, ' ') << "\r" << std::flush;
    }

    void update (juce::int64 done, juce::int64 total)
    {
        if (! visible || total <= 0)
            return;

        const auto percent = (int) (100 * done / total);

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
    int lastPercent = -1;
};

//==============================================================================
struct Failure
{
    juce::String message;
    int exitCode = exitFailure;
};

void check (const juce::Result& result, int exitCode = exitFailure)
{
    if (result.failed())
        throw Failure { result.getErrorMessage(), exitCode };
}

int run (const juce::StringArray& args)
{
    Options options;
    check (parseArguments (args, options), exitUsage);

    if (options.showHelp)
    {
        std::cout << getUsage() << std::flush;
        return 0;
    }

    // Everything that can be checked without the plug-in is checked first.
    zunkhost::AudioFileContents input;
    const auto hasInput = options.input != juce::File();

    if (hasInput)
        check (zunkhost::readAudioFile (options.input, input));

    juce::MemoryBlock stateToLoad;

    if (options.loadState != juce::File())
    {
        if (! options.loadState.existsAsFile())
            throw Failure { "state file not found: " + options.loadState.getFullPathName() };

        if (! options.loadState.loadFileAsData (stateToLoad))
            throw Failure { "cannot read state file " + options.loadState.getFullPathName() };
    }

    if (options.output == juce::File())
        options.output = resolvePath (hasInput ? options.input.getFileNameWithoutExtension() + "_zunk.wav"
                                               : juce::String ("zunk_demo.wav"));

    if (hasInput && options.output == options.input)
        throw Failure { "the output would overwrite the input: " + options.output.getFullPathName(), exitUsage };

    if (! options.listOnly && ! options.output.getParentDirectory().isDirectory())
        throw Failure { "output folder does not exist: " + options.output.getParentDirectory().getFullPathName() };

    if (options.saveState != juce::File() && ! options.saveState.getParentDirectory().isDirectory())
        throw Failure { "folder for the state file does not exist: " + options.saveState.getParentDirectory().getFullPathName() };

    const auto wantsSnapshot = options.editorSnapshot != juce::File();

    if (wantsSnapshot && ! options.editorSnapshot.getParentDirectory().isDirectory())
        throw Failure { "folder for the picture does not exist: " + options.editorSnapshot.getParentDirectory().getFullPathName() };

    // The display must be there before JUCE connects to X.
    zunkhost::EditorDisplay display;

    if (wantsSnapshot)
        check (display.open());

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::String error;
    auto session = zunkhost::HostSession::load (options.plugin, error);

    if (session == nullptr)
        throw Failure { error };

    if (options.loadState != juce::File())
    {
        const auto result = session->setState (stateToLoad);

        if (result.failed())
            throw Failure { options.loadState.getFullPathName() + " is " + result.getErrorMessage() };
    }

    for (const auto& set : options.sets)
    {
        const auto name = set.upToLastOccurrenceOf ("=", false, false).trim();
        const auto result = session->setParameter (name, set.fromLastOccurrenceOf ("=", false, false));

        if (result.failed())
            throw Failure { result.getErrorMessage()
                              + (session->findParameter (name) == nullptr ? " (--list shows the parameters)" : "") };
    }

    const auto sampleRate = options.sampleRate > 0.0 ? options.sampleRate
                                                     : (hasInput ? input.sampleRate : defaultSampleRate);

    check (session->prepare (sampleRate, options.blockSize));
    printInfo (*session);

    if (options.saveState != juce::File())
    {
        const auto state = session->getState();

        if (! options.saveState.replaceWithData (state.getData(), state.getSize()))
            throw Failure { "cannot write state file " + options.saveState.getFullPathName() };

        std::cout << "State:       saved to " << options.saveState.getFullPathName() << "\n";
    }

    if (wantsSnapshot)
    {
        juce::Image picture;
        check (zunkhost::takeEditorSnapshot (session->getPlugin(), picture));
        check (zunkhost::writePngFile (options.editorSnapshot, picture));

        std::cout << "Editor:      " << picture.getWidth() << " x " << picture.getHeight() << " pixels, written to "
                  << options.editorSnapshot.getFullPathName()
                  << (display.isPrivateServer() ? " (drawn on a private Xvfb display)" : "") << std::endl;
        return 0;
    }

    if (options.listOnly)
        return 0;

    juce::AudioBuffer<float> source;
    juce::String sourceDescription;

    if (hasInput)
    {
        const auto inputChannels = input.buffer.getNumChannels();
        sourceDescription = options.input.getFullPathName();

        if (input.sampleRate != sampleRate)
        {
            sourceDescription << " (resampled from " << formatNumber (input.sampleRate, 3) << " Hz)";
            source = zunkhost::resample (input.buffer, input.sampleRate, sampleRate);
        }
        else
        {
            source = std::move (input.buffer);
        }

        if (inputChannels == 1)
            sourceDescription << ", mono to both inputs";
    }
    else
    {
        sourceDescription = "built-in demo";
        source = zunkhost::makeDemoSignal (sampleRate);
    }

    zunkhost::RenderOptions renderOptions;
    renderOptions.compensateLatency = options.compensateLatency;
    renderOptions.tailSamples = (int) std::lround (options.tailSeconds * sampleRate);

    const auto totalSamples = (juce::int64) source.getNumSamples() + renderOptions.tailSamples
                                + juce::jmax (0, session->getLatencySamples());

    if (source.getNumSamples() == 0 || totalSamples > std::numeric_limits<int>::max())
        throw Failure { "nothing to render, or too much" };

    juce::AudioBuffer<float> rendered;

    {
        ProgressBar progress (isatty (STDERR_FILENO) != 0
                              && (double) totalSamples / sampleRate > progressBarMinimumSeconds);
        renderOptions.onProgress = [&progress] (juce::int64 done, juce::int64 total) { progress.update (done, total); };
        rendered = session->render (source, renderOptions);
    }

    check (zunkhost::writeWavFile (options.output, rendered, sampleRate, options.bits));

    const auto peak = juce::jmax (rendered.getMagnitude (0, 0, rendered.getNumSamples()),
                                  rendered.getMagnitude (1, 0, rendered.getNumSamples()));

    std::cout << "Input:       " << sourceDescription << "\n"
              << "Rendered:    " << rendered.getNumSamples() << " samples ("
              << formatNumber (rendered.getNumSamples() / sampleRate, 3) << " s), stereo, "
              << (options.compensateLatency ? "latency-compensated" : "raw (not latency-compensated)")
              << (renderOptions.tailSamples > 0 ? ", with tail" : "") << "\n"
              << "Peak:        " << (peak > 0.0f ? formatNumber (juce::Decibels::gainToDecibels (peak), 2) + " dBFS"
                                                 : juce::String ("silence")) << "\n"
              << "Output:      " << options.output.getFullPathName() << " ("
              << (options.bits == 32 ? juce::String ("32-bit float") : juce::String (options.bits) + "-bit")
              << " WAV)" << std::endl;

    return 0;
}

} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        return run (args);
    }
    catch (const Failure& failure)
    {
        // One line, whatever the message contains.
        auto message = failure.message.replaceCharacters ("\r\n", "  ").trim();
        std::cerr << "zunkhost: error: " << message << std::endl;
        return failure.exitCode;
    }
    catch (const std::exception& e)
    {
        std::cerr << "zunkhost: error: " << juce::String (e.what()).replaceCharacters ("\r\n", "  ").trim() << std::endl;
        return exitFailure;
    }
    catch (...)
    {
        std::cerr << "zunkhost: error: unexpected failure" << std::endl;
        return exitFailure;
    }
}
