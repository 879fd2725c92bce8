// Mapping steps: the two equalisers, the overdrive and the saturator.
// Filled in as the stages arrive.

#include "dsp/ZRZunkRackGraph.h"

namespace zr::dsp
{
void ZRZunkRackGraph::mapEqualisers (const Macros&, const Derived&) {}
void ZRZunkRackGraph::mapOverdrive (const Macros&, const Derived&) {}
void ZRZunkRackGraph::mapSaturator (const Macros&, const Derived&) {}
} // namespace zr::dsp
