// The fixed-form texts of many numbers, formed on whatever cores are free.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "arithmetic/extended.h"

namespace procrustes {

// RealToText of every value, formed in pieces by any thread that helps and
// taken in order by one. A conversion reads nothing but its value and cannot
// fail, so forming the texts ahead of the writing, in any order, gives the
// bytes of converting each as it is written. A text too long to be kept in
// place needs storage: ahead of the writing a piece whose storage cannot be
// had is left to the writer, which forms it at its turn as one core would.
struct NumberTexts {
  std::vector<Extended> values;
  std::vector<std::string> texts;
  std::int16_t decimals = 0;
  std::size_t pieces = 0;
  std::atomic<std::size_t> nextPiece{0};
  std::unique_ptr<std::atomic<std::uint8_t>[]> state;  // PieceState of each piece
};

void StartNumberTexts(NumberTexts& t, std::vector<Extended> values, std::int16_t decimals);
// Claims and converts pieces until none is left; any thread may call it.
void HelpWithNumberTexts(NumberTexts& t);
// The text of values[i], converting pieces meanwhile if it is not formed yet;
// the writer's call.
const std::string& NumberText(NumberTexts& t, std::size_t i);

}  // namespace procrustes
