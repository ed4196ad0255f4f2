// Real48, the 6-byte real of scalars and accumulators: narrowing, widening and its byte form.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "runtime/extended.h"

namespace procrustes {

// Holds its value as a double, in which every Real48 is exact. It has no
// arithmetic of its own: reading widens to Extended, so every operation is an
// Extended one, and every construction or assignment from Extended narrows,
// like a C float under x87 evaluation. A copy from another Real48 is plain.
struct Real48 {
  double value = 0.0;

  Real48() = default;
  Real48(Extended x);                          // narrows: implicit on purpose
  operator Extended() const { return value; }  // widens, exactly
};

// The two doors in and out of Real48.
Real48 ExtendedToReal48(Extended x);
inline Extended Real48ToExtended(Real48 r) { return r.value; }

// The six bytes as a DOS program would hold them: exponent byte first, sign in bit 7 of byte 5.
std::array<std::uint8_t, 6> BytesOf(Real48 r);
// An exponent byte of 0 gives zero whatever the other bytes hold.
Real48 Real48FromBytes(const std::array<std::uint8_t, 6>& bytes);

namespace real48_detail {

// Out of line: the overflow report is rare and must not bloat the inlined path.
double NarrowingOverflow();

constexpr int BiasShift = 16254;           // Extended bias 16383 less Real48 bias 129
constexpr std::uint64_t DoubleShift = 894;  // double bias 1023 less Real48 bias 129
constexpr std::uint64_t FractionMask = (std::uint64_t{1} << 39) - 1;

}  // namespace real48_detail

// Hot in svdcmp: a few integer operations on the fields, no byte packing.
// Bits 63..24 of the significand plus bit 23 round to nearest, ties away from
// zero on the magnitude; a carry out of 40 bits moves into the exponent.
inline Real48 ExtendedToReal48(Extended x) {
  using namespace real48_detail;
  std::uint64_t significand;
  std::uint16_t signAndExponent;
  unsigned char bytes[sizeof(Extended)];
  std::memcpy(bytes, &x, sizeof bytes);
  std::memcpy(&significand, bytes, 8);
  std::memcpy(&signAndExponent, bytes + 8, 2);

  Real48 r;
  int e = (signAndExponent & 0x7FFF) - BiasShift;
  // Below 2^-128, zeros and denormals included: one zero, with no sign.
  if (e <= 0) return r;
  std::uint64_t rounded = (significand >> 24) + ((significand >> 23) & 1);
  e += static_cast<int>(rounded >> 40);
  if (e >= 256) {
    r.value = NarrowingOverflow();
    return r;
  }
  std::uint64_t bits = (std::uint64_t{signAndExponent} >> 15 << 63) |
                       ((static_cast<std::uint64_t>(e) + DoubleShift) << 52) |
                       ((rounded & FractionMask) << 13);
  std::memcpy(&r.value, &bits, sizeof bits);
  return r;
}

inline Real48::Real48(Extended x) : Real48(ExtendedToReal48(x)) {}

}  // namespace procrustes
