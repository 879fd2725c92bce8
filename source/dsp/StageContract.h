#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <type_traits>
#include <utility>

namespace zr::dsp
{
// What every stage of the rack offers the graph, so that one chain can
// prepare, set, run and clear them all the same way:
//   prepare (const juce::dsp::ProcessSpec&)   sizes everything for the host's
//                                             rate, block and channel count
//   apply (const Settings&)                   takes one mapping pass's values
//                                             and derives the stage's design
//   process (juce::AudioBuffer<float>&)       runs one block in place
//   reset ()                                  clears what carries audio from
//                                             one block to the next
//   latencySamples ()                         the delay the stage adds, for
//                                             the dry path's alignment
//   settings ()                               the values of the last apply
//                                             as the stage took them: a NaN
//                                             or infinity replaced by the
//                                             field's default, an absurd
//                                             value held to the field's
//                                             range (read access, for tests
//                                             and the trace)
// Checked at compile time where the graph visits each stage (static_assert
// with isRackStage, against the settings the mapping hands that step), so a
// stage that drifts from it stops the build instead of the graph growing a
// special case.
namespace contract
{
template <typename Stage, typename Settings, typename = void>
struct Check : std::false_type
{
};

template <typename Stage, typename Settings>
struct Check<Stage, Settings,
             std::void_t<decltype (std::declval<Stage&>().prepare (std::declval<const juce::dsp::ProcessSpec&>())),
                         decltype (std::declval<Stage&>().apply (std::declval<const Settings&>())),
                         decltype (std::declval<Stage&>().process (std::declval<juce::AudioBuffer<float>&>())),
                         decltype (std::declval<Stage&>().reset()),
                         decltype (std::declval<const Stage&>().latencySamples()),
                         decltype (std::declval<const Stage&>().settings())>>
    : std::bool_constant<std::is_convertible_v<decltype (std::declval<const Stage&>().latencySamples()), int>
                         && std::is_same_v<std::decay_t<decltype (std::declval<const Stage&>().settings())>, Settings>>
{
};
} // namespace contract

template <typename Stage, typename Settings>
inline constexpr bool isRackStage = contract::Check<Stage, Settings>::value;
} // namespace zr::dsp
