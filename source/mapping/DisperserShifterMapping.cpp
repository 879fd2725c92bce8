// Mapping steps: the disperser and the frequency shifter.
// Filled in as the stages arrive.

#include "dsp/ZRZunkRackGraph.h"

namespace zr::dsp
{
void ZRZunkRackGraph::mapDisperser (const Macros&, const Derived&) {}
void ZRZunkRackGraph::mapShifter (const Macros&, const Derived&) {}
} // namespace zr::dsp
