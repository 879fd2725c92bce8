// Mapping steps: Width, reverb, utility, the buzz path and the limiter.
// Filled in as the stages arrive.

#include "dsp/ZRZunkRackGraph.h"

namespace zr::dsp
{
void ZRZunkRackGraph::mapWidth (const Macros&, const Derived&) {}
void ZRZunkRackGraph::mapReverb (const Macros&, const Derived&) {}
void ZRZunkRackGraph::mapUtility (const Macros&, const Derived&) {}
void ZRZunkRackGraph::mapBuzzPath (const Macros&, const Derived&) {}
void ZRZunkRackGraph::mapLimiter (const Macros&, const Derived&) {}
} // namespace zr::dsp
