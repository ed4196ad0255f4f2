// The linear congruential random source, its fractions and its jump-ahead.
#include "protest/random_source.h"

namespace procrustes {

thread_local std::uint32_t RandomState = 0;

Extended RandomFractionOf(std::uint32_t state) {
  const auto s = static_cast<std::int32_t>(state);
  // Both operations are exact: an integer below 2^32, then a power of two.
  return (static_cast<Extended>(s) + 2147483648.0L) / 4294967296.0L;
}

Extended NextRandomFraction() {
  RandomState = NextRandomState(RandomState);
  return RandomFractionOf(RandomState);
}

std::uint32_t RandomStateAfter(std::uint32_t state, std::uint64_t steps) {
  // A step is the affine map x -> a*x + c modulo 2^32. Powers of one map
  // commute, so the binary digits of `steps` pick squarings of it in any order.
  std::uint32_t jumpMul = 1;
  std::uint32_t jumpAdd = 0;
  std::uint32_t mul = RandomMultiplier;
  std::uint32_t add = RandomIncrement;
  for (; steps != 0; steps >>= 1) {
    if ((steps & 1) != 0) {
      jumpMul = mul * jumpMul;
      jumpAdd = mul * jumpAdd + add;
    }
    add = (mul + 1) * add;  // a*(a*x + c) + c
    mul = mul * mul;
  }
  return jumpMul * state + jumpAdd;
}

}  // namespace procrustes
