// Tests of the products and transposes: the Real48 copy, the order of the sums, the border.
#include "matrix/products.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "test_support.h"

namespace procrustes {
namespace {

using test::ExtendedOf;
using test::HexOf;

// A write outside the result shows as a change from this value, which binary holds exactly.
constexpr Extended Sentinel = 7.25L;

// An allocated matrix filled with the sentinel everywhere, border included.
struct Filled {
  Matrix m = nullptr;
  int rows, cols;
  // The loops start at 0, so row 0 and column 0 hold the sentinel too and a product that touches
  // them is found out.
  Filled(int r, int c) : rows(r), cols(c) {
    AllocMatrix(m, rows, cols);
    for (int i = 0; i <= rows; ++i)
      for (int j = 0; j <= cols; ++j) m[i][j] = Sentinel;
  }
  ~Filled() { FreeMatrix(m, rows, cols); }
};

TEST(TransposeRect, CarriesEachElementThroughReal48) {
  Filled a(2, 3);
  Filled b(3, 2);
  // Real48 keeps 40 significant bits, so near 1 its step is 2^-39 and this value lies exactly
  // halfway between 1 and 1 + 2^-39. Rounding half to even would give 1; the test expects the
  // upper neighbour.
  Extended tie = ExtendedOf(16383, 0x8000000000800000ULL);         // 1 + 2^-40
  Extended tiny = ExtendedOf(16383 - 129, 0x8000000000000000ULL);  // 2^-129
  Extended values[2][3] = {{tie, -tie, tiny}, {1.0L, -0.0L, 3.5L}};
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 3; ++j) a.m[i][j] = values[i - 1][j - 1];
  TransposeRect(a.m, b.m, 2, 3);
  Extended up = ExtendedOf(16383, 0x8000000001000000ULL);  // 1 + 2^-39
  EXPECT_EQ(HexOf(b.m[1][1]), HexOf(up));
  // The negative tie goes to the neighbour further from zero, so ties round away from zero and not
  // upward.
  EXPECT_EQ(HexOf(b.m[2][1]), HexOf(-up));
  EXPECT_EQ(HexOf(b.m[3][1]), HexOf(0.0L)) << "below 2^-128 becomes +0";
  EXPECT_EQ(HexOf(b.m[1][2]), HexOf(1.0L));
  EXPECT_EQ(HexOf(b.m[2][2]), HexOf(0.0L)) << "Real48 has no negative zero";
  EXPECT_EQ(HexOf(b.m[3][2]), HexOf(3.5L));
}

TEST(TransposeSquare, CopiesExactly) {
  Filled a(2, 2);
  Filled b(2, 2);
  // These are values that a trip through Real48 would change: the tie would be rounded, -0 would
  // lose its sign, and the element with exponent field 1 is far below Real48's range.
  Extended tie = ExtendedOf(16383, 0x8000000000800000ULL);
  a.m[1][1] = tie;
  a.m[1][2] = -0.0L;
  a.m[2][1] = 5.0L;
  a.m[2][2] = ExtendedOf(1, 0x8000000000000001ULL);
  TransposeSquare(a.m, b.m, 2);
  EXPECT_EQ(HexOf(b.m[1][1]), HexOf(tie));
  EXPECT_EQ(HexOf(b.m[2][1]), HexOf(-0.0L));
  EXPECT_EQ(HexOf(b.m[1][2]), HexOf(5.0L));
  EXPECT_EQ(HexOf(b.m[2][2]), HexOf(a.m[2][2]));
}

// Every destination element outside [1..rows][1..cols] keeps the sentinel.
void ExpectOnlyInsideWritten(const Filled& d, int rows, int cols) {
  for (int i = 0; i <= d.rows; ++i)
    for (int j = 0; j <= d.cols; ++j) {
      // rows and cols are those of the part written, which may be smaller than the matrix d.
      bool inside = i >= 1 && i <= rows && j >= 1 && j <= cols;
      if (inside) continue;
      EXPECT_EQ(HexOf(d.m[i][j]), HexOf(Sentinel)) << "element " << i << "," << j;
    }
}

TEST(Transposes, LeaveTheBorderAndTheRestAlone) {
  Filled a(3, 3);
  // Each value spells its own indices, so a[2][3] is 23 and must turn up at b[3][2].
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) a.m[i][j] = 10 * i + j;
  {
    SCOPED_TRACE("TransposeRect 2 x 3 into a 4 x 4");
    Filled b(4, 4);
    TransposeRect(a.m, b.m, 2, 3);
    // The counts are exchanged: the transpose of 2 x 3 fills 3 rows of 2.
    ExpectOnlyInsideWritten(b, 3, 2);
    EXPECT_EQ(b.m[3][2], 23.0L);
  }
  {
    SCOPED_TRACE("TransposeSquare 2 into a 4 x 4");
    Filled b(4, 4);
    TransposeSquare(a.m, b.m, 2);
    ExpectOnlyInsideWritten(b, 2, 2);
    EXPECT_EQ(b.m[2][1], 12.0L);
  }
}

