#pragma once

#include "zunkhost/HostSession.h"

namespace zunkhost
{
/** What a benchmark run measured. Times are wall-clock microseconds of the
    plug-in's processBlock alone, as a DAW's audio thread would spend them.
*/
struct BenchmarkResult
{
    int blockSize = 0;
    int blocks = 0;             // blocks timed (after the warm-up)
    double secondsOfAudio = 0.0;
    double medianMicroseconds = 0.0;
    double meanMicroseconds = 0.0;
    double worstMicroseconds = 0.0;

    /** Seconds of audio per second of processing, from the median block. */
    double realTimeFactor() const noexcept;
};

/** Plays `seconds` of white noise (peak 0.25, the same every run) through the
    prepared plug-in in blocks of its prepared size and times every block.
    The first few blocks warm up caches and are not counted.
*/
BenchmarkResult runBenchmark (HostSession& session, double seconds);
} // namespace zunkhost
