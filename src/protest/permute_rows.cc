// The exchange shuffle of row indices and the shuffled copy of a matrix.
#include "protest/permute_rows.h"

#include <immintrin.h>

#include <atomic>
#include <utility>

#include "protest/random_source.h"

namespace procrustes {

int ExchangeIndex(int m, std::uint32_t state) {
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
  return static_cast<int>(k);
}

// Hot: runs once per permutation, n - 1 draws each; benchmark any change.
void ShuffleIndices(std::uint32_t& state, int n, int* idx) {
  for (int i = 1; i <= n; ++i) idx[i] = static_cast<int>(i);
  std::uint32_t s = state;
  for (int m = n; m >= 2; --m) {
    s = NextRandomState(s);
    const int k = ExchangeIndex(m, s);
    std::swap(idx[m], idx[k]);
  }
  state = s;
}

namespace {

constexpr std::uint32_t TwoStepMultiplier = RandomMultiplier * RandomMultiplier;
constexpr std::uint32_t TwoStepIncrement = RandomMultiplier * RandomIncrement + RandomIncrement;

inline void Exchange(RowOffset* offsets, int m, int k) {
  RowOffset moved = offsets[k - 1];
  offsets[k - 1] = offsets[m - 1];
  offsets[m - 1] = moved;
}

// Two draws per pass, the second taken two steps from the same state, halve
// the generator's chain of dependent multiplies. Shuffles m = top .. 2.
void ExchangeDownFrom(int top, std::uint32_t& state, RowOffset* offsets) {
  std::uint32_t s = state;
  int m = top;
  for (; m >= 3; m -= 2) {
    const std::uint32_t first = NextRandomState(s);
    const std::uint32_t second = s * TwoStepMultiplier + TwoStepIncrement;
    Exchange(offsets, m, ExchangeIndex(m, first));
    Exchange(offsets, m - 1, ExchangeIndex(m - 1, second));
    s = second;
  }
  if (m == 2) {
    s = NextRandomState(s);
    Exchange(offsets, 2, ExchangeIndex(2, s));
  }
  state = s;
}

// The maps x -> a^q x + c_q of q = 1 .. 8 steps, one per lane, and of 8 steps.
struct EightLanes {
  std::uint32_t multiplier[8], increment[8];
  std::uint32_t stepMultiplier, stepIncrement;
};

constexpr EightLanes MakeEightLanes() {
  EightLanes lanes{};
  std::uint32_t a = 1, c = 0;
  for (int q = 0; q < 8; ++q) {
    a = a * RandomMultiplier;
    c = c * RandomMultiplier + RandomIncrement;
    lanes.multiplier[q] = a;
    lanes.increment[q] = c;
  }
  lanes.stepMultiplier = a;
  lanes.stepIncrement = c;
  return lanes;
}

constexpr EightLanes Lanes = MakeEightLanes();

// The partners of eight draws at a time in the vector unit, lane q the q-th
// draw of the block, with ExchangeIndex's integer rounding on 64-bit products;
// each block's exchanges run while the next block's partners are formed.
__attribute__((target("avx2"))) int ExchangeInBlocksOfEight(int top, std::uint32_t& state,
                                                            RowOffset* offsets) {
  const __m256i stepMultiplier = _mm256_set1_epi32(static_cast<int>(Lanes.stepMultiplier));
  const __m256i stepIncrement = _mm256_set1_epi32(static_cast<int>(Lanes.stepIncrement));
  const __m256i topBit = _mm256_set1_epi32(static_cast<int>(0x80000000u));
  const __m256i halfLessOne = _mm256_set1_epi64x(0x7FFFFFFF);
  const __m256i lowBit = _mm256_set1_epi64x(1);
  const __m256i one = _mm256_set1_epi32(1), eight = _mm256_set1_epi32(8);
  __m256i states = _mm256_add_epi32(
      _mm256_mullo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Lanes.multiplier)),
                         _mm256_set1_epi32(static_cast<int>(state))),
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Lanes.increment)));
  __m256i ms =
      _mm256_setr_epi32(top, top - 1, top - 2, top - 3, top - 4, top - 5, top - 6, top - 7);
  alignas(32) std::int32_t partners[2][8];
  int pending = -1, pendingTop = 0;
  int m = top;
  for (; m >= 9; m -= 8) {
    const __m256i u = _mm256_xor_si256(states, topBit);
    const __m256i even = _mm256_mul_epu32(u, ms);
    const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(u, 32), _mm256_srli_epi64(ms, 32));
    const __m256i evenK =
        _mm256_srli_epi64(_mm256_add_epi64(_mm256_add_epi64(even, halfLessOne),
                                           _mm256_and_si256(_mm256_srli_epi64(even, 32), lowBit)),
                          32);
    const __m256i oddK =
        _mm256_srli_epi64(_mm256_add_epi64(_mm256_add_epi64(odd, halfLessOne),
                                           _mm256_and_si256(_mm256_srli_epi64(odd, 32), lowBit)),
                          32);
    __m256i k = _mm256_blend_epi32(evenK, _mm256_slli_epi64(oddK, 32), 0xAA);
    k = _mm256_min_epu32(_mm256_add_epi32(k, one), ms);
    const int current = pending == 0 ? 1 : 0;
    _mm256_store_si256(reinterpret_cast<__m256i*>(partners[current]), k);
    state = static_cast<std::uint32_t>(_mm256_extract_epi32(states, 7));
    states = _mm256_add_epi32(_mm256_mullo_epi32(states, stepMultiplier), stepIncrement);
    ms = _mm256_sub_epi32(ms, eight);
    if (pending >= 0)
      for (int q = 0; q < 8; ++q) Exchange(offsets, pendingTop - q, partners[pending][q]);
    pending = current;
    pendingTop = m;
  }
  if (pending >= 0)
    for (int q = 0; q < 8; ++q) Exchange(offsets, pendingTop - q, partners[pending][q]);
  return m;
}

