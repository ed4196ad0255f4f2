// Access to the fields of the x87 format through its memory layout.
#include "arithmetic/extended.h"

#include <cstring>

namespace procrustes {

ExtendedBits BitsOf(Extended x) {
  unsigned char bytes[sizeof(Extended)];
  std::memcpy(bytes, &x, sizeof bytes);
  ExtendedBits bits;
  std::memcpy(&bits.significand, bytes, 8);
  std::memcpy(&bits.signAndExponent, bytes + 8, 2);
  return bits;
}

Extended FromBits(std::uint64_t significand, std::uint16_t signAndExponent) {
  unsigned char bytes[sizeof(Extended)] = {};
  std::memcpy(bytes, &significand, 8);
  std::memcpy(bytes + 8, &signAndExponent, 2);
  Extended x;
  std::memcpy(&x, bytes, sizeof x);
  return x;
}

}  // namespace procrustes
