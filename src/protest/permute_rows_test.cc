// Tests of the row shuffle: first orders from the start, no draw for one row, the integer rounding,
// the jump.
#include "protest/permute_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "protest/random_source.h"
#include "arithmetic/x87.h"
#include "test_support.h"

namespace procrustes {
namespace {

using test::ExtendedOf;
using test::HexOf;

std::uint32_t PlainStep(std::uint32_t s) { return s * 134775813u + 1u; }

// A value that names its row and column and uses every significand bit.
Extended Element(int row, int column) {
  return ExtendedOf(
      static_cast<unsigned>(0x3FFF + row),
      0x8000000000000000ull | (0x0123456789ABCDEFull * static_cast<unsigned>(column)));
}

struct Rows {
  Matrix m = nullptr;
  int n, p;
  Rows(int rows, int columns) : n(rows), p(columns) { AllocMatrix(m, n, p); }
  ~Rows() { FreeMatrix(m, n, p); }
};

// destination row j must be source row order[j - 1], bit for bit.
void ExpectRowOrder(const Rows& source, const Rows& destination, const std::vector<int>& order) {
  for (int j = 1; j <= source.n; ++j)
    for (int c = 1; c <= source.p; ++c) {
      SCOPED_TRACE("row " + std::to_string(j) + " column " + std::to_string(c));
      EXPECT_EQ(HexOf(destination.m[j][c]), HexOf(source.m[order[static_cast<size_t>(j - 1)]][c]));
    }
}

// The rule as first written: the fraction in Extended, m times it, rounded by
// the x87 to nearest-even, plus one, capped at m.
int ExtendedExchangeIndex(int m, std::uint32_t state) {
  Extended k = __builtin_rintl(static_cast<Extended>(m) * RandomFractionOf(state)) + 1.0L;
  if (k > m) k = m;
  return static_cast<int>(k);
}

TEST(PermuteRows, FirstShufflesFromStart) {
  // Orders from start worked out by hand from the first draws of the source.
  struct Case {
    int n;
    std::vector<std::vector<int>> orders;
  };
  const Case cases[] = {
      {3, {{1, 2, 3}, {1, 3, 2}, {2, 1, 3}}},
      {4, {{1, 2, 4, 3}, {2, 1, 3, 4}, {1, 2, 3, 4}}},
      {2, {{1, 2}, {1, 2}, {1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("n = " + std::to_string(c.n));
    Rows source(c.n, 2);
    for (int i = 1; i <= c.n; ++i)
      for (int j = 1; j <= 2; ++j) source.m[i][j] = Element(i, j);
    RandomState = 0;
    std::uint32_t expectedState = 0;
    for (size_t t = 0; t < c.orders.size(); ++t) {
      SCOPED_TRACE("shuffle " + std::to_string(t + 1));
      Rows destination(c.n, 2);
      PermuteRows(source.m, 2, c.n, destination.m);
      ExpectRowOrder(source, destination, c.orders[t]);
      for (int d = 1; d < c.n; ++d) expectedState = PlainStep(expectedState);
      EXPECT_EQ(RandomState, expectedState) << "draws exactly n - 1 fractions";

      // A worker jumped to this permutation's first draw gets the same order.
      std::uint32_t jumped = RandomStateAfter(0, t * static_cast<size_t>(c.n - 1));
      std::vector<int> idx(static_cast<size_t>(c.n) + 1, 0);
      ShuffleIndices(jumped, c.n, idx.data());
      for (int j = 1; j <= c.n; ++j)
        EXPECT_EQ(idx[static_cast<size_t>(j)], c.orders[t][static_cast<size_t>(j - 1)]);
      EXPECT_EQ(jumped, expectedState);
    }
  }
}

TEST(PermuteRows, NoDrawBelowTwoRows) {
  struct Case {
    const char* name;
    int n;
  };
  const Case cases[] = {{"one row is copied", 1}, {"no rows", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rows source(c.n, 4);
    if (c.n == 1) {
      source.m[1][1] = -0.0L;
      source.m[1][2] = ExtendedOf(0x0000, 0x0000000000000001ull);  // smallest denormal
      source.m[1][3] = ExtendedOf(0x7FFE, 0xFFFFFFFFFFFFFFFFull);  // largest finite
      source.m[1][4] = 1.0L / 3.0L;
    }
    Rows destination(c.n, 4);
    RandomState = 0x9E3779B9u;
    PermuteRows(source.m, 4, c.n, destination.m);
    EXPECT_EQ(RandomState, 0x9E3779B9u);
    if (c.n == 1) ExpectRowOrder(source, destination, {1});
  }
}

TEST(ExchangeIndex, HandDerivedCases) {
  // u is the state with its top bit inverted; k = nearest-even(m * u / 2^32) + 1, at most m.
  struct Case {
    const char* name;
    int m;
    std::uint32_t state;
    int k;
  };
  const Case cases[] = {
      {"m 2, u 0: 0 -> 1", 2, 0x80000000u, 1},
      {"m 2, u 2^30: tie 0.5 to even 0 -> 1", 2, 0xC0000000u, 1},
      {"m 2, u 2^30 + 1: just above the tie -> 2", 2, 0xC0000001u, 2},
      {"m 2, u 2^31: 1 -> 2", 2, 0x00000000u, 2},
      {"m 2, u 3 * 2^30: tie 1.5 to even 2 -> 3, capped 2", 2, 0x40000000u, 2},
      {"m 2, u 3 * 2^30 - 1: just below the tie -> 2", 2, 0x3FFFFFFFu, 2},
      {"m 2, u 2^32 - 1: 1.99.. -> 2 -> 3, capped 2", 2, 0x7FFFFFFFu, 2},
      {"m 3, u 2^31: tie 1.5 to even 2 -> 3", 3, 0x00000000u, 3},
      {"m 5, u 2^31: tie 2.5 to even 2 -> 3", 5, 0x00000000u, 3},
      {"m 7, u 2^31: tie 3.5 to even 4 -> 5", 7, 0x00000000u, 5},
      {"m 32767, u 0 -> 1", 32767, 0x80000000u, 1},
      {"m 32767, u 2^31: tie 16383.5 to even 16384 -> 16385", 32767, 0x00000000u, 16385},
      {"m 32767, u 2^32 - 1: 32766.99.. -> 32767, capped 32767", 32767, 0x7FFFFFFFu, 32767},
      {"m 32767, u 1: 32767 / 2^32 -> 0 -> 1", 32767, 0x80000001u, 1},
  };
  ASSERT_EQ(GetFloatControl() & 0x0C00, 0) << "the x87 must round to nearest";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExchangeIndex(c.m, c.state), c.k);
    EXPECT_EQ(ExtendedExchangeIndex(c.m, c.state), c.k);
  }
}

// splitmix64, a generator unrelated to the one under test.
std::uint64_t NextMix(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

TEST(ExchangeIndex, EqualsExtendedRounding) {
  ASSERT_EQ(GetFloatControl() & 0x0C00, 0) << "the x87 must round to nearest";
  // Stops at the first difference so a fault gives one report, not millions.
  auto check = [](int m, std::uint32_t state) {
    if (ExchangeIndex(m, state) == ExtendedExchangeIndex(m, state)) return true;
    ADD_FAILURE() << "m " << m << " state " << state << ": " << ExchangeIndex(m, state)
                  << " against " << ExtendedExchangeIndex(m, state);
    return false;
  };
  {
    SCOPED_TRACE("random pairs");
    std::uint64_t mix = 20240607;
    for (int i = 0; i < 4000000; ++i) {
      const std::uint64_t x = NextMix(mix);
      if (!check(static_cast<int>(2 + (x >> 32) % 32766), static_cast<std::uint32_t>(x)))
        return;
    }
  }
  {
    SCOPED_TRACE("every m at the ends and middle of u");
    const std::uint32_t us[] = {0u,          1u,          0x7FFFFFFFu, 0x80000000u,
                                0x80000001u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    for (int m = 2; m <= 32767; ++m)
      for (std::uint32_t u : us)
        if (!check(static_cast<int>(m), u ^ 0x80000000u)) return;
  }
  {
    // m = 2^a * o with o odd and u = 2^(31 - a) * v with v odd make m * u an odd
    // multiple of 2^31: an exact tie, whose lower neighbour q is even or odd as o * v is 1 or 3
    // mod 4.
    SCOPED_TRACE("exact ties");
    int evenTies = 0, oddTies = 0;
    for (int m = 2; m <= 32767; ++m) {
      const int a = std::countr_zero(static_cast<unsigned>(m));
      const std::uint64_t vLimit = 1ull << (a + 1);  // keeps u below 2^32
      for (std::uint64_t v : {std::uint64_t{1}, std::uint64_t{3}, std::uint64_t{5},
                              std::uint64_t{7}, vLimit - 3, vLimit - 1}) {
        if (v >= vLimit || v % 2 == 0) continue;
        const std::uint32_t u = static_cast<std::uint32_t>(v << (31 - a));
        const std::uint64_t product = static_cast<std::uint64_t>(m) * u;
        ASSERT_EQ(product & 0xFFFFFFFFu, 0x80000000u);
        ((product >> 32) % 2 == 0 ? evenTies : oddTies) += 1;
        if (!check(static_cast<int>(m), u ^ 0x80000000u)) return;
      }
    }
    EXPECT_GT(evenTies, 10000);
    EXPECT_GT(oddTies, 10000);
  }
}

// Past the dialogue's 16-bit counts the partner keeps its definition: m times
// the fraction is still exact in Extended (m below 2^31, the fraction 32 bits).
TEST(ExchangeIndex, EqualsExtendedRoundingPastSixteenBits) {
  ASSERT_EQ(GetFloatControl() & 0x0C00, 0) << "the x87 must round to nearest";
  const int ms[] = {32767, 32768, 32769, 65535, 65536, 65537, 10000000, 2147483647};
  std::vector<std::uint32_t> us = {0u,          1u,          0x7FFFFFFFu, 0x80000000u,
                                   0x80000001u, 0xFFFFFFFEu, 0xFFFFFFFFu};
  std::uint64_t mix = 19;
  for (int i = 0; i < 20000; ++i) us.push_back(static_cast<std::uint32_t>(NextMix(mix)));
  for (int m : ms) {
    SCOPED_TRACE("m = " + std::to_string(m));
    // Exact ties: u = 2^(31 - a) * v, v odd, with 2^a the power of two in m.
    std::vector<std::uint32_t> cases = us;
    const int a = std::countr_zero(static_cast<unsigned>(m));
    for (std::uint64_t v = 1; v < (1ull << (a + 1)) && v < 200; v += 2)
      cases.push_back(static_cast<std::uint32_t>(v << (31 - a)));
    int atM = 0;
    for (std::uint32_t u : cases) {
      const int k = ExchangeIndex(m, u ^ 0x80000000u);
      ASSERT_EQ(k, ExtendedExchangeIndex(m, u ^ 0x80000000u)) << "u " << u;
      ASSERT_GE(k, 1);
      ASSERT_LE(k, m);
      atM += k == m;
    }
    EXPECT_GT(atM, 0) << "the cap is reached at the top of u";
  }
}

TEST(ShuffleIndices, EqualsExtendedShuffleFromAnyPermutation) {
  // The shuffle by the rule as first written, one plain step per draw, against
  // the sequential PermuteRows and a worker's jump to each permutation.
  // 70000: draws of m past 32767 and past 65535, and jumps of the source past 2^32 draws.
  const int sizes[] = {1, 2, 3, 4, 5, 17, 64, 65, 71, 72, 100, 70000};
  for (int n : sizes) {
    SCOPED_TRACE("n = " + std::to_string(n));
    Rows source(n, 1);
    for (int i = 1; i <= n; ++i) source.m[i][1] = i;
    RandomState = 0;
    std::uint32_t plain = 0;
    for (std::uint64_t t = 0; t < 60; ++t) {
      SCOPED_TRACE("permutation " + std::to_string(t + 1));
      std::vector<int> expected(static_cast<size_t>(n) + 1);
      for (int i = 1; i <= n; ++i) expected[static_cast<size_t>(i)] = i;
      for (int i = 1; i <= n - 1; ++i) {
        const int m = n - i + 1;
        plain = PlainStep(plain);
        const int k = ExtendedExchangeIndex(static_cast<int>(m), plain);
        std::swap(expected[static_cast<size_t>(m)], expected[static_cast<size_t>(k)]);
      }

      Rows destination(n, 1);
      PermuteRows(source.m, 1, n, destination.m);
      std::uint32_t jumped = RandomStateAfter(0, t * static_cast<std::uint64_t>(n - 1));
      std::uint32_t jumpedForOffsets = jumped;
      std::vector<int> idx(static_cast<size_t>(n) + 1, 0);
      ShuffleIndices(jumped, n, idx.data());
      const std::int32_t stride = 3;
      std::vector<RowOffset> offsets(static_cast<size_t>(n), -1);
      ShuffleOffsets(jumpedForOffsets, n, stride, offsets.data());
      for (int j = 1; j <= n; ++j) {
        ASSERT_EQ(destination.m[j][1], expected[static_cast<size_t>(j)]) << "row " << j;
        ASSERT_EQ(idx[static_cast<size_t>(j)], expected[static_cast<size_t>(j)]) << "row " << j;
        ASSERT_EQ(offsets[static_cast<size_t>(j - 1)],
                  (expected[static_cast<size_t>(j)] - 1) * stride)
            << "row " << j;
      }
      EXPECT_EQ(RandomState, plain);
      EXPECT_EQ(jumped, plain);
      EXPECT_EQ(jumpedForOffsets, plain);
    }
  }
}

TEST(ShuffleOffsets, EqualsShuffleIndicesOnBothPaths) {
  // Sizes on both sides of the vector path's 64 rows, and every residue of its
  // blocks of eight; the plain path first, for the vector one may be missing.
  const int sizes[] = {2,  3,  8,  9,  17, 63, 64, 65, 66,  67,  68,
                                69, 70, 71, 72, 73, 80, 81, 87, 500, 4099, 70001};
  struct Path {
    const char* name;
    bool vector;
  };
  const Path paths[] = {{"plain", false}, {"vector", true}};
  struct Restore {
    ~Restore() { UseVectorShuffle(true); }
  } restore;
  for (const Path& path : paths) {
    SCOPED_TRACE(path.name);
    if (UseVectorShuffle(path.vector) != path.vector)
      GTEST_SKIP() << "the processor has no AVX2: the vector path is not checked";
    for (int n : sizes) {
      SCOPED_TRACE("n = " + std::to_string(n));
      const std::int32_t stride = 30;  // three columns of ten bytes
      std::uint32_t fromIndices = 0x2545F491u, fromOffsets = fromIndices;
      std::vector<int> idx(static_cast<size_t>(n) + 1);
      std::vector<RowOffset> offsets(static_cast<size_t>(n));
      for (int t = 0; t < 20; ++t) {
        SCOPED_TRACE("permutation " + std::to_string(t + 1));
        std::fill(offsets.begin(), offsets.end(), -1);
        ShuffleIndices(fromIndices, n, idx.data());
        ShuffleOffsets(fromOffsets, n, stride, offsets.data());
        for (int j = 1; j <= n; ++j)
          ASSERT_EQ(offsets[static_cast<size_t>(j - 1)], (idx[static_cast<size_t>(j)] - 1) * stride)
              << "row " << j;
        ASSERT_EQ(fromOffsets, fromIndices);
      }
    }
  }
}

}  // namespace
}  // namespace procrustes
