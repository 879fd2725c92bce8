#pragma once

#include "NoiseFile.h"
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

// The noise WAV writer the tests share.
using zr::test::writeNoiseWav;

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
