// Mapping steps: the multiband stages and the zunk chain colour.
// Filled in as the stages arrive.

#include "dsp/ZRZunkRackGraph.h"

namespace zr::dsp
{
void ZRZunkRackGraph::mapDynamicsAndZunkChain (const Macros&, const Derived&) {}
void ZRZunkRackGraph::mapMultibandModels (const Macros&, const Derived&) {}
} // namespace zr::dsp
