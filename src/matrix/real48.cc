// The six-byte form of Real48 and the report of a narrowing that overflows.
#include "matrix/real48.h"

#include "system/run_error.h"
#include "system/termination.h"

namespace procrustes {

std::array<std::uint8_t, 6> BytesOf(Real48 r) {
  std::array<std::uint8_t, 6> bytes = {};
  std::uint64_t bits;
  std::memcpy(&bits, &r.value, sizeof bits);
  if ((bits & ~(std::uint64_t{1} << 63)) == 0) return bytes;
  std::uint64_t exponent = ((bits >> 52) & 0x7FF) - real48_detail::DoubleShift;
  std::uint64_t fraction = (bits >> 13) & real48_detail::FractionMask;
  bytes[0] = static_cast<std::uint8_t>(exponent);
  for (int i = 1; i <= 5; ++i) bytes[i] = static_cast<std::uint8_t>(fraction >> (8 * (i - 1)));
  bytes[5] = static_cast<std::uint8_t>((bytes[5] & 0x7F) | (bits >> 63 << 7));
  return bytes;
}

Real48 Real48FromBytes(const std::array<std::uint8_t, 6>& bytes) {
  Real48 r;
  if (bytes[0] == 0) return r;
  std::uint64_t fraction = 0;
  for (int i = 5; i >= 1; --i) fraction = fraction << 8 | bytes[i];
  std::uint64_t bits = (fraction >> 39 << 63) | ((bytes[0] + real48_detail::DoubleShift) << 52) |
                       ((fraction & real48_detail::FractionMask) << 13);
  std::memcpy(&r.value, &bits, sizeof bits);
  return r;
}

namespace real48_detail {

// Bits 63..24 of the significand plus bit 23 round to nearest, ties away from
// zero on the magnitude; a carry out of 40 bits moves into the exponent.
Real48 NarrowFromFields(const Extended& x) {
  const ExtendedBits fields = BitsOf(x);
  Real48 r;
  int e = (fields.signAndExponent & 0x7FFF) - BiasShift;
  // Below 2^-128, zeros and denormals included: one zero, with no sign.
  if (e <= 0) return r;
  std::uint64_t rounded = (fields.significand >> 24) + ((fields.significand >> 23) & 1);
  e += static_cast<int>(rounded >> 40);
  if (e >= 256) {
    // Overflow is 205; a quiet worker records it and carries on with zero.
    NumericFailure(FloatingPointOverflow);
    return r;
  }
  std::uint64_t bits = (std::uint64_t{fields.signAndExponent} >> 15 << 63) |
                       ((static_cast<std::uint64_t>(e) + DoubleShift) << 52) |
                       ((rounded & FractionMask) << 13);
  std::memcpy(&r.value, &bits, sizeof bits);
  return r;
}

}  // namespace real48_detail

}  // namespace procrustes
