// Real48, the 6-byte real of scalars and accumulators: narrowing, widening and its byte form.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "arithmetic/extended.h"
#include "arithmetic/x87.h"

namespace procrustes {

// Holds its value as a double, in which every Real48 is exact. It has no
// arithmetic of its own: reading widens to Extended, so every operation is an
// Extended one, and every construction or assignment from Extended narrows,
// like a C float under x87 evaluation. A copy from another Real48 is plain.
struct Real48 {
  double value = 0.0;

  Real48() = default;
  Real48(const Extended& x);                   // narrows: implicit on purpose
  operator Extended() const { return value; }  // widens, exactly
};

// The two doors in and out of Real48.
Real48 ExtendedToReal48(const Extended& x);
inline Extended Real48ToExtended(Real48 r) { return r.value; }

// The six-byte memory form: exponent byte first, sign in bit 7 of byte 5.
std::array<std::uint8_t, 6> BytesOf(Real48 r);
// An exponent byte of 0 gives zero whatever the other bytes hold.
Real48 Real48FromBytes(const std::array<std::uint8_t, 6>& bytes);

namespace real48_detail {

// The narrowing worked out from the sign, exponent and significand fields of
// the ten bytes; out of line, for the rare values the double path leaves open.
Real48 NarrowFromFields(const Extended& x);

constexpr int BiasShift = 16254;            // Extended bias 16383 less Real48 bias 129
constexpr std::uint64_t DoubleShift = 894;  // double bias 1023 less Real48 bias 129
constexpr std::uint64_t FractionMask = (std::uint64_t{1} << 39) - 1;
constexpr std::uint64_t SmallestBits = std::uint64_t{1023 - 128} << 52;  // 2^-128 as a double
constexpr std::uint64_t OverflowBits = std::uint64_t{1023 + 127} << 52;  // 2^127 as a double
constexpr std::uint64_t DroppedBits = (std::uint64_t{1} << 13) - 1;      // double bits under 40
constexpr std::uint64_t HalfUnit = std::uint64_t{1} << 12;

}  // namespace real48_detail

// Hot in svdcmp: benchmark any change here.
// The x87 store to a double (nearest, ties to even, 53 bits) is forwarded to
// the 8-byte load; the ten-byte store the fields need is not, and stalls.
// Adding half a unit at bit 12 and clearing bits 12..0 then rounds to 40 bits,
// ties away from zero, the carry running into the exponent: the rounding of the
// significand at its bit 23, unless the 53-bit rounding made a tie (bits 12..0
// exactly 0x1000). There, at 2^-128 (reached by rounding up from below) and
// from 2^127 up, the fields decide.
// The fwait takes a trapping overflow of a value beyond the double range here,
// as error 205 of the current procedure, as the narrowing reports it; masked,
// the store gives infinity and the fields report it. Both control words round
// to nearest. Unnormals, which no arithmetic makes, raise invalid in the store.
inline Real48 ExtendedToReal48(const Extended& x) {
  using namespace real48_detail;
  double rounded53;
  RoundToDoubleAndWait(x, rounded53);
  std::uint64_t bits;
  std::memcpy(&bits, &rounded53, sizeof bits);
  Real48 r;
  // One unsigned comparison of the magnitude (the bits shifted past the sign)
  // takes all that lies strictly between 2^-128 and the overflow of the sum.
  if (bits << 1 > SmallestBits << 1 && bits << 1 < (OverflowBits - HalfUnit) << 1 &&
      (bits & DroppedBits) != HalfUnit) {
    bits = (bits + HalfUnit) & ~DroppedBits;
    std::memcpy(&r.value, &bits, sizeof bits);
    return r;
  }
  // Below 2^-128, zeros and denormals included: one zero, with no sign.
  if (bits << 1 < SmallestBits << 1) return r;
  // A copy made here keeps x in its register on the common path.
  Extended stored = x;
  return NarrowFromFields(stored);
}

inline Real48::Real48(const Extended& x) : Real48(ExtendedToReal48(x)) {}

}  // namespace procrustes
