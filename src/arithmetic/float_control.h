// The x87 control setting in force for all arithmetic, and the masked settings of conversions
// and of a call's SSE; the instructions that read and load them are in arithmetic/x87.h.
#pragma once

#include <cstdint>

#include "arithmetic/x87.h"

namespace procrustes {

// 64-bit precision, round to nearest; invalid, zero-divide and overflow trap,
// underflow, precision and denormal operand masked. Only the x87 is set: SSE
// stays masked, so no double arithmetic of a library can trap.
constexpr std::uint16_t FloatControl = 0x0372;
// 64-bit precision, round to nearest, every exception masked.
constexpr std::uint16_t FloatControlMasked = 0x037F;

// The flags that mean a failure. The others (precision, underflow, denormal)
// are raised all the time and masked in every control word, so a quiet step
// may leave them set; fnclex waits for every operation in flight, so it is
// kept for the failure flags, which are rare.
constexpr std::uint16_t FailureFlags = FlagInvalid | FlagZeroDivide | FlagOverflow;
inline void ClearFailureFlags() {
  if ((GetFloatFlags() & FailureFlags) != 0) ClearFloatFlags();
}

// A number conversion runs with every exception masked; the caller's setting
// comes back with no exception left pending. Loading a control word is slow
// (microcoded, it costs more than the conversion), so a caller that makes many
// conversions in a row, with no other arithmetic between them, may hold one
// scope around them all: the inner scopes then only clear the flags.
struct MaskedConversion {
  std::uint16_t saved;
  MaskedConversion() : saved(GetFloatControl()) {
    if (saved != FloatControlMasked)
      SetFloatControl(FloatControlMasked);
    else
      ClearFloatFlags();
  }
  ~MaskedConversion() {
    if (saved != FloatControlMasked)
      SetFloatControl(saved);
    else
      ClearFloatFlags();
  }
  MaskedConversion(const MaskedConversion&) = delete;
  MaskedConversion& operator=(const MaskedConversion&) = delete;
};

// Every SSE exception masked, round to nearest, denormals kept: no library
// double code of a call can trap or flush.
constexpr std::uint32_t SseControlMasked = 0x1F80;

}  // namespace procrustes
