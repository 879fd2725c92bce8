#pragma once

#include "debug/TraceFormat.h"

#include <cstddef>

namespace zr::debug
{
// Where the graph sends its trace lines. The plug-in's sink is the parity
// trace (ParityTrace::sink()); a test can hand the graph a sink of its own
// and read the lines without the file writer. The graph calls it on the audio
// thread, so an implementation the plug-in uses must neither block nor
// allocate.
class TraceSink
{
public:
    virtual ~TraceSink() = default;

    // Whether a "macros_in" line is due for these macro positions.
    virtual bool macrosChanged (const float* macros, std::size_t count) noexcept = 0;

    // One line: its hypothesis id, where it comes from, its message and its
    // data (a JSON object).
    virtual void writeLine (const char* hypothesisId, const char* location, const char* message,
                            const TraceText& data) noexcept = 0;
};
} // namespace zr::debug