TEST(TransposeRect, OverflowEndsTheRunWith205) {
  Filled a(1, 1);
  Filled b(1, 1);
  // Real48's largest value lies just under 2^127, so this is the smallest power of two that
  // overflows it.
  a.m[1][1] = std::ldexp(1.0L, 127);
  // The statement runs in a child process, so its exit leaves the other tests running. The pattern
  // is matched against standard error, which is why the report is sent there.
  EXPECT_EXIT(
      {
        test::ReportToStandardError();
        test::AsTheConsole([&] { TransposeRect(a.m, b.m, 1, 1); });
      },
      ::testing::ExitedWithCode(205), "Runtime error 205 at TransposeRect\\.");
}

// k ascending: 0 + 1 = 1, 1 + 2^64 = 2^64 (the 1 is lost), 2^64 - 2^64 = +0.
TEST(MultiplyRect, SumsFromTheFirstTermUp) {
  Filled a(1, 3);
  Filled b(3, 1);
  Filled c(1, 1);
  Extended big = std::ldexp(1.0L, 64);
  // Summed from the last term down, the same three terms give 1: -2^64 + 2^64 = 0, then 0 + 1. A
  // result of 0 therefore shows the order.
  a.m[1][1] = 1.0L;
  a.m[1][2] = big;
  a.m[1][3] = -big;
  for (int k = 1; k <= 3; ++k) b.m[k][1] = 1.0L;
  MultiplyRect(a.m, b.m, c.m, 1, 3, 1);
  EXPECT_EQ(HexOf(c.m[1][1]), HexOf(0.0L));
  ExpectOnlyInsideWritten(c, 1, 1);
}

TEST(MultiplySquare, SumsFromTheFirstTermUp) {
  Filled a(3, 3);
  Filled b(3, 3);
  Filled c(3, 3);
  Extended big = std::ldexp(1.0L, 64);
  // Each row of a holds the same three terms and b is all ones, so all nine sums meet the lost 1.
  for (int i = 1; i <= 3; ++i) {
    a.m[i][1] = 1.0L;
    a.m[i][2] = big;
    a.m[i][3] = -big;
    for (int j = 1; j <= 3; ++j) b.m[i][j] = 1.0L;
  }
  MultiplySquare(a.m, b.m, c.m, 3);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(HexOf(c.m[i][j]), HexOf(0.0L)) << i << "," << j;
}

