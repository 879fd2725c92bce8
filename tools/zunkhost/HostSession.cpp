/*
 * Hosts one VST3 plug-in without a window: a static load step creates the instance, and the
 * session then sets its parameters, prepares it, runs audio through it in blocks and saves or
 * restores its state. Parameter calls first resolve a name or ID to a hosted parameter, then use a
 * fixed table to convert between its own units and the normalised 0 to 1 value the plug-in takes.
 * Audio calls share the prepared flag, the block size and the plug-in's reported latency, so
 * prepare() has to succeed before process() or render(). Failures come back as a result or an
 * error text, not as exceptions.
 */
#include "HostSession.h"

#include "cli/CommandLine.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wshadow-field", "-Wnon-virtual-dtor")
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <cmath>
#include <cstdlib>

namespace zunkhost
{

//==============================================================================
const std::vector<KnownParameter>& getKnownParameters()
{
    // Built once on first use and kept until the process ends. getKnownParameter() hands out
    // pointers into this vector, so it must stay unmodified for them to remain valid.
    static const std::vector<KnownParameter> parameters {
        { "zunk",           0.0f,  1.0f,  "" },
        { "dry",            0.0f,  1.0f,  "" },
        { "wide",           0.0f,  1.0f,  "" },
        { "buzz",           0.0f,  1.0f,  "" },
        { "dispers",        0.0f,  1.0f,  "" },
        { "dispers_freq",   0.0f,  1.0f,  "" },
        { "shift",          0.0f,  1.0f,  "" },
        { "shift_x_freq",   0.0f,  1.0f,  "" },
        { "input_gain_db",  -24.0f, 24.0f, "dB" },
        { "output_gain_db", -24.0f, 24.0f, "dB" },
    };

    return parameters;
}

// The mask changes hashes whose int value is negative: a hash of -1 is 0xffffffff as unsigned and
// becomes 0x7fffffff. The result has to match the wrapper's ID bit for bit, otherwise the lookups
// by known ID find nothing.
juce::uint32 vst3ParameterIdFor (const juce::String& parameterId)
{
    // JUCE's VST3 wrapper hashes the string ID and clears the top bit, because
    // some hosts ignore parameters with "negative" IDs.
    return static_cast<juce::uint32> (parameterId.hashCode()) & 0x7fffffffu;
}

bool parseNumber (const juce::String& text, double& result, const juce::String& allowedUnit)
{
    // The tools read every number one way, command-line options included.
    return zr::cli::parseNumber (text.toStdString(), result, allowedUnit.toStdString());
}

//==============================================================================
namespace
{
    /** The ID the host sees: for VST3, the numeric parameter ID as text. */
    juce::String getHostedId (const juce::AudioProcessorParameter& parameter)
    {
        // Parameters that carry no hosted ID fall back to their index as text, so each one still
        // yields something to compare and print.
        if (auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&parameter))
            return hosted->getParameterID();

        return juce::String (parameter.getParameterIndex());
    }

    /** Asks the VST3 processor for its latency right now, or returns -1. */
    int queryVst3Latency (juce::AudioPluginInstance& plugin)
    {
        // The plug-in instance hands out its VST3 component through a visitor: getExtensions()
        // calls back into this object before it returns. The pointer stays null when no VST3
        // client is visited, which is reported as -1 below.
        struct ComponentFinder : public juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override   { component = client.getIComponentPtr(); }
            Steinberg::Vst::IComponent* component = nullptr;
        };

        ComponentFinder finder;
        plugin.getExtensions (finder);

        if (finder.component == nullptr)
            return -1;

        Steinberg::Vst::IAudioProcessor* processor = nullptr;

        // A successful queryInterface() adds a reference to the processor, which the release()
        // further down gives back. Every early return here happens without a reference held.
        if (finder.component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, (void**) &processor) != Steinberg::kResultOk
             || processor == nullptr)
            return -1;

        const auto latency = (int) processor->getLatencySamples();
        processor->release();
        return latency;
    }
}

