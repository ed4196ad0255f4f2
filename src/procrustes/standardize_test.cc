// Tests of Standardize and of the row-range centring it is built on.
#include "procrustes/standardize.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "matrix/real48.h"
#include "arithmetic/float_control.h"
#include "system/platform.h"
#include "test_support.h"

namespace procrustes {
namespace {

using test::HexOf;

struct Owned {
  Matrix m = nullptr;
  int rows, cols;
  Owned(int r, int c) : rows(r), cols(c) { AllocMatrix(m, rows, cols); }
  ~Owned() { FreeMatrix(m, rows, cols); }
};

std::vector<std::string> BitsOfAll(const Owned& a) {
  std::vector<std::string> all;
  for (int i = 0; i <= a.rows; ++i)
    for (int j = 0; j <= a.cols; ++j) all.push_back(HexOf(a.m[i][j]));
  return all;
}

// The centring as the textbook triple loop: every element summed from +0.0, k ascending.
void PlainCentring(Matrix input, Matrix z, int n, int p) {
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= p; ++j) {
      z[i][j] = 0.0L;
      for (int k = 1; k <= n; ++k) {
        Extended quotient = 1.0L / n;
        Real48 coefficient = (i == k ? 1.0L : 0.0L) - quotient;
        z[i][j] = coefficient * input[k][j] + z[i][j];
      }
    }
}

// Values of many magnitudes and both signs, with negative zeros, so that
// any change in the order of the additions changes last bits.
void FillAwkward(Owned& a, std::mt19937_64& random) {
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::uniform_int_distribution<int> power(-30, 30);
  for (int i = 1; i <= a.rows; ++i)
    for (int j = 1; j <= a.cols; ++j) {
      Extended x = std::ldexp(static_cast<Extended>(uniform(random)), power(random)) / 7.0L;
      a.m[i][j] = random() % 17 == 0 ? -0.0L : x;
    }
}

TEST(CentreRows, SharedPrefixGivesThePlainLoopBits) {
  std::mt19937_64 random(41);
  for (int n = 1; n <= 23; ++n) {
    for (int p = 1; p <= 4; ++p) {
      SCOPED_TRACE("n = " + std::to_string(n) + ", p = " + std::to_string(p));
      Owned input(n, p);
      FillAwkward(input, random);
      Owned plain(n, p);
      PlainCentring(input.m, plain.m, n, p);
      Owned whole(n, p);
      CentreRows(input.m, whole.m, n, p, 1, static_cast<int>(n + 1));
      EXPECT_EQ(BitsOfAll(whole), BitsOfAll(plain));
      // Ranges in any order, as threads would run them.
      Owned pieces(n, p);
      int cut1 = static_cast<int>(1 + n / 3);
      int cut2 = static_cast<int>(1 + 2 * n / 3);
      CentreRows(input.m, pieces.m, n, p, cut2, static_cast<int>(n + 1));
      CentreRows(input.m, pieces.m, n, p, 1, cut1);
      CentreRows(input.m, pieces.m, n, p, cut1, cut2);
      EXPECT_EQ(BitsOfAll(pieces), BitsOfAll(plain));
    }
  }
}

TEST(Standardize, TwoObservationsGiveExactNegatives) {
  std::mt19937_64 random(2);
  Owned input(2, 3);
  FillAwkward(input, random);
  Owned output(2, 3);
  Standardize(input.m, output.m, 2, 3);
  for (int j = 1; j <= 3; ++j) {
    SCOPED_TRACE("column " + std::to_string(j));
    EXPECT_EQ(HexOf(output.m[2][j]), HexOf(-output.m[1][j]));
  }
}

// Input (1, 3): centred (-1, 1), trace 2, scale factor sqrt(1/2) rounded to 64
// and then to 40 bits, 0xB504F333FA / 2^40 (tests/exact_model.py).
TEST(Standardize, ScalesByTheReal48SquareRootOfTheTrace) {
  Owned input(2, 1);
  input.m[1][1] = 1.0L;
  input.m[2][1] = 3.0L;
  Owned output(2, 1);
  Standardize(input.m, output.m, 2, 1);
  Extended scale = test::ExtendedOf(0x3FFE, 0xB504F333FA000000ULL);
  EXPECT_EQ(HexOf(output.m[1][1]), HexOf(-scale));
  EXPECT_EQ(HexOf(output.m[2][1]), HexOf(scale));
}

// Six ones: each centred value is 5 · Real48(-q) + Real48(1 - q), q = 1/6 in
// Extended, about -6.82e-13 (all six equal, the sums being exact); the trace is
// about 2.79e-24 and the output about -1/√6. Bits from tests/exact_model.py.
TEST(Standardize, ConstantColumnOfSixKeepsItsResidue) {
  Owned input(6, 1);
  for (int i = 1; i <= 6; ++i) input.m[i][1] = 1.0L;
  Owned output(6, 1);
  Standardize(input.m, output.m, 6, 1);
  for (int i = 1; i <= 6; ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_EQ(HexOf(output.m[i][1]), "00 00 00 62 80 eb 05 d1 fd bf");
    EXPECT_NEAR(static_cast<double>(output.m[i][1]), -0.4082482904641438, 1e-15);
  }
}

// Across the dialogue's 6552 rows the centring changes rule. A column of ones
// keeps the product's Real48 residue at 6552 rows and centres to exact zeros
// on its mean at 6553; the column 1 .. n centres on its mean (n + 1) / 2 to
// exact integers whose sum of squares n (n² - 1) / 12 every narrowing keeps,
// so its output is Real48(√(1 / that)) times them.
TEST(Standardize, CentresOnTheMeansPastTheDialoguesRows) {
  for (int n : {6552, 6553}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    Owned input(n, 2), output(n, 2);
    for (int i = 1; i <= n; ++i) {
      input.m[i][1] = 1.0L;
      input.m[i][2] = i;
    }
    Standardize(input.m, output.m, n, 2);
    int zeros = 0;
    for (int i = 1; i <= n; ++i) zeros += HexOf(output.m[i][1]) == HexOf(0.0L);
    if (n <= 6552) {
      EXPECT_EQ(zeros, 0) << "the product with the centring matrix leaves a residue";
      continue;
    }
    EXPECT_EQ(zeros, n);
    const Extended squares = static_cast<Extended>(n) * (static_cast<Extended>(n) * n - 1) / 12;
    const Real48 scale = std::sqrt(1.0L / squares);
    for (int i = 1; i <= n; ++i)
      ASSERT_EQ(HexOf(output.m[i][2]), HexOf(scale * (i - (n + 1) / 2.0L))) << "row " << i;
  }
}

// Every narrowing of the centring, the transpose, the row sums, the trace and
// the scale factor shows in these bits (tests/exact_model.py). The inputs are
// Extended sevenths, which use all 64 bits, chosen so that holding the row sums
// or the trace in Extended would change the bits.
TEST(Standardize, GivesTheBitsOfTheExactModel) {
  const int sevenths[4][2] = {{-56, -43}, {3, -33}, {-27, 26}, {-5, 39}};
  const char* expected[4][2] = {
      {"dc b6 8d f4 b2 96 b7 d1 fd bf", "00 00 60 eb a4 e7 e8 f2 fd bf"},
      {"dc b6 cd ee 87 70 59 92 fd 3f", "49 92 84 cd 32 3d 8f b6 fd bf"},
      {"23 49 12 ab 39 3b ce 8a fb bf", "6e db d6 15 08 ca 81 ad fd 3f"},
      {"92 24 09 e1 f2 69 23 c4 fc 3f", "db b6 0d a3 cf 5a f6 fb fd 3f"},
  };
  Owned input(4, 2);
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 2; ++j) input.m[i][j] = sevenths[i - 1][j - 1] / 7.0L;
  Owned output(4, 2);
  Standardize(input.m, output.m, 4, 2);
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 2; ++j)
      EXPECT_EQ(HexOf(output.m[i][j]), expected[i - 1][j - 1]) << i << "," << j;
}

