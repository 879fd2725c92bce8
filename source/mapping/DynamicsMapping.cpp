// Mapping steps: the multiband stages and the zunk chain colour.

#include "mapping/MacroMapping.h"

#include <algorithm>

namespace zr::mapping
{
settings::ZunkChainSettings mapZunkChain (const DerivedMacros& d) noexcept
{
    settings::ZunkChainSettings s;
    s.amount = d.zunkChain;
    s.halfAmount = std::max (0.0f, 0.5f * d.zunkChain);
    return s;
}

settings::DynamicsSettings mapDynamics (const DerivedMacros& d) noexcept
{
    // Each stage follows its zunk amount; its kind is its place in the chain.
    settings::DynamicsSettings s;
    s.zunkAmount = d.zunkAmount;
    return s;
}
} // namespace zr::mapping
