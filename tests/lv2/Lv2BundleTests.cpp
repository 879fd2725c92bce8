// The built LV2 bundle, read and hosted through lilv, held against the VST3
// bundle of the same build: one instrument in two formats. The VST3 side is
// loaded through JUCE's VST3 hosting (parameters, latency) and rendered by the
// zunkhost executable; nothing here links the plug-in's own code.

#include "Lv2TestHost.h"

#include "E2eSupport.h"
#include "zunkhost/AudioFiles.h"
#include "zunkhost/DemoSignal.h"

#include <lv2/ui/ui.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/wait.h>

namespace
{

using zunk_e2e::ScratchFolder;

constexpr double sampleRate = 48000.0;

juce::String shellQuoted (const juce::String& text)
{
    return "'" + text.replace ("'", "'\\''") + "'";
}

/** Plain value of a VST3 parameter's default, from the host's table of the
    plug-in's ranges (every parameter maps linearly).
*/
double plainDefault (const zunkhost::KnownParameter& known, const juce::AudioProcessorParameter& parameter)
{
    return known.minimum + (double) parameter.getDefaultValue() * (known.maximum - known.minimum);
}

TEST (Lv2Bundle, HasTheVst3sTenParametersWithTheirNamesRangesAndDefaults)
{
    const zunk_lv2::Lv2World lv2;
    ASSERT_NE (lv2.plugin, nullptr) << zunk_lv2::pluginUri << " not found under " << zunk_lv2::getBundleParent();
    const auto lv2Parameters = zunk_lv2::readParameters (lv2);

    const auto vst3 = zunk_e2e::loadBuiltPlugin();
    ASSERT_NE (vst3, nullptr);

    int compared = 0;

    for (auto* parameter : vst3->getParameters())
    {
        const auto* known = vst3->getKnownParameter (*parameter);

        if (known == nullptr)
            continue; // the VST3 wrapper's own bypass: LV2 has its enabled port instead

        ++compared;
        const auto id = vst3->getParameterId (*parameter).toStdString();
        const auto found = std::find_if (lv2Parameters.begin(), lv2Parameters.end(),
                                         [&] (const auto& p) { return p.id == id; });
        ASSERT_NE (found, lv2Parameters.end()) << id << " is not an LV2 parameter";

        EXPECT_EQ (found->label, parameter->getName (1024).toStdString()) << id;
        EXPECT_FLOAT_EQ (found->minimum, known->minimum) << id;
        EXPECT_FLOAT_EQ (found->maximum, known->maximum) << id;
        EXPECT_NEAR (found->defaultValue, plainDefault (*known, *parameter), 1.0e-5 * (known->maximum - known->minimum)) << id;
    }

    EXPECT_EQ (compared, 10);
    EXPECT_EQ (lv2Parameters.size(), (std::size_t) compared) << "the LV2 bundle has parameters the VST3 doesn't";
}

TEST (Lv2Bundle, ReportsTheVst3sLatencyOnItsLatencyPort)
{
    const zunk_lv2::Lv2World lv2;
    ASSERT_NE (lv2.plugin, nullptr);
    zunk_lv2::Lv2Instance instance (lv2, sampleRate, 512);
    ASSERT_TRUE (instance.isValid());

    std::vector<float> left (512), right (512);
    const float* in[] { left.data(), right.data() };
    float* out[] { left.data(), right.data() };
    instance.run (in, out, 512);

    const auto vst3 = zunk_e2e::loadBuiltPlugin();
    ASSERT_NE (vst3, nullptr);
    ASSERT_TRUE (vst3->prepare (sampleRate, 512, zunkhost::HostSession::Mode::realtime).wasOk());

    EXPECT_GT (vst3->getPlugin().getLatencySamples(), 0);
    EXPECT_EQ (instance.getReportedLatency(), (float) vst3->getPlugin().getLatencySamples());
}

// The editor is the LV2 UI: the Turtle declares an X11 UI in the plug-in's
// own library, and that library hands out a UI descriptor under that URI.
TEST (Lv2Bundle, OffersTheEditorAsAnX11UiFromItsOwnLibrary)
{
    const zunk_lv2::Lv2World lv2;
    ASSERT_NE (lv2.plugin, nullptr);

    auto* uis = lilv_plugin_get_uis (lv2.plugin);
    ASSERT_EQ (lilv_uis_size (uis), 1u);
    const auto* ui = lilv_uis_get (uis, lilv_uis_begin (uis));
    const std::string uiUri = lilv_node_as_uri (lilv_ui_get_uri (ui));
    EXPECT_EQ (uiUri, std::string (zunk_lv2::pluginUri) + ":UI");

    auto* x11Ui = lilv_new_uri (lv2.world, LV2_UI__X11UI);
    EXPECT_TRUE (lilv_ui_is_a (ui, x11Ui));
    lilv_node_free (x11Ui);

    char* uiBinary = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr);
    char* pluginBinary = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_library_uri (lv2.plugin)), nullptr);
    EXPECT_STREQ (uiBinary, pluginBinary);

    auto* library = dlopen (uiBinary, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (library, nullptr) << dlerror();
    const auto getDescriptor = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor"));
    ASSERT_NE (getDescriptor, nullptr);
    const auto* descriptor = getDescriptor (0);
    ASSERT_NE (descriptor, nullptr);
    EXPECT_EQ (std::string (descriptor->URI), uiUri);
    EXPECT_EQ (getDescriptor (1), nullptr);

    dlclose (library);
    lilv_free (uiBinary);
    lilv_free (pluginBinary);
    lilv_uis_free (uis);
}

