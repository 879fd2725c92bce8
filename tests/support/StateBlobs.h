#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace zr::test
{
// A state blob as a host would hand it back: the plug-in's own binary
// wrapping of an XML text.
inline juce::MemoryBlock blobFromXml (const juce::String& xmlText)
{
    juce::MemoryBlock blob;
    if (auto xml = juce::parseXML (xmlText))
        juce::AudioProcessor::copyXmlToBinary (*xml, blob);
    return blob;
}

inline void loadState (juce::AudioProcessor& processor, const juce::MemoryBlock& blob)
{
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
}
} // namespace zr::test
