// The x87 and MXCSR instructions the program issues itself, each in the one inline asm that says
// why.
#pragma once

#include <cstdint>

#include "arithmetic/extended.h"

namespace procrustes {

// Exception flags of the status word, at the same bits as their masks in the control word.
constexpr std::uint16_t FlagInvalid = 0x01;
constexpr std::uint16_t FlagZeroDivide = 0x04;
constexpr std::uint16_t FlagOverflow = 0x08;

// asm: <cfenv> has no word for the precision bits, and would touch SSE's MXCSR too.
inline std::uint16_t GetFloatControl() {
  std::uint16_t word;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}

// asm, one statement: nothing may run between the clear and the load, for a
// flag of an exception unmasked by the new word would trap at the next x87
// instruction.
inline void SetFloatControl(std::uint16_t word) {
  asm volatile("fnclex\n\tfldcw %0" : : "m"(word));
}

// asm: fetestexcept would add the SSE flags, which the program leaves to the libraries.
inline std::uint16_t GetFloatFlags() {
  std::uint16_t status;
  asm volatile("fnstsw %0" : "=m"(status));
  return static_cast<std::uint16_t>(status & 0x3F);
}

// asm: feclearexcept rewrites the whole environment and MXCSR, for one fnclex.
inline void ClearFloatFlags() { asm volatile("fnclex"); }

// asm, empty: the compiler knows nothing of the control word, and an operation
// tied to x here cannot move across this point, so none leaves a region of
// another setting on either side.
inline void Pin(Extended& x) { asm volatile("" : "+t"(x)); }

// frndint, in the rounding of the control word. asm volatile: __builtin_rintl
// is the same instruction, but free to move across a change of the control word.
inline Extended RoundToInteger(Extended x) {
  asm volatile("frndint" : "+t"(x));
  return x;
}

// fistp of a value already integral and below 2^63 in magnitude, so the store
// is exact. asm: a cast truncates, loading the control word twice around it.
inline std::int64_t StoreInteger(Extended x) {
  std::int64_t n;
  asm volatile("fistpll %0" : "=m"(n) : "t"(x) : "st");
  return n;
}

// rounded = x rounded to a double (53 bits, nearest, ties to even), x staying
// on the stack. asm, for the fwait: an overflow that traps is taken here, not
// at some later x87 instruction of another procedure. Not volatile: an unused
// rounding may go. An out parameter, which the asm stores to directly, keeps
// the narrowing's code as it was with the asm written inline.
inline void RoundToDoubleAndWait(const Extended& x, double& rounded) {
  asm("fstl %0\n\tfwait" : "=m"(rounded) : "t"(x));
}

// The whole floating-point state of a caller: the x87 environment (control
// word, flags, tags) and the SSE control and status word.
struct FloatEnvironment {
  std::uint8_t x87[28];
  std::uint32_t mxcsr;
};

// fnstenv also masks every x87 exception; the caller's word comes back with
// fldenv. asm: fegetenv would load the environment back at once, and fesetenv
// merges it field by field.
inline void SaveFloatEnvironment(FloatEnvironment& e) {
  asm volatile("fnstenv %0\n\tstmxcsr %1" : "=m"(e.x87), "=m"(e.mxcsr));
}

inline void RestoreFloatEnvironment(const FloatEnvironment& e) {
  asm volatile("fldenv %0\n\tldmxcsr %1" : : "m"(e.x87), "m"(e.mxcsr));
}

// asm: <cfenv> loads MXCSR only together with the x87 environment.
inline void SetSseControl(std::uint32_t word) { asm volatile("ldmxcsr %0" : : "m"(word)); }

}  // namespace procrustes