// Over many tiles of b's rows, every element keeps the bits of the plain loop: k ascending,
// each partial sum from +0.0; magnitudes 2^-40 to 2^40 make any other order show in the last bits.
TEST(MultiplyRect, ManyRowsGiveThePlainLoopsBits) {
  struct Case {
    const char* name;
    int m, kk, q;
  };
  // A tile is 2^18 / (16 * q) rows of b: 5461 for q = 3, so 20000 rows take 4 tiles, and 54 for q
  // = 300, so 3000 rows take 56. The third case fits in one tile. Only the last, with 60 * 2000 *
  // 60 = 7200000 steps, passes the 4000000 at which AccumulateProduct turns to workers, given two
  // cores or more.
  const Case cases[] = {
      {"a cross-product of long columns", 3, 20000, 3},
      {"wide rows, tiles of a few rows", 4, 3000, 300},
      {"long rows times a small square", 5000, 7, 7},
      {"enough work for bands on every core", 60, 2000, 60},
  };
  // The standard does not fix what the distributions return, so values may differ between
  // libraries. The test does not mind, as it works out the expected sums from the same values.
  std::mt19937_64 random(20261226);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> scale(-40, 40);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Filled a(c.m, c.kk), b(c.kk, c.q), product(c.m, c.q);
    for (int i = 1; i <= c.m; ++i)
      for (int k = 1; k <= c.kk; ++k) a.m[i][k] = std::ldexp(static_cast<Extended>(unit(random)), scale(random));
    for (int k = 1; k <= c.kk; ++k)
      for (int j = 1; j <= c.q; ++j) b.m[k][j] = std::ldexp(static_cast<Extended>(unit(random)), scale(random));
    MultiplyRect(a.m, b.m, product.m, c.m, c.kk, c.q);
    // Counted rather than reported one by one, since the third case alone has 35000 elements.
    int differing = 0;
    for (int i = 1; i <= c.m; ++i)
      for (int j = 1; j <= c.q; ++j) {
        // volatile makes each partial sum a real store and load, so the compiler cannot regroup
        // the sum that serves as the measure.
        volatile Extended sum = 0.0L;
        for (int k = 1; k <= c.kk; ++k) sum = a.m[i][k] * b.m[k][j] + sum;
        if (HexOf(product.m[i][j]) != HexOf(sum)) ++differing;
      }
    EXPECT_EQ(differing, 0);
    ExpectOnlyInsideWritten(product, c.m, c.q);
  }
}

TEST(MultiplyRect, ZeroInnerCountGivesPositiveZeros) {
  Filled a(2, 2);
  Filled b(2, 3);
  Filled c(3, 4);
  // With no k the tile loop never runs, and the zeros come from the clearing at the start of
  // AccumulateRows. c is larger than the 2 x 3 result, so clearing too much would show as well.
  MultiplyRect(a.m, b.m, c.m, 2, 0, 3);
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(HexOf(c.m[i][j]), HexOf(0.0L)) << i << "," << j;
  ExpectOnlyInsideWritten(c, 2, 3);
}

TEST(MultiplySquare, IdentityReproducesTheOtherFactor) {
  const int n = 5;
  Filled identity(n, n);
  Filled a(n, n);
  Filled c(n, n);
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> uniform(-1e6, 1e6);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      // Each sum has one term that is the element itself; the others are zeros, which leave a
      // nonzero sum's bits alone. The product must therefore be exact.
      identity.m[i][j] = i == j ? 1.0L : 0.0L;
      // 64-bit values, not just doubles: a rounding anywhere would show.
      a.m[i][j] = static_cast<Extended>(uniform(random)) / 3.0L;
    }
  MultiplySquare(identity.m, a.m, c.m, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      EXPECT_EQ(HexOf(c.m[i][j]), HexOf(a.m[i][j])) << "I·A " << i << "," << j;
  // The other side as well: here the identity is the factor read by rows in the inner loop, and a
  // supplies the multipliers.
  MultiplySquare(a.m, identity.m, c.m, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      EXPECT_EQ(HexOf(c.m[i][j]), HexOf(a.m[i][j])) << "A·I " << i << "," << j;
}

}  // namespace
}  // namespace procrustes
