#include "PluginProcessor.h"

#include "PluginEditor.h"
#include "debug/ParityTrace.h"
#include "dsp/DryPath.h"
#include "dsp/SignalGuards.h"
#include "mapping/MacroDisplay.h"
#include "mapping/MacroMapping.h"
#include "mapping/MacroTextParsing.h"
#include "shared/dsp/Decibels.h"
#include "shared/dsp/MonoFreeverb.h"
#include "shared/env/TuningReader.h"
#include "presets/UserSettings.h"
#include "shared/simd/VectorOps.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <thread>

namespace
{
using zr::mapping::kNumMacros;
using zr::mapping::macroSpecs;

const juce::ParameterID inputGainId { "input_gain_db", 1 };
const juce::ParameterID outputGainId { "output_gain_db", 1 };

// What a preset holds: the host's macros in the table's order, then the gains.
std::vector<juce::RangedAudioParameter*> savedParameters (juce::AudioProcessorValueTreeState& state)
{
    std::vector<juce::RangedAudioParameter*> saved;
    for (const auto& spec : macroSpecs)
        if (spec.exposed)
            if (auto* p = state.getParameter (spec.id))
                saved.push_back (p);

    for (const auto& id : { inputGainId, outputGainId })
        if (auto* p = state.getParameter (id.getParamID()))
            saved.push_back (p);

    return saved;
}
} // namespace

//==============================================================================
namespace
{
// What a host may cut the text to; zero or less means no limit.
juce::String fitted (const juce::String& text, int maximumLength)
{
    return maximumLength > 0 ? text.substring (0, maximumLength) : text;
}

// Reading typed text back needs the parameter's current value (several
// positions can show the same text), but the text functions are handed to the
// parameter before it exists: they reach it through this, filled in once the
// parameter is made. Only its atomic value is read, so any host thread may ask.
struct ParameterSlot
{
    const juce::AudioParameterFloat* parameter = nullptr;
};

// A parameter whose texts are its knob's texts, so a host's automation lane or
// generic editor shows and reads what the plug-in's window shows.
template <typename Parameter = juce::AudioParameterFloat>
std::unique_ptr<Parameter> makeParameter (const juce::ParameterID& id, const juce::String& name,
                                                          juce::NormalisableRange<float> range, float defaultValue,
                                                          juce::AudioParameterFloatAttributes attributes,
                                                          std::function<juce::String (float)> text,
                                                          std::function<float (const juce::String&, float)> valueForText)
{
    auto slot = std::make_shared<ParameterSlot>();
    attributes = attributes
                     .withStringFromValueFunction ([text] (float value, int maximumLength)
                                                   { return fitted (text (value), maximumLength); })
                     .withValueFromStringFunction ([slot, valueForText, defaultValue] (const juce::String& typed)
                                                   {
                                                       const float current = slot->parameter != nullptr ? slot->parameter->get() : defaultValue;
                                                       return valueForText (typed, current);
                                                   });

    auto parameter = std::make_unique<Parameter> (id, name, range, defaultValue, attributes);
    slot->parameter = parameter.get();
    return parameter;
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout ZRZunkRackAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (std::size_t i = 0; i < kNumMacros; ++i)
    {
        const auto& spec = macroSpecs[i];

        if (! spec.exposed)
            continue;

        // A macro's value is its normalised position.
        layout.add (makeParameter<MacroParameter> (juce::ParameterID { spec.id, 1 }, spec.label, juce::NormalisableRange<float> (0.0f, 1.0f),
                                   spec.defaultValue, {},
                                   [i] (float position) { return macroValueText (i, position); },
                                   [i] (const juce::String& typed, float current) { return macroPositionForText (i, typed, current); }));
    }

    const juce::NormalisableRange<float> gainRange (-24.0f, 24.0f, 0.1f);
    const auto gainAttributes = juce::AudioParameterFloatAttributes().withLabel ("dB");
    auto gainText = [] (float db) { return zr::mapping::formatGainValue (db); };

    // Every text of the 0.1 dB grid belongs to one step of it, so the typed
    // value needs only limiting; the parameter snaps it to the grid.
    auto gainForText = [gainRange] (const juce::String& typed, float current)
    {
        const auto db = zr::mapping::readDbText (typed);
        return db.has_value() ? juce::jlimit (gainRange.start, gainRange.end, (float) *db) : current;
    };

    layout.add (makeParameter (inputGainId, "Input Gain", gainRange, 0.0f, gainAttributes, gainText, gainForText));
    layout.add (makeParameter (outputGainId, "Output Gain", gainRange, 0.0f, gainAttributes, gainText, gainForText));
    return layout;
}

juce::String ZRZunkRackAudioProcessor::macroValueText (std::size_t index, float position)
{
    return zr::mapping::formatMacroValue (index, position, zr::env::readTuning().disperser);
}

float ZRZunkRackAudioProcessor::macroPositionForText (std::size_t index, const juce::String& typed, float current)
{
    return zr::mapping::macroPositionForText (index, typed, current, zr::env::readTuning().disperser);
}

ZRZunkRackAudioProcessor::ParameterReferences::ParameterReferences (juce::AudioProcessorValueTreeState& state)
{
    for (std::size_t i = 0; i < kNumMacros; ++i)
        if (macroSpecs[i].exposed)
            macros[i] = dynamic_cast<MacroParameter*> (state.getParameter (macroSpecs[i].id));

    inputGainDb = state.getRawParameterValue (inputGainId.getParamID());
    outputGainDb = state.getRawParameterValue (outputGainId.getParamID());
}

//==============================================================================
ZRZunkRackAudioProcessor::ZRZunkRackAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMS", createParameterLayout()),
      tuning (zr::env::readTuning()),
      graph (tuning),
      parameterRefs (parameters),
      presets (savedParameters (parameters), [this] { snapMacrosAndMap(); }, zr::presets::userPresetFolder())
{
    applyAdgRackDefaults();
    snapMacros();
    mapMacros();

    // Hosts may ask for the latency before the first preparation: the stages
    // report what that preparation will give.
    setLatencySamples (graph.latencySamples());
}

ZRZunkRackAudioProcessor::~ZRZunkRackAudioProcessor() = default;

//==============================================================================
void ZRZunkRackAudioProcessor::applyAdgRackDefaults()
{
    for (std::size_t i = 0; i < kNumMacros; ++i)
        if (auto* p = parameterRefs.macros[i])
            p->setValueNotifyingHost (macroSpecs[i].defaultValue);

    for (const auto* id : { "input_gain_db", "output_gain_db" })
        if (auto* p = parameters.getParameter (id))
            p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, p->convertTo0to1 (0.0f)));
}