//==============================================================================
HostSession::HostSession (std::unique_ptr<juce::AudioPluginInstance> instance,
                          const juce::PluginDescription& desc)
    : plugin (std::move (instance)), description (desc)
{
}

HostSession::~HostSession()
{
    // Resources are released while the plug-in still exists; release() does nothing if the session
    // was not prepared.
    release();
    plugin.reset();
}

std::unique_ptr<HostSession> HostSession::load (const juce::File& bundle, juce::String& error)
{
    // VST3 modules may only be loaded and set up on the message thread.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr
         || ! juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        error = "the host must run on the JUCE message thread";
        return {};
    }

    const auto path = bundle.getFullPathName();

    if (! bundle.exists())
    {
        error = "plug-in not found: " + path;
        return {};
    }

    if (! bundle.hasFileExtension ("vst3"))
    {
        error = "not a VST3 plug-in (expected a .vst3 bundle): " + path;
        return {};
    }

    auto format = std::make_unique<juce::VST3PluginFormat>();
    juce::OwnedArray<juce::PluginDescription> types;
    // A bundle can contain several plug-ins, or none that can be read. The first description found
    // is the one instantiated below.
    format->findAllTypesForFile (types, path);

    if (types.isEmpty())
    {
        error = "no VST3 plug-in could be loaded from " + path;
        return {};
    }

    juce::AudioPluginFormatManager formatManager;
    // The manager takes ownership of the format here, so the local pointer is empty afterwards and
    // must not be used again.
    formatManager.addFormat (format.release());

    // The rate and block size only matter until prepare() is called.
    juce::String message;
    auto instance = formatManager.createPluginInstance (*types.getFirst(), 48000.0, 512, message);

    if (instance == nullptr)
    {
        error = "could not create the plug-in from " + path
                  + (message.isNotEmpty() ? ": " + message : juce::String());
        return {};
    }

    // The constructor is private, so std::make_unique could not call it. The session keeps its own
    // copy of the description because the array it comes from is destroyed on return.
    return std::unique_ptr<HostSession> (new HostSession (std::move (instance), *types.getFirst()));
}

PluginInfo HostSession::getInfo() const
{
    return { description.name, description.manufacturerName, description.version,
             description.category, description.fileOrIdentifier };
}

//==============================================================================
const juce::Array<juce::AudioProcessorParameter*>& HostSession::getParameters() const
{
    return plugin->getParameters();
}

// Tries the table's string IDs first, then the displayed names, then the numeric ID, so a string
// ID wins if another parameter's name happens to equal it. Surrounding whitespace is ignored, and
// blank text matches nothing.
juce::AudioProcessorParameter* HostSession::findParameter (const juce::String& nameOrId) const
{
    const auto key = nameOrId.trim();

    if (key.isEmpty())
        return nullptr;

    const auto findByVst3Id = [this] (const juce::String& vst3Id) -> juce::AudioProcessorParameter*
    {
        for (auto* parameter : getParameters())
            if (getHostedId (*parameter) == vst3Id)
                return parameter;

        return nullptr;
    };

    // A table entry that this plug-in does not publish is not an error: the search carries on with
    // the names.
    for (const auto& known : getKnownParameters())
        if (key.equalsIgnoreCase (known.id))
            if (auto* parameter = findByVst3Id (juce::String (vst3ParameterIdFor (known.id))))
                return parameter;

    for (auto* parameter : getParameters())
        if (parameter->getName (1024).trim().equalsIgnoreCase (key))
            return parameter;

    return findByVst3Id (key);
}

const KnownParameter* HostSession::getKnownParameter (const juce::AudioProcessorParameter& parameter) const
{
    const auto vst3Id = getHostedId (parameter);

    for (const auto& known : getKnownParameters())
        if (vst3Id == juce::String (vst3ParameterIdFor (known.id)))
            return &known;

    return nullptr;
}

juce::String HostSession::getParameterId (const juce::AudioProcessorParameter& parameter) const
{
    if (auto* known = getKnownParameter (parameter))
        return known->id;

    return getHostedId (parameter);
}

