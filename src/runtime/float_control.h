// The x87 control setting in force for all arithmetic, and the masked setting of conversions.
#pragma once

#include <cstdint>

namespace procrustes {

// 64-bit precision, round to nearest; invalid, zero-divide and overflow trap,
// underflow, precision and denormal operand masked. Only the x87 is set: SSE
// stays masked, so no double arithmetic of a library can trap.
constexpr std::uint16_t FloatControl = 0x0372;
// 64-bit precision, round to nearest, every exception masked.
constexpr std::uint16_t FloatControlMasked = 0x037F;

constexpr std::uint16_t FlagInvalid = 0x01;
constexpr std::uint16_t FlagZeroDivide = 0x04;
constexpr std::uint16_t FlagOverflow = 0x08;

inline std::uint16_t GetFloatControl() {
  std::uint16_t word;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}

// Clears the exception flags first: a flag of an exception unmasked by the new
// word would otherwise trap at the next x87 instruction.
inline void SetFloatControl(std::uint16_t word) {
  asm volatile("fnclex\n\tfldcw %0" : : "m"(word));
}

inline std::uint16_t GetFloatFlags() {
  std::uint16_t status;
  asm volatile("fnstsw %0" : "=m"(status));
  return static_cast<std::uint16_t>(status & 0x3F);
}

inline void ClearFloatFlags() { asm volatile("fnclex"); }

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

}  // namespace procrustes

namespace procrustes {

// The whole floating-point state of a caller: the x87 environment (control
// word, flags, tags) and the SSE control and status word.
struct FloatEnvironment {
  std::uint8_t x87[28];
  std::uint32_t mxcsr;
};

// fnstenv also masks every x87 exception; the caller's word comes back with fldenv.
inline void SaveFloatEnvironment(FloatEnvironment& e) {
  asm volatile("fnstenv %0\n\tstmxcsr %1" : "=m"(e.x87), "=m"(e.mxcsr));
}

inline void RestoreFloatEnvironment(const FloatEnvironment& e) {
  asm volatile("fldenv %0\n\tldmxcsr %1" : : "m"(e.x87), "m"(e.mxcsr));
}

// Every SSE exception masked, round to nearest, denormals kept: no library
// double code of a call can trap or flush.
constexpr std::uint32_t SseControlMasked = 0x1F80;
inline void SetSseControl(std::uint32_t word) { asm volatile("ldmxcsr %0" : : "m"(word)); }

}  // namespace procrustes
