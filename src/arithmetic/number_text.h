// Text forms of numbers: integer and real tokens, and the fixed and exponent forms of a real.
#pragma once

#include <cstdint>
#include <string>

#include "arithmetic/extended.h"

namespace procrustes {

// Each conversion runs with every floating-point exception masked and gives the
// caller back its own setting with no exception pending.
bool TextToInteger(const char* text, int count, std::int32_t* value);
bool TextToReal(const char* text, int count, Extended* value);
// The form TextToInteger reads (a sign, then decimal digits or $ and hexadecimal
// digits), whatever the size of the number: beyond 32 bits it is a number too large.
bool HasIntegerForm(const char* text, int count);
// decimals >= 0: fixed form with that many decimals; < 0: exponent form with -decimals digits.
std::string RealToText(Extended value, std::int16_t decimals);

// Entry b is the Extended nearest to 10^(8 * 2^b).
constexpr int PowerTableSize = 10;
extern const Extended PowerTable[PowerTableSize];

}  // namespace procrustes
