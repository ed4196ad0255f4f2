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

void PermuteRows(Matrix source, std::int16_t p, std::int16_t n, Matrix destination) {
  IndexVector idx;
  AllocIndexVector(idx, n);
  ShuffleIndices(RandomState, n, idx);
  for (int j = 1; j <= n; ++j)
    for (int c = 1; c <= p; ++c) destination[j][c] = source[idx[j]][c];
  FreeIndexVector(idx, n);
}

}  // namespace procrustes
