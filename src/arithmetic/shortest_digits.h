// The digits of the shortest decimal that reads back to an Extended, in exact integer arithmetic.
#pragma once

#include "arithmetic/extended.h"

namespace procrustes {

// 21 significant digits tell every Extended apart (64 bits need 20.3).
constexpr int MostShortestDigits = 21;

struct DecimalDigits {
  bool negative = false;
  int count = 0;         // 1 .. 21, no trailing zero but for the one digit of a zero
  int exponent = 0;      // of the first digit: x = d1.d2d3... x 10^exponent
  char digits[MostShortestDigits];
};

// For the fewest digits d (1 .. 21) whose correctly rounded decimal of x (to nearest, ties to
// even) a correctly rounding reader of Extended (round to nearest, ties to even) reads back
// to x, that decimal. Touches no floating-point state. False, with nothing written, for an
// infinity, a NaN and the encodings no arithmetic gives (an integer bit that disagrees with
// the exponent), which no reader can give back; and, when !wide, for a value outside about
// 2^-53 to 2^114, whose digits take storage from the heap (a worker leaves it to its caller).
bool ShortestDigits(Extended x, DecimalDigits* out, bool wide = true);

}  // namespace procrustes