void ZRZunkRackAudioProcessor::setCurrentProgram (int index)
{
    if (index != 0)
        return;

    applyAdgRackDefaults();
    snapMacrosAndMap();
    presets.builtInProgramLoaded();
}

const juce::String ZRZunkRackAudioProcessor::getProgramName (int index)
{
    return index == 0 ? juce::String ("ADG Rack Default") : juce::String();
}

//==============================================================================
namespace
{
std::uint32_t bitsOf (float value) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}
} // namespace

float ZRZunkRackAudioProcessor::sanitisedMacro (float value, std::size_t index) noexcept
{
    // Hosts can hand over a NaN (the parameter's own range check lets it
    // through); the mapping and the smoother ramps only ever see 0..1.
    return std::isfinite (value) ? juce::jlimit (0.0f, 1.0f, value) : macroSpecs[index].defaultValue;
}

void ZRZunkRackAudioProcessor::snapMacros()
{
    for (std::size_t i = 0; i < kNumMacros; ++i)
    {
        const auto* p = parameterRefs.macros[i];
        const float v = p != nullptr ? sanitisedMacro (p->getModulatedValue(), i) : macroSpecs[i].defaultValue;
        macroState[i] = v;
        macroSmoothers[i].snapTo (v);
        macroReadings[i].valid = false;
    }
}

void ZRZunkRackAudioProcessor::claimGraph() noexcept
{
    // Held only for short stretches by the message thread and by
    // prepareToPlay/releaseResources; processBlock never takes it.
    while (graphClaim.test_and_set (std::memory_order_acquire))
        std::this_thread::yield();
}

void ZRZunkRackAudioProcessor::releaseGraph() noexcept
{
    graphClaim.clear (std::memory_order_release);
}

void ZRZunkRackAudioProcessor::snapMacrosAndMap()
{
    claimGraph();

    if (audioPrepared.load (std::memory_order_acquire))
    {
        snapPending.store (true, std::memory_order_release);
    }
    else
    {
        snapMacros();
        mapMacros();
    }

    releaseGraph();
}

