// The program's only random source: a 32-bit linear congruential generator that starts at 0.
#pragma once

#include <cstdint>

#include "arithmetic/extended.h"

namespace procrustes {

constexpr std::uint32_t RandomMultiplier = 134775813;  // 08088405 hex
constexpr std::uint32_t RandomIncrement = 1;

// The whole state of the source. It is 0 when the program starts and nothing
// reseeds it, so every run draws the same sequence. One per thread, so that
// analyses run side by side by a library's callers each draw their own.
extern thread_local std::uint32_t RandomState;

// One step of the generator; unsigned wrap-around is the reduction modulo 2^32.
inline std::uint32_t NextRandomState(std::uint32_t state) {
  return state * RandomMultiplier + RandomIncrement;
}

// The fraction a state stands for, in [0, 1): the state read as signed, plus
// 2^31, over 2^32. Exact, since it has at most 32 significant bits.
Extended RandomFractionOf(std::uint32_t state);

// Advances RandomState one step and returns the fraction of the new state.
// The definition of a draw; the shuffles run on states and ExchangeIndex.
Extended NextRandomFraction();

// The state `steps` draws after `state`, in O(log steps), so that a worker can
// start at any permutation without drawing those before it.
std::uint32_t RandomStateAfter(std::uint32_t state, std::uint64_t steps);

}  // namespace procrustes
