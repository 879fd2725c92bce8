// Mapping steps: the multiband stages and the zunk chain colour.

#include "dsp/ZRZunkRackGraph.h"

#include <algorithm>

namespace zr::dsp
{
void ZRZunkRackGraph::mapDynamicsAndZunkChain (const Macros&, const Derived& d)
{
    for (auto* stage : { &dynamics0, &dynamics1, &dynamics2, &dynamics3, &dynamics4 })
        stage->zunkAmount = d.zunkAmount;

    zunkChainAmount = d.zunkChain;
    zunkChainHalfAmount = std::max (0.0f, 0.5f * d.zunkChain);
}

void ZRZunkRackGraph::mapMultibandModels (const Macros&, const Derived&)
{
    // The six trailing arguments carry nothing; each stage follows its zunkAmount.
    using Kind = MultibandDynamicsStage::Kind;
    dynamics0.setMacroInfluence (Kind::Ott, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    dynamics1.setMacroInfluence (Kind::OttPass2, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    dynamics2.setMacroInfluence (Kind::Mbc, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    dynamics3.setMacroInfluence (Kind::Mbc, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    dynamics4.setMacroInfluence (Kind::Mbc, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
}
} // namespace zr::dsp