// The linear inverse of setPlainValue(). For a range of -24 to 24 dB, a normalised 0.75 gives -24
// + 0.75 * 48 = 12 dB.
double HostSession::getPlainValue (const juce::AudioProcessorParameter& parameter) const
{
    const auto normalised = (double) parameter.getValue();

    if (auto* known = getKnownParameter (parameter))
        return known->minimum + normalised * (known->maximum - known->minimum);

    return normalised;
}

juce::Result HostSession::setPlainValue (juce::AudioProcessorParameter& parameter, double value)
{
    const auto name = parameter.getName (1024);
    auto* known = getKnownParameter (parameter);

    if (known == nullptr)
        return juce::Result::fail ("the host doesn't know the range of \"" + name + "\"");

    // Allow for values printed with fewer digits than the range ends have.
    const auto tolerance = 1.0e-6 * (known->maximum - known->minimum);

    // NaN compares false with both limits, so it needs the explicit finite check. For the 48 dB
    // wide gain range the tolerance is 0.000048 dB: 24.00004 is accepted and 24.0001 is refused.
    if (! std::isfinite (value) || value < known->minimum - tolerance || value > known->maximum + tolerance)
    {
        return juce::Result::fail ("value " + juce::String (value) + " is outside the range of \"" + name + "\" ("
                                   + juce::String (known->minimum) + " to " + juce::String (known->maximum)
                                   + (juce::String (known->unit).isNotEmpty() ? " " + juce::String (known->unit) : juce::String())
                                   + ")");
    }

    const auto normalised = (value - known->minimum) / (known->maximum - known->minimum);
    // Clamping brings values accepted through the tolerance back to exactly 0 or 1. As an example,
    // -6 dB becomes (-6 + 24) / 48 = 0.375.
    parameter.setValue ((float) juce::jlimit (0.0, 1.0, normalised));
    return juce::Result::ok();
}

juce::Result HostSession::setParameter (const juce::String& nameOrId, const juce::String& valueText)
{
    auto* parameter = findParameter (nameOrId);

    if (parameter == nullptr)
        return juce::Result::fail ("unknown parameter \"" + nameOrId + "\"");

    if (auto* known = getKnownParameter (*parameter))
    {
        double value = 0.0;

        // Once the text parses as a number, the range check decides: a value out of range fails
        // here and is not offered to the plug-in as text.
        if (parseNumber (valueText, value, known->unit))
            return setPlainValue (*parameter, value);

        // Not a plain value: perhaps the plug-in's own text ("1.5 kHz"). The
        // plug-in leaves the value alone for text it cannot read, so only text
        // without any number is turned away here.
        if (! valueText.containsAnyOf ("0123456789"))
            return juce::Result::fail ("\"" + valueText + "\" is neither a number nor a text of \"" + parameter->getName (1024) + "\"");
    }

    // Let the plug-in read the text, as it would if it were typed into a DAW's
    // parameter field.
    parameter->setValue (juce::jlimit (0.0f, 1.0f, parameter->getValueForText (valueText)));
    return juce::Result::ok();
}

//==============================================================================
bool HostSession::supportsLayout (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output) const
{
    jassert (! prepared);

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return plugin->checkBusesLayoutSupported (layout);
}

// A bad rate or block size is refused before anything changes, so an earlier preparation stays in
// force. If the layout is refused later, the session is left unprepared.
juce::Result HostSession::prepare (double sampleRate, int blockSize, Mode mode)
{
    if (sampleRate <= 0.0 || blockSize <= 0)
        return juce::Result::fail ("invalid sample rate or block size");

    // The layout can't be changed while the plug-in is active, so a previous preparation is ended
    // first.
    release();

    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());

    if (! plugin->setBusesLayout (stereo))
        return juce::Result::fail ("the plug-in refuses a stereo in/out layout");

    // Rendering to a file is an offline bounce, as in a DAW's export.
    plugin->setNonRealtime (mode == Mode::offline);
    // process() passes float buffers, so single precision has to be selected before the plug-in is
    // prepared.
    plugin->setProcessingPrecision (juce::AudioProcessor::singlePrecision);
    plugin->prepareToPlay (sampleRate, blockSize);

    // JUCE's VST3 host reads the latency before activating the plug-in, but a
    // plug-in only knows it once active; it then announces the change
    // asynchronously through the message loop, which this headless host never
    // runs. Asking the activated processor directly, as DAWs do, gets the
    // value that applies to this preparation.
    const auto activeLatency = queryVst3Latency (*plugin);

    // A result of -1 means the processor could not be asked, and the latency JUCE already holds is
    // kept. Storing the new value makes getLatencySamples(), and through it render(), use it.
    if (activeLatency >= 0 && activeLatency != plugin->getLatencySamples())
        plugin->setLatencySamples (activeLatency);

    prepared = true;
    currentSampleRate = sampleRate;
    currentBlockSize = blockSize;
    return juce::Result::ok();
}

