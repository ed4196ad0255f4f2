// The number text of the results file, for a front end that shows the same figures.
#pragma once

#include <cstdint>
#include <string>

#include "arithmetic/extended.h"

namespace procrustes {

// Forwarded as the engine defines it. decimals >= 0: fixed form with that many
// decimals; < 0: exponent form with -decimals digits.
std::string RealToText(Extended value, std::int16_t decimals);

}  // namespace procrustes