void ZRZunkRackAudioProcessor::mapMacros()
{
    const auto environment = zr::env::snapshotFingerprint();
    if (! environment.has_value() || tuningEnvironment != environment)
    {
        tuning = zr::env::readTuning();
        tuningEnvironment = environment;
    }

    graph.applyMacros (macroState, tuning, environment);
}

//==============================================================================
void ZRZunkRackAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    claimGraph();

    // A host that announces no sensible maximum still gets buffers to work
    // with; longer blocks are processed in pieces of this length.
    preparedBlockSize = maximumExpectedSamplesPerBlock > 0 ? maximumExpectedSamplesPerBlock : kFallbackBlockSize;

    tuning = zr::env::readTuning();
    tuningEnvironment.reset();
    graph.prepare ({ sampleRate, (juce::uint32) preparedBlockSize, (juce::uint32) getTotalNumOutputChannels() }, tuning);

    // The dry path, the bypassed signal and the host all take the chain's
    // latency from the graph, so the three numbers agree by construction.
    const int latency = graph.latencySamples();
    dryPath.prepare (getTotalNumOutputChannels(), preparedBlockSize, latency);
    setLatencySamples (latency);

    bypassDelayLines.resize ((std::size_t) getTotalNumOutputChannels());
    for (auto& line : bypassDelayLines)
        line.setLength (latency);

    zr::debug::ParityTrace::instance().startRun (sampleRate, maximumExpectedSamplesPerBlock);
    graph.clearSnapshotPending();

    const int rampLength = (int) std::floor (sampleRate * 0.03);
    for (auto& smoother : macroSmoothers)
        smoother.setRampLength (rampLength);

    snapMacros();
    mapMacros();

    // This preparation already took the current parameter values.
    snapPending.store (false, std::memory_order_relaxed);
    audioPrepared.store (true, std::memory_order_release);
    releaseGraph();
}

double ZRZunkRackAudioProcessor::getTailLengthSeconds() const
{
    // The reverb's room size is fixed by the AIR macro, which no host
    // parameter moves, and nothing sets its freeze mode: its ring is the same
    // at every setting and every sample rate. Every other stage falls silent
    // far sooner (the disperser's all-passes and the shifter's feedback within
    // a few tenths of a second), so the reverb's bound is the chain's.
    static const double ring = shared::dsp::MonoFreeverb::ringSeconds (
        zr::mapping::reverbRoomSize (macroSpecs[(std::size_t) zr::mapping::kAir].defaultValue), 90.0);

    // The tail begins when the input ends, and the output runs the latency
    // behind the input.
    const double rate = getSampleRate();
    return ring + (rate > 0.0 ? getLatencySamples() / rate : 0.0);
}

void ZRZunkRackAudioProcessor::releaseResources()
{
    claimGraph();
    audioPrepared.store (false, std::memory_order_release);
    releaseGraph();
}

bool ZRZunkRackAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto input = layouts.inputBuses.isEmpty() ? juce::AudioChannelSet::disabled() : layouts.getMainInputChannelSet();
    const auto output = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled() : layouts.getMainOutputChannelSet();
    return input == stereo && output == stereo;
}

float ZRZunkRackAudioProcessor::readGainFactor (const std::atomic<float>* db, GainMemo& memo) noexcept
{
    if (db == nullptr)
        return 1.0f;

    const float value = db->load (std::memory_order_relaxed);

    // A host can store a NaN in a parameter; unity is the harmless reading.
    if (! std::isfinite (value))
        return 1.0f;

    const auto bits = bitsOf (value);
    if (! memo.valid || memo.bits != bits)
        memo = { bits, shared::dsp::decibelsToGain (value), true };

    return memo.factor;
}

float ZRZunkRackAudioProcessor::currentDryWeight() noexcept
{
    const float raw = graph.rawDry();
    const auto bits = bitsOf (raw);
    if (! dryWeightMemo.valid || dryWeightMemo.bits != bits)
        dryWeightMemo = { bits, zr::dsp::dryWeight (raw), true };

    return dryWeightMemo.factor;
}

void ZRZunkRackAudioProcessor::clearSurplusOutputs (juce::AudioBuffer<float>& buffer) const noexcept
{
    // Output channels without an input carry whatever the host left in them.
    const int end = juce::jmin (buffer.getNumChannels(), getTotalNumOutputChannels());
    for (int ch = getTotalNumInputChannels(); ch < end; ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());
}

void ZRZunkRackAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // Every buffer of the chain is sized for the prepared block length. A host
    // that sends more (offline bounces, a new buffer size before the next
    // preparation) gets the block processed as consecutive pieces of at most
    // that length, exactly as if it had sent the pieces itself.
    const int n = buffer.getNumSamples();
    const int piece = preparedBlockSize;

    if (n <= piece)
    {
        processPiece (buffer);
        return;
    }

    for (int start = 0; start < n; start += piece)
    {
        // Refers to the host's channels (no copy; the channel pointer array of
        // a stereo buffer lives inside the view itself, so nothing allocates).
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                       juce::jmin (piece, n - start));
        processPiece (view);
    }
}

void ZRZunkRackAudioProcessor::processPiece (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    // One walk of the environment for the whole step: a block that needs the
    // tuning again reads it from this snapshot.
    const zr::env::ScopedBlockSnapshot environmentForThisStep (environmentSnapshot);

    clearSurplusOutputs (buffer);

    zr::debug::ParityTrace::instance().audioHeartbeat();

    // A state load or program change from the message thread lands here.
    if (snapPending.load (std::memory_order_relaxed) && snapPending.exchange (false, std::memory_order_acq_rel))
        snapMacros();

    const float gIn = readGainFactor (parameterRefs.inputGainDb, inputGainMemo);
    const float gOut = readGainFactor (parameterRefs.outputGainDb, outputGainMemo);

    for (std::size_t i = 0; i < kNumMacros; ++i)
    {
        const auto* p = parameterRefs.macros[i];

        if (! macroSpecs[i].exposed)
        {
            macroState[i] = macroSpecs[i].defaultValue;
            continue;
        }

        auto& smoother = macroSmoothers[i];

        if (p == nullptr)
        {
            smoother.setTargetValue (macroSpecs[i].defaultValue);
        }
        else
        {
            auto& reading = macroReadings[i];
            const auto valueBits = bitsOf (p->plainValue());
            const auto offsetBits = bitsOf (p->modulationOffset());

            if (! reading.valid || reading.valueBits != valueBits || reading.offsetBits != offsetBits)
            {
                smoother.setTargetValue (sanitisedMacro (p->getModulatedValue(), i));
                reading = { valueBits, offsetBits, true };
            }
        }

        // The graph sees one value per block: the ramp's end-of-block position.
        macroState[i] = smoother.advance (n);
    }

    mapMacros();

    if (gIn != 1.0f)
        for (int ch = 0; ch < channels; ++ch)
            shared::simd::bufferScale (buffer.getWritePointer (ch), gIn, (std::size_t) n);

    // A NaN or infinity from the host (or made by the input gain from the
    // largest floats) never reaches the chain's recursive states, nor the dry
    // copy that the alignment lines would hand back a whole latency later;
    // nor does a finite sample too large for them to hold safely.
    zr::dsp::guardInput (buffer);

    const float w = currentDryWeight();

    dryPath.capture (buffer, w);

    graph.processBlockStageMask (buffer, 0, 0);

    if (w > 0.0f)
        dryPath.mix (buffer, w);

    if (gOut != 1.0f)
        for (int ch = 0; ch < channels; ++ch)
            shared::simd::bufferScale (buffer.getWritePointer (ch), gOut, (std::size_t) n);

    // Whatever the chain made non-finite on its own (finite but huge input can
    // overflow a stage) would otherwise circulate in its filters and delay
    // lines until the next preparation. One test of the output per block: the
    // faulty block leaves silent and the states that may hold the value are
    // cleared, so the next finite block comes out finite again.
    if (zr::dsp::hasNonFinite (buffer))
    {
        graph.resetState();
        dryPath.reset();
        buffer.clear();
        nonFiniteBlocks.fetch_add (1, std::memory_order_relaxed);
    }
}

void ZRZunkRackAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    clearSurplusOutputs (buffer);

    // The bypass line would otherwise hand a NaN back a whole latency later.
    zr::dsp::scrubNonFinite (buffer);

    const int delay = bypassDelayLines.empty() ? 0 : (int) bypassDelayLines.front().size();
    if (delay == 0 || n == 0)
        return;

    // Each channel swaps places with its line (the line is exactly the delay
    // long); channels beyond the prepared count pass undelayed.
    const int fed = juce::jmin (channels, (int) bypassDelayLines.size());

    for (int ch = 0; ch < fed; ++ch)
    {
        float* data = buffer.getWritePointer (ch);
        bypassDelayLines[(std::size_t) ch].process (data, n, delay, [data] (int i, float delayed) { data[i] = delayed; });
    }

    // The lines stay in step: one without a channel in this block moves on too.
    if (fed > 0)
        for (auto line = bypassDelayLines.begin() + fed; line != bypassDelayLines.end(); ++line)
            line->skip (n);
}

//==============================================================================
void ZRZunkRackAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();

    if (const auto xml = state.createXml())
    {
        presets.writeState (*xml);
        destData.reset();
        copyXmlToBinary (*xml, destData);
    }
}

namespace
{
// JUCE decodes the blob's text as UTF-8 without checking it first, and a
// multi-byte sequence cut off at the end of the text makes its decoder and
// its XML reader read past the end of their buffers. A blob comes from the
// host (a project file, a preset someone sent), so its text must be valid
// UTF-8 before JUCE sees it; everything the plug-in itself saves is.
bool stateTextIsValidUtf8 (const void* data, int sizeInBytes)
{
    // The same header reading as juce::AudioProcessor::getXmlFromBinary:
    // "VC2!", then the text's length, then the text.
    if (sizeInBytes <= 8)
        return true; // nothing JUCE would decode

    const auto* bytes = static_cast<const char*> (data);
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (length <= 0)
        return true;

    return juce::CharPointer_UTF8::isValidString (bytes + 8, juce::jmin (sizeInBytes - 8, length));
}
} // namespace

namespace
{
// A number as JUCE's text conversion reads it for every text a state holds
// in practice (leading spaces and a plus sign skipped, the longest decimal
// number at the start, 0 when there is none), but without its overflow. An
// out-of-range exponent gives infinity, or 0 when it is negative.
double readStateNumber (const juce::String& text)
{
    const auto utf8 = text.trimStart().toStdString();
    const char* first = utf8.c_str();
    const char* last = first + utf8.size();
    bool negative = false;

    if (first != last && (*first == '+' || *first == '-'))
        negative = *first++ == '-';

    double value = 0.0;
    const auto [end, error] = std::from_chars (first, last, value, std::chars_format::general);

    if (error == std::errc::result_out_of_range)
    {
        // Tell overflow from underflow by the exponent's sign.
        const auto e = std::string_view (first, (std::size_t) (last - first)).find_first_of ("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < (std::size_t) (last - first) && first[e + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    else if (error != std::errc())
    {
        value = 0.0;
    }

    juce::ignoreUnused (end);
    return negative ? -value : value;
}
} // namespace

void ZRZunkRackAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Rejects short blobs, a wrong magic number, a length of 0 or less and
    // text that does not parse; the length is clipped to the data.
    if (data == nullptr || ! stateTextIsValidUtf8 (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    // The preset, the A/B slots and the zoom ride on the root element; the
    // parameter tree does not keep them.
    presets.readState (*xml);

    auto loaded = juce::ValueTree::fromXml (*xml);
    for (const auto& attribute : PresetManager::stateAttributes())
        loaded.removeProperty (attribute, nullptr);

    // "nan" or "inf" parse as such and would reach the host as a parameter
    // value; a value that is not a finite number counts as missing, so the
    // parameter takes its default like any other missing value. The text is
    // read here, locale-free, and a finite number replaces it: JUCE's own
    // text-to-number conversion overflows a signed int on an exponent of ten
    // digits or more (undefined behaviour), so it never sees the text.
    for (auto child : loaded)
        if (child.hasProperty ("value"))
        {
            const double value = readStateNumber (child.getProperty ("value").toString());
            if (std::isfinite (value))
                child.setProperty ("value", value, nullptr);
            else
                child.removeProperty ("value", nullptr);
        }

    parameters.replaceState (loaded);
    snapMacrosAndMap();
}

//==============================================================================
juce::AudioProcessorEditor* ZRZunkRackAudioProcessor::createEditor()
{
    return new ZRZunkRackAudioProcessorEditor (*this);
}

// The plug-in factory's entry: one processor per plug-in instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ZRZunkRackAudioProcessor();
}