void HostSession::release()
{
    // The flag makes repeated calls harmless, which prepare() and the destructor rely on.
    if (prepared)
        plugin->releaseResources();

    prepared = false;
}

int HostSession::getLatencySamples() const
{
    return plugin->getLatencySamples();
}

void HostSession::process (juce::AudioBuffer<float>& buffer,
                           const std::function<void (juce::int64, juce::int64)>& onProgress)
{
    jassert (prepared);
    jassert (buffer.getNumChannels() >= 2);

    juce::MidiBuffer midi;
    const auto total = buffer.getNumSamples();

    // The last block may be shorter: 1200 samples at a block size of 512 run as 512, 512 and 176.
    // An empty buffer runs no block and reports no progress.
    for (int start = 0; start < total; start += currentBlockSize)
    {
        const auto numSamples = juce::jmin (currentBlockSize, total - start);
        // This buffer refers to the caller's samples instead of copying them, which is what makes
        // the processing happen in place.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, numSamples);

        plugin->processBlock (block, midi);
        // Drops any MIDI the plug-in produced, so that it isn't fed back as input to the next
        // block.
        midi.clear();

        if (onProgress)
            onProgress (start + numSamples, total);
    }
}

juce::AudioBuffer<float> HostSession::render (const juce::AudioBuffer<float>& input, const RenderOptions& options)
{
    jassert (input.getNumChannels() == 1 || input.getNumChannels() == 2);

    const auto inputLength = input.getNumSamples();
    const auto skip = options.compensateLatency ? juce::jmax (0, getLatencySamples()) : 0;
    const auto tail = juce::jmax (0, options.tailSamples);

    // With 1000 input samples, a latency of 64 and a tail of 200, 1264 samples are processed and
    // samples 64 to 1263 are returned, 1200 in all.
    juce::AudioBuffer<float> work (2, inputLength + skip + tail);
    // A new AudioBuffer's contents are not initialised, and the part after the input has to be
    // silence for the latency and the tail.
    work.clear();

    // For a mono input the channel index is capped at 0, so both sides receive the same signal.
    for (int channel = 0; channel < 2; ++channel)
        work.copyFrom (channel, 0, input, juce::jmin (channel, input.getNumChannels() - 1), 0, inputLength);

    process (work, options.onProgress);

    // Needs no clearing, because the copy below fills every sample of both channels.
    juce::AudioBuffer<float> output (2, inputLength + tail);

    for (int channel = 0; channel < 2; ++channel)
        output.copyFrom (channel, 0, work, channel, skip, output.getNumSamples());

    return output;
}

//==============================================================================
juce::MemoryBlock HostSession::getState()
{
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    return state;
}

juce::Result HostSession::setState (const juce::MemoryBlock& state)
{
    // The VST3 host's state is an XML document wrapping the plug-in's own
    // component and controller states: anything else can't be one.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());

    // Checked beforehand because setStateInformation() returns nothing, so the plug-in could not
    // report unsuitable data. Data without JUCE's binary XML header gives a null document, and the
    // current state is then left as it was.
    if (xml == nullptr || ! xml->hasTagName ("VST3PluginState"))
        return juce::Result::fail ("not a saved state of a VST3 plug-in");

    plugin->setStateInformation (state.getData(), (int) state.getSize());
    return juce::Result::ok();
}

} // namespace zunkhost