// lv2apply (lilv-utils) runs a plug-in one frame at a time: it connects the
// ports to one interleaved frame and calls run (1) per frame of the file.
// Some of the chain works per block (the overdrive's crest measure, the
// mapping), so the VST3 is rendered by zunkhost with blocks of one sample too,
// and without latency compensation, since lv2apply writes the raw stream.
// lv2apply itself cannot load a JUCE LV2 plug-in (it offers no urid:map or
// options, which JUCE's wrapper requires, and rejects the atom ports), so the
// same loop runs here through lilv with the features the plug-in asks for.
TEST (Lv2Render, EqualsZunkhostsVst3RenderAtLv2applysBlockSizeOfOneFrame)
{
    constexpr int lv2applyBlockSize = 1;
    const ScratchFolder scratch;

    // Half a second of the demo's chords and drums, at the default values.
    const auto demo = zunkhost::makeDemoSignal (sampleRate);
    const auto numSamples = std::min (demo.getNumSamples(), (int) sampleRate / 2);
    juce::AudioBuffer<float> input (2, numSamples);
    for (int channel = 0; channel < 2; ++channel)
        input.copyFrom (channel, 0, demo, channel, 0, numSamples);

    const auto inputFile = scratch / "input.wav";
    ASSERT_TRUE (zunkhost::writeWavFile (inputFile, input, sampleRate, 32).wasOk());

    const auto vst3File = scratch / "vst3.wav";
    const auto command = shellQuoted (ZUNK_E2E_HOST_EXECUTABLE)
                         + " --input " + shellQuoted (inputFile.getFullPathName())
                         + " --output " + shellQuoted (vst3File.getFullPathName())
                         + " --block-size " + juce::String (lv2applyBlockSize)
                         + " --no-latency-compensation >/dev/null 2>&1 </dev/null";
    const auto status = std::system (command.toRawUTF8());
    ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << command;

    zunkhost::AudioFileContents vst3;
    ASSERT_TRUE (zunkhost::readAudioFile (vst3File, vst3).wasOk());
    ASSERT_EQ (vst3.buffer.getNumChannels(), 2);
    ASSERT_EQ (vst3.buffer.getNumSamples(), numSamples);

    const zunk_lv2::Lv2World lv2;
    ASSERT_NE (lv2.plugin, nullptr);
    zunk_lv2::Lv2Instance instance (lv2, sampleRate, 4096); // lv2apply gives no block length; the plug-in needs one
    ASSERT_TRUE (instance.isValid());

    juce::AudioBuffer<float> lv2Output (2, numSamples);

    for (int i = 0; i < numSamples; i += lv2applyBlockSize)
    {
        const float* in[] { input.getReadPointer (0, i), input.getReadPointer (1, i) };
        float* out[] { lv2Output.getWritePointer (0, i), lv2Output.getWritePointer (1, i) };
        instance.run (in, out, lv2applyBlockSize);
    }

    float peakDifference = 0.0f, peakSignal = 0.0f;
    long differingSamples = 0;

    for (int channel = 0; channel < 2; ++channel)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto a = lv2Output.getSample (channel, i), b = vst3.buffer.getSample (channel, i);
            peakDifference = std::max (peakDifference, std::abs (a - b));
            peakSignal = std::max (peakSignal, std::abs (b));
            differingSamples += a != b ? 1 : 0;
        }
    }

    const auto differenceDb = peakDifference > 0.0f ? 20.0 * std::log10 ((double) peakDifference) : -INFINITY;
    RecordProperty ("peak_difference_dBFS", juce::String (differenceDb, 2).toStdString());
    RecordProperty ("differing_samples", (int) differingSamples);
    std::cout << "LV2 vs VST3 at block size " << lv2applyBlockSize << ": " << differingSamples
              << " differing samples, peak difference " << differenceDb << " dBFS (signal peak "
              << 20.0 * std::log10 ((double) peakSignal) << " dBFS)\n";

    EXPECT_GT (peakSignal, 0.01f) << "the render is silent: nothing was compared";
    EXPECT_LE (differenceDb, -120.0);
}

TEST (Lv2State, ASavedAndReloadedSessionRestoresTheTenValuesExactly)
{
    const zunk_lv2::Lv2World lv2;
    ASSERT_NE (lv2.plugin, nullptr);
    auto parameters = zunk_lv2::readParameters (lv2);
    ASSERT_EQ (parameters.size(), 10u);

    std::vector<float> left (64), right (64);
    const float* in[] { left.data(), right.data() };
    float* out[] { left.data(), right.data() };

    zunk_lv2::Lv2Instance untouched (lv2, sampleRate, 64);
    zunk_lv2::Lv2Instance saved (lv2, sampleRate, 64);
    ASSERT_TRUE (untouched.isValid() && saved.isValid());

    // Values off every default and off any round grid: 0.3 .. 0.8 of each range.
    for (std::size_t i = 0; i < parameters.size(); ++i)
    {
        const auto& p = parameters[i];
        const auto fraction = 0.3f + 0.5f * (float) i / (float) parameters.size();
        saved.setParameter (saved.parameterUrid (p.id), p.minimum + fraction * (p.maximum - p.minimum));
    }

    saved.run (in, out, 64);
    untouched.run (in, out, 64);

    const auto session = saved.saveState();
    ASSERT_FALSE (session.empty());
    EXPECT_NE (session, untouched.saveState()) << "the parameter changes did not reach the state";

    zunk_lv2::Lv2Instance reloaded (lv2, sampleRate, 64);
    ASSERT_TRUE (reloaded.isValid());
    ASSERT_TRUE (reloaded.restoreState (session));
    reloaded.run (in, out, 64);

    EXPECT_EQ (reloaded.saveState(), session);
}

} // namespace
