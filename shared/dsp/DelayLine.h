#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace shared::dsp
{
// One channel's circular delay line of fixed length. Each step reads the
// sample written `delay` steps earlier before it writes the new one, so a
// delay of the full length works (read and write then share a slot) and a
// block carries on where the previous one stopped.
//
// Only setLength allocates; call it while preparing, never on the audio thread.
// process and write need a line of nonzero length.
class DelayLine
{
public:
    // numSamples zeros (none for 0 or less), starting at the first slot.
    void setLength (int numSamples)
    {
        samples.assign ((std::size_t) (numSamples > 0 ? numSamples : 0), 0.0f);
        position = 0;
    }

    // The number of samples the line holds.
    std::size_t size() const noexcept { return samples.size(); }

    // Silence in every slot and back to the first one; the length stays.
    void clear() noexcept
    {
        std::fill (samples.begin(), samples.end(), 0.0f);
        position = 0;
    }

    // Runs n samples of `in` through the line: for each i, `use (i, delayed)`
    // receives the sample written `delay` steps before in[i] (0 < delay <=
    // size()), and is called after in[i] went in, so `use` may overwrite in[i].
    template <typename Use>
    void process (const float* in, int n, int delay, Use&& use) noexcept
    {
        float* const line = samples.data();
        const int length = (int) samples.size();
        int p = position;

        for (int i = 0; i < n; ++i)
        {
            int r = p - delay;
            if (r < 0)
                r += length;

            const float delayed = line[r];
            line[p] = in[i];
            if (++p == length)
                p = 0;

            use (i, delayed);
        }

        position = p;
    }

    // Writes n samples of `in` without reading anything back.
    void write (const float* in, int n) noexcept
    {
        float* const line = samples.data();
        const int length = (int) samples.size();

        if (n > length)
        {
            int p = position;

            for (int i = 0; i < n; ++i)
            {
                line[p] = in[i];
                if (++p == length)
                    p = 0;
            }

            position = p;
            return;
        }

        if (n > 0)
            position = copyIn (line, length, position, in, n);
    }

    // process with `use` storing into out[i]. While the run is no longer than
    // the line's length less the delay, no sample it writes is one it still
    // has to read, so the run goes in first and the delayed samples come out
    // after, each a copy of at most two stretches of the ring.
    void processInto (const float* in, float* out, int n, int delay) noexcept
    {
        const int length = (int) samples.size();

        if (n <= 0)
            return;

        if (delay <= 0 || delay > length || n > length - delay)
        {
            process (in, n, delay, [out] (int i, float delayed) { out[i] = delayed; });
            return;
        }

        float* const line = samples.data();
        const int start = position;
        position = copyIn (line, length, start, in, n);

        int r = start - delay;
        if (r < 0)
            r += length;

        const int first = std::min (n, length - r);
        std::memcpy (out, line + r, (std::size_t) first * sizeof (float));
        if (first < n)
            std::memcpy (out + first, line, (std::size_t) (n - first) * sizeof (float));
    }

    // Moves on n slots without writing; what they hold stays.
    void skip (int n) noexcept
    {
        if (! samples.empty() && n > 0)
            position = (int) (((long long) position + n) % (long long) samples.size());
    }

private:
    // Writes n (at most length) samples from slot p on, wrapping once;
    // returns the slot after the last.
    static int copyIn (float* line, int length, int p, const float* in, int n) noexcept
    {
        const int first = std::min (n, length - p);
        std::memcpy (line + p, in, (std::size_t) first * sizeof (float));
        if (first < n)
            std::memcpy (line, in + first, (std::size_t) (n - first) * sizeof (float));

        const int end = p + n;
        return end >= length ? end - length : end;
    }

    std::vector<float> samples;
    int position = 0;
};
} // namespace shared::dsp
