/*
 * Drives whole processors with noise and with damaged state blobs, and gathers figures rather than
 * asserting, so the caller decides what counts as a failure. One seeded generator feeds both the
 * audio and the mutations, so equal seeds give equal inputs. The rate sweep builds a new processor
 * for each run, sets its macros, prepares it and then renders. The state fuzz keeps one prepared
 * processor throughout, so each blob meets whatever the earlier ones left behind.
 */
#include "RobustnessChecks.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace zr::soak
{
std::vector<MacroCorner> macroCorners()
{
    std::array<float, 8> defaults {};
    // Pairs by index with kExposedMacroIds below, so both tables must keep the same order.
    for (std::size_t i = 0; i < defaults.size(); ++i)
        defaults[i] = zr::mapping::macroSpecs[i].defaultValue;

    std::vector<MacroCorner> corners;
    corners.push_back ({ "defaults", defaults });

    // The empty braces already zero both value arrays, so just the second one needs filling.
    MacroCorner low { "all at 0", {} }, high { "all at 1", {} };
    high.values.fill (1.0f);
    corners.push_back (low);
    corners.push_back (high);

    for (std::size_t i = 0; i < defaults.size(); ++i)
    {
        // Eight macros at two extremes, plus the three corners above, make 19. A macro whose
        // default is already an extreme repeats the defaults under another name.
        for (float v : { 0.0f, 1.0f })
        {
            auto values = defaults;
            values[i] = v;
            corners.push_back ({ std::string (kExposedMacroIds[i]) + (v > 0.5f ? " at 1" : " at 0"), values });
        }
    }

    return corners;
}

void setMacros (ZRZunkRackAudioProcessor& processor, const std::array<float, 8>& values)
{
    auto& parameters = processor.getParameters();

    // An id the processor doesn't know is skipped silently.
    for (std::size_t i = 0; i < values.size(); ++i)
        if (auto* p = parameters.getParameter (kExposedMacroIds[i]))
            p->setValueNotifyingHost (values[i]);

    // A program or state change snaps the ramps; a state round trip is the
    // public way to get the same effect for arbitrary values.
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
}

//==============================================================================
std::uint32_t NoiseSource::nextInt() noexcept
{
    // xorshift32: tiny, fast and the same on every platform.
    state ^= state << 13;
    // A zero state would stay zero through every shift, which is why the constructor turns seed 0
    // into 1; those two seeds give the same sequence.
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

float NoiseSource::next (float level) noexcept
{
    // Dropping 8 bits leaves 0 to 16777215, which a float holds exactly. At level 1 the result
    // runs from -1 to just under 1.
    return level * ((float) (nextInt() >> 8) * (2.0f / 16777216.0f) - 1.0f);
}

void NoiseSource::fill (juce::AudioBuffer<float>& buffer, int numSamples, float level) noexcept
{
    // One channel is filled before the next, so the same seed gives a different signal when the
    // block size changes.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        float* data = buffer.getWritePointer (ch);
        for (int i = 0; i < numSamples; ++i)
            data[i] = next (level);
    }
}

//==============================================================================
void RunFigures::add (const juce::AudioBuffer<float>& output, int numSamples, double blockSeconds) noexcept
{
    ++blocks;
    // Counts frames, while nonFiniteSamples counts across all channels and can therefore exceed
    // it.
    samples += numSamples;
    worstBlockSeconds = std::max (worstBlockSeconds, blockSeconds);
    totalBlockSeconds += blockSeconds;

    for (int ch = 0; ch < output.getNumChannels(); ++ch)
    {
        const float* data = output.getReadPointer (ch);
        for (int i = 0; i < numSamples; ++i)
        {
            // An infinity would stick as the peak and std::max would quietly pass over a NaN, so
            // both are counted apart.
            if (! std::isfinite (data[i]))
                ++nonFiniteSamples;
            else
                peak = std::max (peak, std::abs (data[i]));
        }
    }
}

RunFigures renderNoise (ZRZunkRackAudioProcessor& processor, double sampleRate, int blockSize,
                        double seconds, float level, std::uint32_t seed)
{
    using Clock = std::chrono::steady_clock;

    RunFigures figures;
    NoiseSource noise (seed);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const auto total = (long) std::llround (seconds * sampleRate);
    // The processor's count may already be above zero, so this run's share is taken as a
    // difference.
    const int silencedBefore = processor.getNonFiniteBlockCount();

    for (long done = 0; done < total; done += blockSize)
    {
        // The last block may be short: 48000 samples in blocks of 512 end with one of 384.
        // blockSize must be positive or the loop never advances.
        const int n = (int) std::min<long> (blockSize, total - done);
        block.setSize (2, n, false, false, true);
        noise.fill (block, n, level);

        // Just processBlock lies between the two clock readings; resizing, noise and the figures
        // stay outside the timing.
        const auto start = Clock::now();
        processor.processBlock (block, midi);
        figures.add (block, n, std::chrono::duration<double> (Clock::now() - start).count());
    }

    figures.silencedBlocks = processor.getNonFiniteBlockCount() - silencedBefore;
    return figures;
}

std::vector<SweepEntry> sweepSampleRates (double seconds, int blockSize)
{
    std::vector<SweepEntry> entries;
    const auto corners = macroCorners();
    std::uint32_t seed = 1;

    for (const double rate : kSampleRates)
    {
        for (const auto& corner : corners)
        {
            ZRZunkRackAudioProcessor processor;
            setMacros (processor, corner.values);
            processor.prepareToPlay (rate, blockSize);
            // Seeds rise by one per run, so a single run can be repeated alone: the defaults at
            // 48000 Hz, after three rates of 19 corners, use seed 58.
            entries.push_back ({ rate, corner.name, renderNoise (processor, rate, blockSize, seconds, 1.0f, seed++) });
        }
    }

    return entries;
}

//==============================================================================
namespace
{
std::array<float, 10> parameterValues (ZRZunkRackAudioProcessor& processor)
{
    // Slots without a parameter stay 0, which passes the later range check; parameters past the
    // tenth aren't watched.
    std::array<float, 10> values {};
    const auto& parameters = processor.getParameters().processor.getParameters();

    for (int i = 0; i < juce::jmin (10, parameters.size()); ++i)
        values[(std::size_t) i] = parameters[i]->getValue();

    return values;
}

// A NaN that keeps its bits counts as unchanged, while 0 and -0 count as different.
bool sameValues (const std::array<float, 10>& a, const std::array<float, 10>& b)
{
    // Compared bit for bit: a NaN that appears is a change too.
    return std::memcmp (a.data(), b.data(), sizeof (float) * a.size()) == 0;
}
} // namespace

StateFuzzFigures fuzzStateBlobs (long count, std::uint32_t seed)
{
    StateFuzzFigures figures;
    NoiseSource rng (seed);

    ZRZunkRackAudioProcessor processor;
    processor.prepareToPlay (48000.0, 32);
    juce::AudioBuffer<float> block (2, 32);
    juce::MidiBuffer midi;

    // Seeds: a fresh blob, one with unusual values, and text fragments a
    // mutation can splice in.
    juce::MemoryBlock fresh;
    processor.getStateInformation (fresh);
    const juce::StringArray fragments { "<PARAMS>", "</PARAMS>", "<PARAM id=\"zunk\" value=\"", "nan", "inf", "-1e39",
                                        "1e39", "\"/>", "<params/>", "<?xml", "&#0;", "\xff\xfe", "value=\"0.5\"" };

    for (long round = 0; round < count; ++round)
    {
        juce::MemoryBlock blob;
        const auto kind = rng.nextInt() % 4;

        if (kind == 0)
        {
            // Random bytes, half of them behind a valid magic number.
            blob.setSize (rng.nextInt() % 96);
            for (size_t i = 0; i < blob.getSize(); ++i)
                static_cast<char*> (blob.getData())[i] = (char) rng.nextInt();
            if ((rng.nextInt() & 1) != 0 && blob.getSize() >= 4)
                blob.copyFrom ("VC2!", 0, 4);
        }
        else if (kind == 1)
        {
            // Byte flips of a valid blob, sometimes cut short.
            blob = fresh;
            // One to six writes; a position can repeat or receive the byte it already had.
            for (int flips = 1 + (int) (rng.nextInt() % 6); flips > 0; --flips)
                static_cast<char*> (blob.getData())[rng.nextInt() % blob.getSize()] = (char) rng.nextInt();
            if (rng.nextInt() % 4 == 0)
                blob.setSize (rng.nextInt() % (blob.getSize() + 1));
        }
        else if (kind == 2)
        {
            // A length field that lies.
            blob = fresh;
            // One time in three any 32-bit value, otherwise below twice the blob size, so the
            // claim can fall short of the real text or run past it.
            const auto length = (juce::uint32) (rng.nextInt() % 3 == 0 ? rng.nextInt() : rng.nextInt() % (blob.getSize() * 2));
            const auto littleEndian = juce::ByteOrder::swapIfBigEndian (length);
            blob.copyFrom (&littleEndian, 4, 4);
        }
        else
        {
            // Text surgery on the XML: spliced fragments and odd values.
            const auto header = (int) fresh.getSize() - 9;
            // Eight bytes of magic number and length precede the text and a zero byte ends it, so
            // a 109-byte blob holds 100 bytes of text.
            juce::String text (juce::CharPointer_UTF8 (static_cast<const char*> (fresh.getData()) + 8), (size_t) header);
            for (int edits = 1 + (int) (rng.nextInt() % 3); edits > 0; --edits)
            {
                const int at = (int) (rng.nextInt() % (juce::uint32) (text.length() + 1));
                const int cut = (int) (rng.nextInt() % 8);
                // With "abcdef", at 2, cut 3 and the fragment "nan", this gives "abnanf". A cut
                // past the end just drops the tail.
                text = text.substring (0, at) + fragments[(int) (rng.nextInt() % (juce::uint32) fragments.size())]
                     + text.substring (at + cut);
            }
            // Text that still parses gets a valid header again, so it reaches the parameter
            // loading; the rest goes in raw, with no header.
            if (auto xml = juce::parseXML (text))
                juce::AudioProcessor::copyXmlToBinary (*xml, blob);
            else
                blob.replaceAll (text.toRawUTF8(), text.getNumBytesAsUTF8());
        }

        // Taken afresh each round, because an accepted blob moves the baseline.
        const auto before = parameterValues (processor);
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        const auto after = parameterValues (processor);

        ++figures.blobs;

        // A blob that changes nothing adds to neither count, so the two needn't sum to blobs.
        if (! sameValues (before, after))
        {
            const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
            if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("PARAMS"))
                ++figures.rejectedButChanged;
            else
                ++figures.accepted;
        }

        // Written as a negation so that NaN, which fails both comparisons, is caught. It counts
        // values, not blobs, and a bad value that persists counts again every round.
        for (float v : after)
            if (! (v >= 0.0f && v <= 1.0f))
                ++figures.acceptedWithBadValues;

        // Every so often the audio side picks the state up, as a host's next
        // block would.
        if (round % 16 == 0)
        {
            // The buffer still holds the previous output, so it is cleared to feed silence.
            block.clear();
            processor.processBlock (block, midi);
        }
    }

    return figures;
}
} // namespace zr::soak