// offsets[i] = i * stride, four at a time.
__attribute__((target("avx2"))) void SetOffsetsInBlocksOfFour(int n, RowOffset stride,
                                                              RowOffset* offsets) {
  __m256i values = _mm256_setr_epi64x(0, stride, 2 * stride, 3 * stride);
  const __m256i step = _mm256_set1_epi64x(4 * stride);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(offsets + i), values);
    values = _mm256_add_epi64(values, step);
  }
  for (; i < n; ++i) offsets[i] = i * stride;
}

// A dynamic initialiser may run before the processor detection of libgcc has:
// initialised by hand, as GCC asks of code run from constructors.
bool ProcessorHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

// Asked of the processor once, at start; atomic only so that a test's switch
// is no data race with the workers.
std::atomic<bool> VectorShuffleOn{ProcessorHasAvx2()};

}  // namespace

bool UseVectorShuffle(bool use) {
  const bool on = use && ProcessorHasAvx2();
  VectorShuffleOn.store(on, std::memory_order_relaxed);
  return on;
}

// Hot: runs once per permutation; benchmark any change. Whole-word entries, unlike
// 16-bit ones, do not stall the loads that follow a store to the same word.
void ShuffleOffsets(std::uint32_t& state, int n, RowOffset stride, RowOffset* offsets) {
  int top = n;
  // Below some 64 rows the vector set-up costs more than it saves.
  if (n >= 64 && VectorShuffleOn.load(std::memory_order_relaxed)) {
    SetOffsetsInBlocksOfFour(n, stride, offsets);
    top = ExchangeInBlocksOfEight(top, state, offsets);
  } else {
    for (int i = 0; i < n; ++i) offsets[i] = i * stride;
  }
  ExchangeDownFrom(top, state, offsets);
}

void PermuteRows(Matrix source, int p, int n, Matrix destination) {
  IndexVector idx;
  AllocIndexVector(idx, n);
  ShuffleIndices(RandomState, n, idx);
  for (int j = 1; j <= n; ++j)
    for (int c = 1; c <= p; ++c) destination[j][c] = source[idx[j]][c];
  FreeIndexVector(idx, n);
}

}  // namespace procrustes
