// The exchange shuffle of row indices and the shuffled copy of a matrix.
#include "protest/permute_rows.h"

#include <utility>

#include "protest/random_source.h"

namespace procrustes {

std::int16_t ExchangeIndex(std::int16_t m, std::uint32_t state) {
  // The fraction is u / 2^32 with u the state with its top bit inverted, and
  // m * fraction is exact in Extended, so rounding m * u / 2^32 to nearest-even
  // in integers gives the same k without touching the x87.
  const std::uint64_t u = state ^ 0x80000000u;
  const std::uint64_t product = static_cast<std::uint64_t>(m) * u;
  // Half less one, plus the parity of the floor, carries into bit 32 exactly
  // when nearest-even rounds up; no branch, for the draws are coin tosses.
  std::uint64_t k = ((product + 0x7FFFFFFFu + ((product >> 32) & 1)) >> 32) + 1;
  // Rounding can reach m, and k then m + 1: the cap makes m the likeliest partner.
  const std::uint64_t cap = static_cast<std::uint64_t>(m);
  k = k > cap ? cap : k;
  return static_cast<std::int16_t>(k);
}

// Hot: runs once per permutation, n - 1 draws each; benchmark any change.
void ShuffleIndices(std::uint32_t& state, std::int16_t n, std::int16_t* idx) {
  for (int i = 1; i <= n; ++i) idx[i] = static_cast<std::int16_t>(i);
  std::uint32_t s = state;
  for (int m = n; m >= 2; --m) {
    s = NextRandomState(s);
    const std::int16_t k = ExchangeIndex(static_cast<std::int16_t>(m), s);
    std::swap(idx[m], idx[k]);
  }
  state = s;
}

namespace {

constexpr std::uint32_t TwoStepMultiplier = RandomMultiplier * RandomMultiplier;
constexpr std::uint32_t TwoStepIncrement = RandomMultiplier * RandomIncrement + RandomIncrement;

inline void Exchange(std::int32_t* offsets, int m, int k) {
  std::int32_t moved = offsets[k - 1];
  offsets[k - 1] = offsets[m - 1];
  offsets[m - 1] = moved;
}

}  // namespace

// Hot: runs once per permutation; benchmark any change. Two draws per pass,
// the second taken two steps from the same state, halve the generator's chain
// of dependent multiplies; 32-bit entries, unlike 16-bit ones, do not stall
// the loads that follow a store to the same word.
void ShuffleOffsets(std::uint32_t& state, std::int16_t n, std::int32_t stride,
                    std::int32_t* offsets) {
  for (int i = 0; i < n; ++i) offsets[i] = i * stride;
  std::uint32_t s = state;
  int m = n;
  for (; m >= 3; m -= 2) {
    const std::uint32_t first = NextRandomState(s);
    const std::uint32_t second = s * TwoStepMultiplier + TwoStepIncrement;
    Exchange(offsets, m, ExchangeIndex(static_cast<std::int16_t>(m), first));
    Exchange(offsets, m - 1, ExchangeIndex(static_cast<std::int16_t>(m - 1), second));
    s = second;
  }
  if (m == 2) {
    s = NextRandomState(s);
    Exchange(offsets, 2, ExchangeIndex(2, s));
  }
  state = s;
}

void PermuteRows(Matrix source, std::int16_t p, std::int16_t n, Matrix destination) {
  IndexVector idx;
  AllocIndexVector(idx, n);
  ShuffleIndices(RandomState, n, idx);
  for (int j = 1; j <= n; ++j)
    for (int c = 1; c <= p; ++c) destination[j][c] = source[idx[j]][c];
  FreeIndexVector(idx, n);
}

}  // namespace procrustes
