#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

namespace zunkhost
{

//==============================================================================
/** One of ZUNK VST's own parameters as this host knows it.

    Through VST3 a host only sees a numeric parameter ID, which JUCE derives
    from the plug-in's string ID. This table gives the parameters their readable
    IDs back and tells the host the range of their plain values, so that values
    can be given in the parameter's own units (all of them map linearly).
*/
struct KnownParameter
{
    const char* id;
    float minimum;
    float maximum;
    const char* unit;
};

/** ZUNK VST's ten parameters, in the plug-in's order. */
const std::vector<KnownParameter>& getKnownParameters();

/** The numeric VST3 parameter ID under which a JUCE plug-in publishes the
    parameter with this string ID.
*/
juce::uint32 vst3ParameterIdFor (const juce::String& parameterId);

/** Reads a number, with nothing but whitespace and an optional unit suffix
    (compared case-insensitively) around it. Returns false for anything else.
*/
bool parseNumber (const juce::String& text, double& result, const juce::String& allowedUnit = {});

//==============================================================================
struct PluginInfo
{
    juce::String name, vendor, version, category, file;
};

struct RenderOptions
{
    /** Feeds the plug-in latency-many extra samples of silence and drops the
        first latency-many output samples, so that the output lines up with the
        input and keeps its length (a DAW's delay compensation does the same).
        Off, the output is the plug-in's raw stream for the input's samples.
    */
    bool compensateLatency = true;

    /** Silence rendered after the input so that the effect's tail rings out;
        it lengthens the output.
    */
    int tailSamples = 0;

    /** Called after each block with the samples done and the total. */
    std::function<void (juce::int64, juce::int64)> onProgress;
};

//==============================================================================
/**
    A VST3 build of the plug-in, loaded and driven the way a DAW does it.

    Everything here must run on the JUCE message thread, with a
    juce::ScopedJuceInitialiser_GUI alive for the whole lifetime of the session
    (VST3 requires setup, state and parameter-text calls on that thread).
    The session is headless: no editor is ever created.
*/
class HostSession
{
public:
    ~HostSession();

    /** Loads the first plug-in from a .vst3 bundle. On failure returns nullptr
        and sets error to a one-line description.
    */
    static std::unique_ptr<HostSession> load (const juce::File& bundle, juce::String& error);

    PluginInfo getInfo() const;
    juce::AudioPluginInstance& getPlugin() noexcept         { return *plugin; }

    //==============================================================================
    /** All of the plug-in's parameters as the host sees them, the wrapper's
        bypass included.
    */
    const juce::Array<juce::AudioProcessorParameter*>& getParameters() const;

    /** Finds a parameter by its string ID, its name (both in any case) or its
        numeric VST3 ID. Returns nullptr if there's no such parameter.
    */
    juce::AudioProcessorParameter* findParameter (const juce::String& nameOrId) const;

    /** Returns the host's knowledge of this parameter, or nullptr if it isn't
        one of the plug-in's own known parameters.
    */
    const KnownParameter* getKnownParameter (const juce::AudioProcessorParameter& parameter) const;

    /** The parameter's string ID if it is known, otherwise its numeric VST3 ID. */
    juce::String getParameterId (const juce::AudioProcessorParameter& parameter) const;

    /** The current value in the parameter's own units (the normalised value for
        parameters the host doesn't know).
    */
    double getPlainValue (const juce::AudioProcessorParameter& parameter) const;

    /** Sets a known parameter from a value in its own units. Fails for values
        outside the parameter's range and for parameters the host doesn't know.
    */
    juce::Result setPlainValue (juce::AudioProcessorParameter& parameter, double value);

    /** Sets a parameter from text, e.g. ("Output Gain", "-6") or ("zunk", "0.5").
        Known parameters take a number in their own units or, failing that, the
        text the plug-in shows ("Disp. Freq.", "1.5 kHz"); any other parameter
        takes the plug-in's own value text. The plug-in converts its texts.
    */
    juce::Result setParameter (const juce::String& nameOrId, const juce::String& valueText);

    //==============================================================================
    /** Asks the plug-in whether it accepts one main input and one main output
        bus in these layouts. Only valid while not prepared.
    */
    bool supportsLayout (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output) const;

    enum class Mode { offline, realtime };

    /** Selects stereo in/out and prepares the plug-in, for offline rendering
        (a DAW's export) unless told it is for playback.
    */
    juce::Result prepare (double sampleRate, int blockSize, Mode mode = Mode::offline);
    void release();

    bool isPrepared() const noexcept                        { return prepared; }
    double getSampleRate() const noexcept                   { return currentSampleRate; }
    int getBlockSize() const noexcept                       { return currentBlockSize; }

    /** The latency the plug-in reports; meaningful after prepare(). */
    int getLatencySamples() const;

    /** Runs a stereo buffer through the plug-in in place, in blocks of at most
        the prepared block size.
    */
    void process (juce::AudioBuffer<float>& buffer,
                  const std::function<void (juce::int64, juce::int64)>& onProgress = {});

    /** Renders a mono or stereo input and returns the stereo output (see
        RenderOptions for how its length and alignment are chosen).
    */
    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, const RenderOptions& options = {});

    //==============================================================================
    /** The plug-in's state as a host stores it in a project. */
    juce::MemoryBlock getState();

    /** Restores a state from getState(); fails if the data isn't one. */
    juce::Result setState (const juce::MemoryBlock& state);

private:
    HostSession (std::unique_ptr<juce::AudioPluginInstance>, const juce::PluginDescription&);

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::PluginDescription description;
    bool prepared = false;
    double currentSampleRate = 0.0;
    int currentBlockSize = 0;

    JUCE_DECLARE_NON_COPYABLE (HostSession)
};

} // namespace zunkhost
