#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace zunkhost
{

struct AudioFileContents
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
};

/** Reads a mono or stereo WAV or AIFF file. The error says what's wrong in
    one line: missing, unreadable, not audio, too many channels or empty.
*/
juce::Result readAudioFile (const juce::File& file, AudioFileContents& result);

/** Writes a WAV file, replacing any existing one. bitsPerSample is 16 or 24
    for PCM, or 32 for 32-bit float.
*/
juce::Result writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& buffer,
                           double sampleRate, int bitsPerSample);

/** Converts audio between sample rates with a windowed-sinc filter whose
    cutoff follows the lower of the two Nyquist frequencies. The result has
    round (length * targetRate / sourceRate) samples and is time-aligned with
    the source.
*/
juce::AudioBuffer<float> resample (const juce::AudioBuffer<float>& source, double sourceRate, double targetRate);

} // namespace zunkhost