TEST(Standardize, LeavesTheInputUnchanged) {
  std::mt19937_64 random(3);
  Owned input(7, 3);
  FillAwkward(input, random);
  std::vector<std::string> before = BitsOfAll(input);
  Owned output(7, 3);
  Standardize(input.m, output.m, 7, 3);
  EXPECT_EQ(BitsOfAll(input), before);
}

// Centred, with a sum of squares of 1: invariants, so tolerances.
TEST(Standardize, CentresAndScalesToUnitSumOfSquares) {
  std::mt19937_64 random(4);
  std::uniform_real_distribution<double> uniform(-50.0, 80.0);
  Owned input(9, 3);
  for (int i = 1; i <= 9; ++i)
    for (int j = 1; j <= 3; ++j) input.m[i][j] = static_cast<Extended>(uniform(random));
  Owned output(9, 3);
  Standardize(input.m, output.m, 9, 3);
  Extended total = 0.0L;
  for (int j = 1; j <= 3; ++j) {
    Extended column = 0.0L;
    for (int i = 1; i <= 9; ++i) {
      column += output.m[i][j];
      total += output.m[i][j] * output.m[i][j];
    }
    EXPECT_NEAR(static_cast<double>(column), 0.0, 1e-10) << "column " << j;
  }
  EXPECT_NEAR(static_cast<double>(total), 1.0, 1e-10);
}

