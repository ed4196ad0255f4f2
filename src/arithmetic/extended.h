// The 80-bit x87 real in which every element and every operation is held.
#pragma once

#include <cstdint>
#include <limits>

namespace procrustes {

using Extended = long double;
static_assert(std::numeric_limits<Extended>::digits == 64,
              "Extended must be the x87 80-bit format (64-bit significand)");

// Sign, biased exponent and significand of an Extended, as the hardware holds them.
struct ExtendedBits {
  std::uint64_t significand;  // bit 63 is the explicit integer bit
  std::uint16_t signAndExponent;
};

ExtendedBits BitsOf(Extended x);
Extended FromBits(std::uint64_t significand, std::uint16_t signAndExponent);

}  // namespace procrustes
