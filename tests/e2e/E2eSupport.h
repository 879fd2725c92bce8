#pragma once

#include "zunkhost/HostSession.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace zunk_e2e
{

/** The .vst3 bundle the build produced; the build passes it relative to the
    shared object's folder.
*/
inline juce::File getBuiltBundle()
{
    const auto path = std::filesystem::path (ZUNK_E2E_BUNDLE).lexically_normal().string();
    return juce::File (juce::String (path).trimCharactersAtEnd ("/"));
}

/** Loads a fresh instance of the built plug-in, failing the test if it can't. */
inline std::unique_ptr<zunkhost::HostSession> loadBuiltPlugin()
{
    juce::String error;
    auto session = zunkhost::HostSession::load (getBuiltBundle(), error);

    if (session == nullptr)
        ADD_FAILURE() << "loading " << getBuiltBundle().getFullPathName() << ": " << error;

    return session;
}

/** Writes stereo white noise at +-0.1 to a 32-bit float WAV at 48 kHz. */
inline void writeNoiseWav (const juce::File& file, int numSamples, juce::int64 seed)
{
    juce::AudioBuffer<float> noise (2, numSamples);
    juce::Random rng (seed);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            noise.setSample (ch, i, rng.nextFloat() * 0.2f - 0.1f);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 2, 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (noise, 0, numSamples);
}

/** A folder of its own for a test's files, deleted afterwards. */
struct ScratchFolder
{
    ScratchFolder()
    {
        // Unique across processes: ctest may run tests in parallel.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("zunk_e2e_" + juce::Uuid().toString());
        folder.createDirectory();
    }

    ~ScratchFolder()
    {
        folder.deleteRecursively();
    }

    juce::File operator/ (const juce::String& name) const    { return folder.getChildFile (name); }

    juce::File folder;
};

} // namespace zunk_e2e