// Ones at n = 3: the coefficients -q, 1 - q, -q (q = 1/3) cancel exactly, in
// whichever place the diagonal one stands.
TEST(CentreRows, OnesAtThreeCentreToExactZeros) {
  Owned input(3, 1);
  for (int i = 1; i <= 3; ++i) input.m[i][1] = 1.0L;
  Owned z(3, 1);
  CentreRows(input.m, z.m, 3, 1, 1, 4);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(HexOf(z.m[i][1]), HexOf(0.0L)) << "row " << i;
}

// A zero trace divides by zero under the run's floating-point setting.
TEST(Standardize, ZeroTraceEndsTheRunWith200) {
  struct Case {
    const char* name;
    int n;
  };
  const Case cases[] = {{"ones at n = 3 centre to exact zeros", 3}, {"n = 1", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Owned input(c.n, 1);
    for (int i = 1; i <= c.n; ++i) input.m[i][1] = 1.0L;
    Owned output(c.n, 1);
    EXPECT_EXIT(
        {
          test::ReportToStandardError();
          PlatformInstallHandlers();
          SetFloatControl(FloatControl);
          Standardize(input.m, output.m, c.n, 1);
        },
        ::testing::ExitedWithCode(200), "Runtime error 200 at Standardize\\.");
  }
}

// Large enough to be centred on every core: the same bits as on one core.
TEST(Standardize, OnEveryCoreGivesTheBitsOfOneCore) {
  const int n = 1200, p = 3;
  Owned input(n, p);
  std::mt19937_64 random(5);
  FillAwkward(input, random);
  Owned many(n, p);
  Standardize(input.m, many.m, n, p);
  cpu_set_t saved, one;
  sched_getaffinity(0, sizeof saved, &saved);
  CPU_ZERO(&one);
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &saved)) {
      CPU_SET(c, &one);
      break;
    }
  sched_setaffinity(0, sizeof one, &one);
  Owned single(n, p);
  Standardize(input.m, single.m, n, p);
  sched_setaffinity(0, sizeof saved, &saved);
  EXPECT_EQ(BitsOfAll(many), BitsOfAll(single));
}

}  // namespace
}  // namespace procrustes
