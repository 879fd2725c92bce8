/*
 * Loads audio files into float buffers, saves buffers as WAV and converts between sample rates.
 * The reader and writer test the path and format first, so that each failure gets its own one-line
 * message, and a JUCE reader or writer then does the transfer. The resampler is independent of
 * both: it builds a filter table for the given pair of rates and returns a new buffer.
 */
#include "AudioFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <limits>
#include <vector>

namespace zunkhost
{

juce::Result readAudioFile (const juce::File& file, AudioFileContents& result)
{
    const auto path = file.getFullPathName();

    if (file.isDirectory())
        return juce::Result::fail ("input is a folder, not an audio file: " + path);

    if (! file.existsAsFile())
        return juce::Result::fail ("input file not found: " + path);

    if (! file.hasReadAccess())
        return juce::Result::fail ("input file is not readable: " + path);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return juce::Result::fail ("cannot read " + path + " (not a WAV or AIFF file, or damaged)");

    if (reader->numChannels != 1 && reader->numChannels != 2)
        return juce::Result::fail ("input has " + juce::String (reader->numChannels)
                                   + " channels; only mono and stereo files are supported: " + path);

    if (reader->lengthInSamples <= 0)
        return juce::Result::fail ("input file contains no audio: " + path);

    // Leave room for the latency and tail the render appends.
    if (reader->lengthInSamples > std::numeric_limits<int>::max() / 2)
        return juce::Result::fail ("input file is too long: " + path);

    // Written as a negation so that NaN, for which every comparison is false, is rejected too.
    if (! (reader->sampleRate > 0.0))
        return juce::Result::fail ("input file has no valid sample rate: " + path);

    // The length check above keeps this cast in range.
    const auto length = (int) reader->lengthInSamples;
    result.buffer.setSize ((int) reader->numChannels, length);
    result.sampleRate = reader->sampleRate;

    // The buffer is already resized and the rate set by now, so after a failure the contents of
    // result must not be used.
    if (! reader->read (&result.buffer, 0, length, 0, true, true))
        return juce::Result::fail ("could not read all of " + path);

    return juce::Result::ok();
}

juce::Result writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& buffer,
                           double sampleRate, int bitsPerSample)
{
    const auto path = file.getFullPathName();

    if (bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32)
        return juce::Result::fail ("unsupported WAV sample size: " + juce::String (bitsPerSample) + " bits");

    if (file.isDirectory())
        return juce::Result::fail ("output is a folder: " + path);

    if (! file.getParentDirectory().isDirectory())
        return juce::Result::fail ("output folder does not exist: " + file.getParentDirectory().getFullPathName());

    // Opening the stream creates a missing file, so the checks that need no file come first and
    // leave nothing behind when they fail.
    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (! stream->openedOk())
        return juce::Result::fail ("cannot write " + path + ": " + stream->getStatus().getErrorMessage());

    // FileOutputStream appends to an existing file.
    stream->setPosition (0);
    // Cuts the file at the current position, hence the move to 0 before it.
    stream->truncate();

    juce::WavAudioFormat wav;
    // The writer gets a raw pointer. When no writer can be made, the unique_ptr still owns the
    // stream and closes it.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate,
                                                                          (unsigned int) buffer.getNumChannels(),
                                                                          bitsPerSample, {}, 0));

    if (writer == nullptr)
        return juce::Result::fail ("cannot write a WAV file with these settings: " + path);

    // Without this, both the writer and the unique_ptr would delete the stream.
    stream.release(); // now owned by the writer

    if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
        return juce::Result::fail ("writing " + path + " failed");

    writer.reset(); // completes the header
    return juce::Result::ok();
}

// Finds each output sample's fractional position in the source, then sums the source samples
// around it, weighted by a kernel centred on that position.
juce::AudioBuffer<float> resample (const juce::AudioBuffer<float>& source, double sourceRate, double targetRate)
{
    jassert (sourceRate > 0.0 && targetRate > 0.0);

    if (sourceRate == targetRate || source.getNumSamples() == 0)
        return source;

    const auto inputLength = source.getNumSamples();
    // For example, 1000 samples from 44100 to 48000 Hz become 1088.4, rounded to 1088.
    const auto outputLength = (int) std::llround ((double) inputLength * targetRate / sourceRate);
    const auto step = sourceRate / targetRate;

    // Relative to the source's Nyquist frequency: downsampling must filter
    // out what the target rate can't hold.
    const auto cutoff = juce::jmin (1.0, targetRate / sourceRate);

    constexpr int zeroCrossings = 32;
    constexpr int tableResolution = 256; // kernel points per zero crossing
    constexpr int tableSize = zeroCrossings * tableResolution;
    // Downsampling widens the kernel: from 48000 to 24000 Hz the cutoff is 0.5 and the radius 64
    // source samples. Upsampling keeps 32.
    const auto radius = zeroCrossings / cutoff; // kernel half-width in source samples

    // Blackman-windowed sinc as a function of |distance| / radius, tabulated
    // once and interpolated, since a kernel is needed for every output sample.
    std::vector<double> kernel (tableSize + 2, 0.0);

    // The entries past the loop stay zero, so interpolating from the last computed point has a
    // neighbour to read and fades to nothing.
    for (int i = 0; i < tableSize; ++i)
    {
        const auto u = (double) i / tableSize;
        // As cutoff * radius is always 32, x is 32 * pi * u, which puts a zero crossing at every
        // 256th entry whatever the rates.
        const auto x = juce::MathConstants<double>::pi * cutoff * u * radius;
        // The limit at zero is 1; computing it would divide zero by zero.
        const auto sinc = i == 0 ? 1.0 : std::sin (x) / x;
        const auto window = 0.42 + 0.5 * std::cos (juce::MathConstants<double>::pi * u)
                                 + 0.08 * std::cos (2.0 * juce::MathConstants<double>::pi * u);
        // Scaling by the cutoff keeps the level: at 0.5 the kernel spans twice as many source
        // samples, each counting half.
        kernel[(size_t) i] = cutoff * sinc * window;
    }

    const auto numChannels = source.getNumChannels();
    juce::AudioBuffer<float> result (numChannels, outputLength);
    std::vector<double> sums ((size_t) numChannels);

    for (int n = 0; n < outputLength; ++n)
    {
        // Multiplying afresh for each sample avoids the drift that repeatedly adding step would
        // build up.
        const auto centre = n * step;
        // Clamping to the source treats everything before its start and after its end as silence.
        const auto first = juce::jmax (0, (int) std::ceil (centre - radius));
        const auto last = juce::jmin (inputLength - 1, (int) std::floor (centre + radius));

        std::fill (sums.begin(), sums.end(), 0.0);

        for (int k = first; k <= last; ++k)
        {
            // With a radius of 32, a source sample 0.5 away lands at 0.5 / 32 * 8192 = 128,
            // halfway to the first zero crossing.
            const auto position = std::abs (centre - k) / radius * tableSize;
            const auto index = (int) position;

            // A sample exactly one radius away gives index 8192, where the window has reached
            // zero.
            if (index >= tableSize)
                continue;

            const auto fraction = position - index;
            const auto weight = kernel[(size_t) index] + fraction * (kernel[(size_t) index + 1] - kernel[(size_t) index]);

            // One weight serves all channels, so they stay aligned with each other.
            for (int channel = 0; channel < numChannels; ++channel)
                sums[(size_t) channel] += weight * source.getSample (channel, k);
        }

        for (int channel = 0; channel < numChannels; ++channel)
            result.setSample (channel, n, (float) sums[(size_t) channel]);
    }

    return result;
}

} // namespace zunkhost
