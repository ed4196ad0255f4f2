// Tests of svdcmp and its scalar functions: small hand-derived cases, invariants, non-convergence.
#include "svd/svdcmp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "matrix/products.h"
#include "procrustes/fit.h"
#include "procrustes/standardize.h"
#include "reference_svdcmp.h"
#include "arithmetic/float_control.h"
#include "system/startup.h"
#include "system/termination.h"
#include "system/text_file.h"
#include "test_support.h"

namespace procrustes {
namespace {

using test::HexOf;

// A, w and V of one decomposition, owned for the length of a test.
struct Decomposition {
  int m, n;
  Matrix a = nullptr;
  Vector w = nullptr;
  Matrix v = nullptr;
  Decomposition(int rows, int cols) : m(rows), n(cols) {
    AllocMatrix(a, m, n);
    AllocVector(w, n);
    AllocMatrix(v, n, n);
  }
  explicit Decomposition(const std::vector<std::vector<Extended>>& rows)
      : Decomposition(static_cast<int>(rows.size()),
                      static_cast<int>(rows[0].size())) {
    for (int i = 1; i <= m; ++i)
      for (int j = 1; j <= n; ++j) a[i][j] = rows[i - 1][j - 1];
  }
  ~Decomposition() {
    FreeMatrix(a, m, n);
    FreeVector(w, n);
    FreeMatrix(v, n, n);
  }
  // Runs in the quiet mode and returns the number of non-convergence messages.
  int RunQuietly() {
    QuietRecord record{0, 0};
    Quiet = &record;
    svdcmp(a, m, n, w, v);
    Quiet = nullptr;
    EXPECT_EQ(record.failureCode, 0);
    return record.messageCount;
  }
  std::string Bits() const {
    std::string all;
    for (int i = 1; i <= m; ++i)
      for (int j = 1; j <= n; ++j) all += "U " + HexOf(a[i][j]) + "\n";
    for (int k = 1; k <= n; ++k) all += "w " + HexOf(w[k]) + "\n";
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) all += "V " + HexOf(v[i][j]) + "\n";
    return all;
  }
};

TEST(Hypotenuse, GivesTheValuesOfBothBranches) {
  struct Case {
    const char* name;
    Extended first, second, expected;
  };
  // 2·√2: √2 rounded to 64 bits, doubled, then to 40 bits (tests/exact_model.py).
  Extended twiceRootTwo = test::ExtendedOf(0x4000, 0xB504F333FA000000ULL);
  const Case cases[] = {
      {"(3, 4)", 3, 4, 5},      {"(4, 3)", 4, 3, 5},   {"(0, 0)", 0, 0, 0},
      {"(-3, 0)", -3, 0, 3},    {"(0, -7)", 0, -7, 7}, {"(2, 2) second branch", 2, 2, twiceRootTwo},
      {"(-5, 12)", -5, 12, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HexOf(Real48ToExtended(Hypotenuse(c.first, c.second))), HexOf(c.expected));
  }
}

TEST(Sign, TakesTheMagnitudeAndTheSignOfTheSecond) {
  struct Case {
    Extended magnitude, signSource, expected;
  };
  const Case cases[] = {{2, -0.5L, -2}, {-2, 0, 2},   {-2, 3, 2},
                        {2, 3, 2},      {-2, -1, -2}, {0, -1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<double>(c.magnitude)) + ", " +
                 std::to_string(static_cast<double>(c.signSource)));
    EXPECT_EQ(HexOf(Sign(c.magnitude, c.signSource)), HexOf(ExtendedToReal48(c.expected)));
  }
}

TEST(MaxOf, GivesTheLarger) {
  EXPECT_EQ(Real48ToExtended(MaxOf(1, 2)), 2.0L);
  EXPECT_EQ(Real48ToExtended(MaxOf(2, 1)), 2.0L);
  EXPECT_EQ(Real48ToExtended(MaxOf(-3, -4)), -3.0L);
}

// abs(t) + bidiagNorm rounds back to bidiagNorm exactly when abs(t) is at most
// half a unit in the last place of bidiagNorm's 64 bits (ties to even).
TEST(Negligible, ComparesTheExtendedSum) {
  struct Case {
    const char* name;
    Extended t;
    Extended bidiagNorm;
    bool negligible;
  };
  const Case cases[] = {
      {"2^-64 at 1", std::ldexp(1.0L, -64), 1, true},
      {"-2^-64 at 1", -std::ldexp(1.0L, -64), 1, true},
      {"2^-63 at 1", std::ldexp(1.0L, -63), 1, false},
      {"2^-50 at 1, negligible only if the sum were narrowed", std::ldexp(1.0L, -50), 1, false},
      {"2^-64 at 1.5, a tie to even", std::ldexp(1.0L, -64), 1.5L, true},
      {"2^-64 + 2^-70 at 1.5, above the tie", std::ldexp(1.0L, -64) + std::ldexp(1.0L, -70), 1.5L,
       false},
      {"2^-60 at 16", std::ldexp(1.0L, -60), 16, true},
      {"0 at 0", 0, 0, true},
      {"2^-16000 at 0", std::ldexp(1.0L, -16000), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Negligible(c.t, c.bidiagNorm), c.negligible);
  }
}

// Hand-traced through the four phases: A = (3) reduces to w = -3 with U = -1
// (6 · (-1/3) + 1), and the sign correction flips w and V.
TEST(svdcmp, OneByOne) {
  struct Case {
    Extended a, u, w, v;
  };
  const Case cases[] = {{3, -1, 3, -1}, {-3, -1, 3, 1}, {0, 1, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("A = " + std::to_string(static_cast<double>(c.a)));
    Decomposition d(std::vector<std::vector<Extended>>{{c.a}});
    EXPECT_EQ(d.RunQuietly(), 0);
    EXPECT_EQ(HexOf(d.a[1][1]), HexOf(c.u));
    EXPECT_EQ(HexOf(d.w[1]), HexOf(c.w));
    EXPECT_EQ(HexOf(d.v[1][1]), HexOf(c.v));
  }
}

// Both singular values come out of the reduction as -1; the sign correction
// negates the columns of V, turning its zeros negative.
TEST(svdcmp, IdentityTwoByTwoWithItsSignedZeros) {
  Decomposition d(std::vector<std::vector<Extended>>{{1, 0}, {0, 1}});
  EXPECT_EQ(d.RunQuietly(), 0);
  EXPECT_EQ(HexOf(d.w[1]), HexOf(1.0L));
  EXPECT_EQ(HexOf(d.w[2]), HexOf(1.0L));
  EXPECT_EQ(HexOf(d.a[1][1]), HexOf(-1.0L));
  EXPECT_EQ(HexOf(d.a[1][2]), HexOf(0.0L));
  EXPECT_EQ(HexOf(d.a[2][1]), HexOf(-0.0L));
  EXPECT_EQ(HexOf(d.a[2][2]), HexOf(-1.0L));
  EXPECT_EQ(HexOf(d.v[1][1]), HexOf(-1.0L));
  EXPECT_EQ(HexOf(d.v[1][2]), HexOf(-0.0L));
  EXPECT_EQ(HexOf(d.v[2][1]), HexOf(-0.0L));
  EXPECT_EQ(HexOf(d.v[2][2]), HexOf(-1.0L));
}

TEST(svdcmp, LeavesTheSingularValuesUnsorted) {
  Decomposition d(std::vector<std::vector<Extended>>{{1, 0}, {0, 2}});
  EXPECT_EQ(d.RunQuietly(), 0);
  EXPECT_EQ(d.w[1], 1.0L);
  EXPECT_EQ(d.w[2], 2.0L);
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j) {
      Extended expected = i == j ? -1.0L : 0.0L;
      EXPECT_EQ(d.a[i][j], expected) << "U " << i << "," << j;
      EXPECT_EQ(d.v[i][j], expected) << "V " << i << "," << j;
    }
}

TEST(svdcmp, NoColumnsTouchesNothing) {
  for (int m : {int{0}, int{2}}) {
    SCOPED_TRACE("m = " + std::to_string(m));
    Decomposition d(m, 0);
    for (int i = 0; i <= m; ++i) d.a[i][0] = 9.5L;
    d.w[0] = 9.5L;
    d.v[0][0] = 9.5L;
    EXPECT_EQ(d.RunQuietly(), 0);
    for (int i = 0; i <= m; ++i) EXPECT_EQ(d.a[i][0], 9.5L);
    EXPECT_EQ(d.w[0], 9.5L);
    EXPECT_EQ(d.v[0][0], 9.5L);
  }
}

// Bits from tests/exact_model.py, an exact-rational model of the algorithm that
// applies every Extended rounding and every Real48 narrowing explicitly. The
// elements are Extended quotients, so that no step is exact by luck of small
// integers and every narrowing shows.
TEST(svdcmp, GivesTheBitsOfTheExactModel) {
  struct Case {
    const char* name;
    std::vector<std::vector<Extended>> numerators;
    Extended divisor;
    const char* bits;
  };
  const Case cases[] = {
      {"3 x 3 tridiagonal",
       {{2, -1, 0}, {1, 3, 1}, {0, 1, 4}},
       3,
       "U 4d 59 00 7f 58 e2 0d a9 fb 3f\n"
       "U 0f ff ff 52 bc d4 f9 fa fe 3f\n"
       "U 54 ab 48 f1 14 a8 53 b7 fc bf\n"
       "U c9 fd ff 33 15 7f c5 8c fe bf\n"
       "U 0b 19 00 53 81 54 4c c7 fc 3f\n"
       "U ba 10 30 ff 55 53 ef cf fe 3f\n"
       "U 5c 00 00 57 05 2f c6 d4 fe bf\n"
       "U 96 68 ff 98 2d 2f 9c 80 fa bf\n"
       "U e1 e0 71 66 c5 20 1f 8e fe bf\n"
       "w 00 00 00 c0 86 1b e5 c6 ff 3f\n"
       "w 00 00 00 1c e9 78 9b bb fe 3f\n"
       "w 00 00 00 44 86 ec 7b d8 fe 3f\n"
       "V a7 42 ff 97 58 e2 0d a9 fb bf\n"
       "V fe 01 00 50 bc d4 f9 fa fe 3f\n"
       "V e1 00 00 f2 14 a8 53 b7 fc 3f\n"
       "V b3 04 00 2f 15 7f c5 8c fe bf\n"
       "V e6 ca ff 54 81 54 4c c7 fc bf\n"
       "V f5 ff ff 00 56 53 ef cf fe 3f\n"
       "V 3e ff ff 52 05 2f c6 d4 fe bf\n"
       "V 0d 41 01 74 2d 2f 9c 80 fa 3f\n"
       "V fe ff ff 66 c5 20 1f 8e fe bf\n"},
      {"3 x 3 of rank 2, through the cancellation of a superdiagonal element",
       {{2, 1, 1}, {1, 1, 0}, {1, 0, 1}},
       7,
       "U 00 00 00 61 80 eb 05 d1 fe bf\n"
       "U 00 00 00 81 2c 3a cd 93 fe 3f\n"
       "U 00 00 00 00 00 78 68 d6 d0 bf\n"
       "U 00 00 00 62 80 eb 05 d1 fd bf\n"
       "U 00 00 00 82 2c 3a cd 93 fe bf\n"
       "U 2c df 0f fa 33 f3 04 b5 fe 3f\n"
       "U 00 00 00 62 80 eb 05 d1 fd bf\n"
       "U 00 00 00 82 2c 3a cd 93 fe bf\n"
       "U 84 dd 84 fa 33 f3 04 b5 fe bf\n"
       "w 00 00 00 6e db b6 6d db fd 3f\n"
       "w 00 00 00 07 6d 3f ae 98 ad 3f\n"
       "w 00 00 00 49 92 24 49 92 fc 3f\n"
       "V f0 97 03 61 80 eb 05 d1 fe bf\n"
       "V 04 eb fa 81 2c 3a cd 93 fe bf\n"
       "V d0 24 59 04 70 ad 77 d3 d5 bf\n"
       "V 21 d0 f8 5f 80 eb 05 d1 fd bf\n"
       "V 7e 8a 02 81 2c 3a cd 93 fe 3f\n"
       "V 88 1c 58 fa 33 f3 04 b5 fe 3f\n"
       "V 21 d0 f8 5f 80 eb 05 d1 fd bf\n"
       "V 7e 8a 02 81 2c 3a cd 93 fe 3f\n"
       "V 78 e3 a7 f9 33 f3 04 b5 fe bf\n"},
      {"5 x 5",
       {{5, 8, 5, 5, 7},
        {9, -3, -4, 7, 6},
        {-4, -6, 5, 0, -5},
        {-7, 8, -8, 3, 5},
        {-4, -9, 7, -7, -8}},
       7,
       "U a2 ff ff a6 56 ea 68 d0 fd bf\n"
       "U 83 00 00 55 0f c7 bc 95 fd 3f\n"
       "U 80 fe ff b9 26 90 c4 d2 fc bf\n"
       "U 3a f1 f2 37 b0 27 b6 ed fc 3f\n"
       "U 25 b3 ff 17 8f 59 cb ce fe bf\n"
       "U 3a ff ff 56 d6 56 ad b2 fd bf\n"
       "U 38 00 00 b9 2d 01 d6 9d fe 3f\n"
       "U 6c fe ff 4b 2c e0 65 91 fd bf\n"
       "U 04 fe f6 4f 71 09 94 a2 fd 3f\n"
       "U 35 69 00 2e d5 e1 0b 90 fe 3f\n"
       "U 0e 00 00 e4 cb ed 4f bc fd 3f\n"
       "U 4f fc ff 30 68 de ef b4 fa 3f\n"
       "U f2 ff ff 0d f0 b0 62 db fe bf\n"
       "U 05 2f 1b f1 76 05 70 b5 fd bf\n"
       "U bb a5 13 cd 96 94 59 d8 fa bf\n"
       "U ea 00 00 90 5c f4 9d c6 fd bf\n"
       "U c2 ff ff 69 cf f5 43 ba fe bf\n"
       "U dd 01 00 04 88 29 06 c1 fd bf\n"
       "U 83 0a f4 c3 8e a5 5a cb fd 3f\n"
       "U 06 f2 01 2c 7b 0e ab 91 fc 3f\n"
       "U 09 00 00 94 be d1 3c a7 fe 3f\n"
       "U 72 f9 ff 17 19 b4 df df fa 3f\n"
       "U c2 fd ff a6 85 13 ce ae f9 bf\n"
       "U 5d a9 ff b3 bb 2e e8 bf fe 3f\n"
       "U d9 e7 f4 8f 7b 69 51 b5 fb bf\n"
       "w 00 00 00 67 79 0d f6 df 00 40\n"
       "w 00 00 00 00 ba b5 5c 86 00 40\n"
       "w 00 00 00 4b 2d 8f da bd fe 3f\n"
       "w 00 00 00 b8 05 3c 22 ea fc 3f\n"
       "w 00 00 00 0b 43 9e cc bb ff 3f\n"
       "V 55 fe ff d7 26 54 cc 88 fd bf\n"
       "V 48 00 00 0e 4f 76 f8 cb fe 3f\n"
       "V c7 05 00 2e be cc 33 fd fd 3f\n"
       "V 88 3b 9a 44 a3 db 4d db fc bf\n"
       "V a7 ce 01 55 26 be 39 ed fa 3f\n"
       "V 6f 00 00 ef 62 f5 07 8c fe bf\n"
       "V db fe ff 1c 39 6e 18 d4 fd bf\n"
       "V ff fc ff 5f 00 88 3a 96 fd 3f\n"
       "V 33 d0 e1 b6 5a 7d 4a ac fd bf\n"
       "V 57 01 00 51 65 cf 07 93 fe bf\n"
       "V c5 00 00 27 a7 71 85 b9 fd 3f\n"
       "V 3e ff ff 7d d6 03 d8 bc fd 3f\n"
       "V 53 fd ff e4 c4 2c 58 81 fd bf\n"
       "V 00 0a 98 50 86 0e 87 f1 fb 3f\n"
       "V 9d 0b 00 41 d1 1b 2d cf fe bf\n"
       "V 8b ff ff a8 f3 49 81 d5 fd bf\n"
       "V be 01 00 e4 99 2c dc df fc 3f\n"
       "V 35 ff ff cc ba 68 2f c5 fe bf\n"
       "V 5a 3f 4f 10 19 56 1f d7 fd bf\n"
       "V 29 fc fc 35 bc b4 b4 bc fb 3f\n"
       "V e6 ff ff 16 a9 88 c4 91 fe bf\n"
       "V c3 04 00 52 e0 89 1e ca fb 3f\n"
       "V 23 fd ff 43 b6 ff 7b e2 fb bf\n"
       "V ac 4f fa 5b 3a 43 77 ce fe 3f\n"
       "V 95 d0 fc b8 1c 2a 38 ed fa bf\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decomposition d(c.numerators);
    for (int i = 1; i <= d.m; ++i)
      for (int j = 1; j <= d.n; ++j) d.a[i][j] = d.a[i][j] / c.divisor;
    EXPECT_EQ(d.RunQuietly(), 0);
    EXPECT_EQ(d.Bits(), c.bits);
  }
}

// max |XᵀX - I| over the columns of X (rows x cols).
Extended OrthogonalityError(Matrix x, int rows, int cols) {
  Extended worst = 0.0L;
  for (int i = 1; i <= cols; ++i)
    for (int j = 1; j <= cols; ++j) {
      Extended dot = 0.0L;
      for (int k = 1; k <= rows; ++k) dot += x[k][i] * x[k][j];
      worst = std::fmax(worst, std::fabs(dot - (i == j ? 1.0L : 0.0L)));
    }
  return worst;
}

// Tolerances for invariants only: A = U·W·Vᵀ, UᵀU = VᵀV = I, W >= 0. Real48
// rotations carry about 12 digits, so 1e-9 leaves room for growth with size.
TEST(svdcmp, RandomMatricesReconstructWithOrthogonalFactors) {
  std::mt19937_64 random(1234);
  std::normal_distribution<double> normal;
  struct Shape {
    int m, n;
  };
  std::vector<Shape> shapes;
  for (int n = 1; n <= 50; ++n) shapes.push_back({n, n});
  for (Shape tall : {Shape{3, 2}, Shape{7, 4}, Shape{20, 5}, Shape{40, 39}}) shapes.push_back(tall);
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(std::to_string(shape.m) + " x " + std::to_string(shape.n));
    Decomposition d(shape.m, shape.n);
    std::vector<std::vector<Extended>> original(shape.m + 1, std::vector<Extended>(shape.n + 1));
    Extended largest = 0.0L;
    for (int i = 1; i <= shape.m; ++i)
      for (int j = 1; j <= shape.n; ++j) {
        original[i][j] = d.a[i][j] = static_cast<Extended>(normal(random)) * 100.0L / 3.0L;
        largest = std::fmax(largest, std::fabs(original[i][j]));
      }
    ASSERT_EQ(d.RunQuietly(), 0);
    Extended worst = 0.0L;
    for (int i = 1; i <= shape.m; ++i)
      for (int j = 1; j <= shape.n; ++j) {
        Extended sum = 0.0L;
        for (int k = 1; k <= shape.n; ++k) sum += d.a[i][k] * d.w[k] * d.v[j][k];
        worst = std::fmax(worst, std::fabs(sum - original[i][j]));
      }
    EXPECT_LE(static_cast<double>(worst / largest), 1e-9);
    EXPECT_LE(static_cast<double>(OrthogonalityError(d.a, shape.m, shape.n)), 1e-9);
    EXPECT_LE(static_cast<double>(OrthogonalityError(d.v, shape.n, shape.n)), 1e-9);
    for (int k = 1; k <= shape.n; ++k) EXPECT_GE(d.w[k], 0.0L) << "w " << k;
  }
}

// The work vector's old contents are never read: garbage in it gives the bits
// of the allocating entry, call after call.
TEST(svdcmp, CallerWorkVectorGivesTheSameBits) {
  std::mt19937_64 random(99);
  std::uniform_real_distribution<double> uniform(-3.0, 3.0);
  const int n = 6;
  Vector work;
  AllocVector(work, n);
  for (int k = 0; k <= n; ++k) work[k] = 12345.0L + k;
  for (int trial = 0; trial < 5; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    Decomposition own(n, n);
    Decomposition shared(n, n);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) own.a[i][j] = shared.a[i][j] = uniform(random);
    svdcmp(own.a, n, n, own.w, own.v);
    svdcmp(shared.a, n, n, shared.w, shared.v, work);
    EXPECT_EQ(shared.Bits(), own.Bits());
  }
  FreeVector(work, n);
}

// 5·Q with Q a plane rotation by atan(3/4), so both singular values are 5. It
// was found by running the quiet mode over multiples of orthogonal matrices:
// with equal singular values the superdiagonal is rounding noise of about
// 2^-40 that the Real48 rotations cannot push below the 2^-64 test, so k = 2
// takes all 30 passes; pass 31's coarser test splits it off.
const std::vector<std::vector<Extended>> StuckAtThePass30Test = {{4, 3}, {-3, 4}};

// Converged on pass 31: the sign correction makes w[2] positive and negates
// column 2 of V. Bits from tests/exact_model.py.
const char StuckAtThePass30TestBits[] =
    "U 1b f4 0f 69 d8 c7 df c4 fd 3f\n"
    "U 78 43 72 53 ef 60 51 ec fe 3f\n"
    "U ff c0 17 53 ef 60 51 ec fe bf\n"
    "U 0e f9 c4 69 d8 c7 df c4 fd 3f\n"
    "w 00 00 00 01 00 00 00 a0 01 40\n"
    "w 00 00 00 01 00 00 00 a0 01 40\n"
    "V 6b 90 22 26 e6 56 8a dc fe 3f\n"
    "V 3b a7 05 87 fe f7 fd 81 fe 3f\n"
    "V 3b a7 05 87 fe f7 fd 81 fe bf\n"
    "V 6b 90 22 26 e6 56 8a dc fe 3f\n";

TEST(svdcmp, ASuperdiagonalStuckAtThePass30TestSplitsOffAfterIt) {
  Decomposition d(StuckAtThePass30Test);
  EXPECT_EQ(d.RunQuietly(), 0);
  EXPECT_EQ(d.Bits(), StuckAtThePass30TestBits);
  // A = U·W·Vᵀ, W >= 0.
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j) {
      Extended sum = d.a[i][1] * d.w[1] * d.v[j][1] + d.a[i][2] * d.w[2] * d.v[j][2];
      EXPECT_NEAR(static_cast<double>(sum), static_cast<double>(StuckAtThePass30Test[i - 1][j - 1]),
                  1e-9);
    }
  for (int k = 1; k <= 2; ++k) EXPECT_GE(d.w[k], 0.0L);
}

// (3 4 -4; -4 -2 -3; -2 1 -3) · 2^-103: at this scale the bulge h = y·s of
// the QR step falls below 2^-128 and narrows to zero, so the rotations stall
// and no test splits the block in 60 passes (tests/exact_model.py, whose
// Real48 has that end). Found by running the quiet mode over small integer
// matrices at tiny scales; SingularValues takes it on, unlike smaller ones.
const std::vector<std::vector<Extended>> NeverConverging = {
    {0x3p-103L, 0x4p-103L, -0x4p-103L},
    {-0x4p-103L, -0x2p-103L, -0x3p-103L},
    {-0x2p-103L, 0x1p-103L, -0x3p-103L}};
const char NoConvergenceLine[] = "no convergence in 60 svdcmp iterations\r\n";

TEST(svdcmp, NoConvergenceInQuietModeIsRecordedAsAMessageAndError207) {
  Decomposition d(NeverConverging);
  QuietRecord record{0, 0};
  Quiet = &record;
  svdcmp(d.a, d.m, d.n, d.w, d.v);
  Quiet = nullptr;
  EXPECT_EQ(record.messageCount, 1);
  EXPECT_EQ(record.failureCode, 207);
  EXPECT_EQ(PendingIoError, 0) << "no console operation may be attempted";
}

// abs(t) · 2^32 <= bidiagNorm, exactly: no rounding of a sum is involved.
TEST(CoarselyNegligible, HoldsUpTo2ToTheMinus32OfTheNorm) {
  struct Case {
    const char* name;
    Extended t;
    Extended bidiagNorm;
    bool negligible;
  };
  const Case cases[] = {
      {"2^-32 at 1", std::ldexp(1.0L, -32), 1, true},
      {"-2^-32 at 1", -std::ldexp(1.0L, -32), 1, true},
      {"2^-32 one unit up at 1", std::nextafter(std::ldexp(1.0L, -32), 1.0L), 1, false},
      {"2^-50 at 1, not negligible in the first 30 passes", std::ldexp(1.0L, -50), 1, true},
      {"the pass-30 residue, 3.0e-13 at 0.49999999999818", 3.0e-13L, 0.49999999999818L, true},
      {"1.5 · 2^-32 at 1.5", 1.5L * std::ldexp(1.0L, -32), 1.5L, true},
      {"2^-31 at 1", std::ldexp(1.0L, -31), 1, false},
      {"0 at 0", 0, 0, true},
      {"2^-16000 at 0", std::ldexp(1.0L, -16000), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CoarselyNegligible(c.t, ExtendedToReal48(c.bidiagNorm)), c.negligible);
  }
}

// One quiet run: the bits of U, w and V, the messages owed, the failure met
// and the trapping exception flags raised, the things a worker passes on.
struct QuietOutcome {
  std::string bits;  // U, w and V
  std::string w;
  int messages;
  int failure;
  int flags;
  bool gaveUp = false;  // SingularValues only
  bool operator==(const QuietOutcome&) const = default;
};

enum class Decomposer { Reference, Fast, ValuesOnly };

QuietOutcome RunQuietly(const std::vector<std::vector<Extended>>& rows, int m,
                        int n, Decomposer decomposer) {
  Decomposition d(m, n);
  for (int i = 1; i <= m; ++i)
    for (int j = 1; j <= n; ++j) d.a[i][j] = rows[i - 1][j - 1];
  Vector superdiag;
  AllocVector(superdiag, m);
  QuietRecord record{0, 0};
  bool gaveUp = false;
  ClearFloatFlags();
  Quiet = &record;
  if (decomposer == Decomposer::Reference)
    test::ReferenceSvdcmp(d.a, m, n, d.w, d.v);
  else if (decomposer == Decomposer::Fast)
    svdcmp(d.a, m, n, d.w, d.v);
  else
    gaveUp = !SingularValues(d.a, n, d.w, superdiag);
  Quiet = nullptr;
  int flags = GetFloatFlags() & (FlagInvalid | FlagZeroDivide | FlagOverflow);
  ClearFloatFlags();
  FreeVector(superdiag, m);
  std::string w;
  for (int k = 1; k <= n; ++k) w += "w " + HexOf(d.w[k]) + "\n";
  return {d.Bits(), w, record.messageCount, record.failureCode, flags, gaveUp};
}

using Rows = std::vector<std::vector<Extended>>;
using Random = std::mt19937_64;

// An element with all 64 significand bits in use, so that no step is exact by luck.
Extended Element(Random& random) {
  std::normal_distribution<double> normal;
  return static_cast<Extended>(normal(random)) / 3.0L;
}

Rows Gaussian(Random& random, int m, int n) {
  Rows rows(m, std::vector<Extended>(n));
  for (auto& row : rows)
    for (Extended& x : row) x = Element(random);
  return rows;
}

// Zero elements, rows and columns: zero scales in the reduction, zero w, cancellations.
Rows WithZeros(Random& random, int m, int n) {
  Rows rows = Gaussian(random, m, n);
  std::uniform_int_distribution<int> pick(0, 5);
  int kind = pick(random);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j)
      if ((kind <= 2 && pick(random) <= kind + 1) || (kind == 3 && i == n / 2) ||
          (kind == 4 && j == n / 2) || (kind == 5 && i != j))
        rows[i][j] = 0.0L;
  return rows;
}

// 5 times a signed permutation of 2 x 2 rotations by atan(3/4) and ±1 blocks:
// every singular value is 5, the case the non-convergence fixture comes from.
Rows RepeatedSingularValues(Random& random, int m, int n) {
  Rows block(n, std::vector<Extended>(n, 0.0L));
  std::uniform_int_distribution<int> pick(0, 3);
  for (int k = 0; k < n;) {
    int kind = k + 1 < n ? pick(random) : 3;
    if (kind == 0) {
      block[k][k] = 4, block[k][k + 1] = 3, block[k + 1][k] = -3, block[k + 1][k + 1] = 4;
      k += 2;
    } else if (kind == 1) {
      block[k][k] = 3, block[k][k + 1] = -4, block[k + 1][k] = 4, block[k + 1][k + 1] = 3;
      k += 2;
    } else {
      block[k][k] = kind == 2 ? -5 : 5;
      k += 1;
    }
  }
  std::vector<int> order(n);
  for (int k = 0; k < n; ++k) order[k] = k;
  std::shuffle(order.begin(), order.end(), random);
  Rows rows(m, std::vector<Extended>(n, 0.0L));
  for (int i = 0; i < n; ++i) rows[i] = block[order[i]];
  return rows;
}

// B·C with small integers and an inner size below n: exactly rank deficient.
Rows RankDeficient(Random& random, int m, int n) {
  std::uniform_int_distribution<int> small(-3, 3);
  int rank = std::uniform_int_distribution<int>(0, n - 1)(random);
  Rows b(m, std::vector<Extended>(rank)), c(rank, std::vector<Extended>(n));
  for (auto& row : b)
    for (Extended& x : row) x = small(random);
  for (auto& row : c)
    for (Extended& x : row) x = small(random);
  Rows rows(m, std::vector<Extended>(n, 0.0L));
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < rank; ++k) rows[i][j] = b[i][k] * c[k][j] + rows[i][j];
  return rows;
}

// Near the ends of the Real48 range, where narrowed scalars underflow to zero
// or overflow with 205.
Rows Scaled(Random& random, int m, int n) {
  const int exponents[] = {-127, -120, -100, -64, 64, 100, 118, 124};
  int e = exponents[std::uniform_int_distribution<int>(0, 7)(random)];
  Rows rows = Gaussian(random, m, n);
  for (auto& row : rows)
    for (Extended& x : row) x = std::ldexp(x, e);
  return rows;
}

// Rows and columns on scales 2^-12 apart: tiny superdiagonal elements and
// negligibility tests that go either way.
Rows Graded(Random& random, int m, int n) {
  Rows rows = Gaussian(random, m, n);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) rows[i][j] = std::ldexp(rows[i][j], -12 * (i + j));
  return rows;
}

// The real use: Cᵀ of two standardised configurations of some points in p
// dimensions, the target a noisy or exact rotation of the reference or unrelated.
Rows CrossProductOfConfigurations(Random& random, int p, int) {
  int points =
      static_cast<int>(std::uniform_int_distribution<int>(p + 1, p + 40)(random));
  int dims = static_cast<int>(p);
  int kind = std::uniform_int_distribution<int>(0, 3)(random);
  Matrix x, y, xs, ys, xt, c;
  AllocMatrix(x, points, dims);
  AllocMatrix(y, points, dims);
  AllocMatrix(xs, points, dims);
  AllocMatrix(ys, points, dims);
  AllocMatrix(xt, dims, points);
  AllocMatrix(c, dims, dims);
  for (int i = 1; i <= points; ++i)
    for (int j = 1; j <= dims; ++j) x[i][j] = Element(random);
  for (int i = 1; i <= points; ++i)
    for (int j = 1; j <= dims; ++j) {
      Extended turned = j == 1 ? x[i][dims] : x[i][j - 1];
      y[i][j] = kind == 0   ? Element(random)
                : kind == 1 ? x[i][j] * 0.5L + Element(random)
                : kind == 2 ? turned + Element(random) / 100.0L
                            : turned;
    }
  Standardize(x, xs, points, dims);
  Standardize(y, ys, points, dims);
  TransposeRect(xs, xt, points, dims);
  CrossProduct(xt, ys, c, points, dims);
  Rows rows(p, std::vector<Extended>(p));
  for (int i = 0; i < p; ++i)
    for (int j = 0; j < p; ++j) rows[i][j] = c[i + 1][j + 1];
  FreeMatrix(x, points, dims);
  FreeMatrix(y, points, dims);
  FreeMatrix(xs, points, dims);
  FreeMatrix(ys, points, dims);
  FreeMatrix(xt, dims, points);
  FreeMatrix(c, dims, dims);
  return rows;
}

// PROCRUSTES_SVD_SOAK=k runs k times as many matrices, for a longer check.
int SoakFactor() {
  const char* text = std::getenv("PROCRUSTES_SVD_SOAK");
  int factor = text != nullptr ? std::atoi(text) : 1;
  return factor > 0 ? factor : 1;
}

// The optimised svdcmp against the straightforward one kept in tests/: the
// same bits of U, w and V, the same messages, failures and exception flags.
TEST(svdcmp, MatchesTheReferenceBitForBit) {
  struct Family {
    const char* name;
    std::function<Rows(Random&, int, int)> make;
    int count;     // matrices per run
    int smallest;  // order n, drawn from smallest..largest
    int largest;
    bool tall;  // m up to n + 3, else m = n
    // SingularValues leaves the matrix to svdcmp only where a scale of the
    // reduction comes near the ends of the Real48 range: never for the cross-products of the
    // test, at least once among the scales built to reach those ends.
    enum { Never, Sometimes, May } refusals;
  };
  const Family families[] = {
      {"gaussian", Gaussian, 800, 1, 12, true, Family::Never},
      {"exact zeros", WithZeros, 500, 1, 12, true, Family::Never},
      {"repeated singular values", RepeatedSingularValues, 500, 2, 12, true, Family::Never},
      // Exact rank deficiency leaves rounding residues of any size in the reduction.
      {"rank deficient", RankDeficient, 500, 1, 12, true, Family::May},
      {"tiny and huge scales", Scaled, 400, 1, 12, true, Family::Sometimes},
      {"graded", Graded, 300, 2, 12, false, Family::May},
      {"cross-products of configurations", CrossProductOfConfigurations, 1500, 1, 12, false,
       Family::Never},
      {"p = 2 and 3 cross-products", CrossProductOfConfigurations, 3000, 2, 3, false,
       Family::Never},
      {"20 x 20 cross-products", CrossProductOfConfigurations, 6, 20, 20, false, Family::Never},
      {"20 x 20 gaussian", Gaussian, 4, 20, 20, false, Family::Never},
      {"20 x 20 rank deficient", RankDeficient, 4, 20, 20, false, Family::May},
      {"100 x 100 cross-product", CrossProductOfConfigurations, 1, 100, 100, false, Family::Never},
      {"100 x 100 gaussian", Gaussian, 1, 100, 100, false, Family::Never},
  };
  Random random(2024);
  const int soak = SoakFactor();
  int mismatches = 0;
  for (const Family& family : families) {
    SCOPED_TRACE(family.name);
    int refusals = 0;
    for (int trial = 0; trial < family.count * soak && mismatches < 5; ++trial) {
      int n = std::uniform_int_distribution<int>(family.smallest, family.largest)(random);
      int m = n + (family.tall ? std::uniform_int_distribution<int>(0, 3)(random) : 0);
      Rows rows = family.make(random, m, n);
      auto rowsM = static_cast<int>(rows.size());
      auto colsN = static_cast<int>(n);
      QuietOutcome expected = RunQuietly(rows, rowsM, colsN, Decomposer::Reference);
      QuietOutcome fast = RunQuietly(rows, rowsM, colsN, Decomposer::Fast);
      if (rowsM == colsN) {
        // The values alone: w, messages and failures as in the full run, or a
        // refusal before any message, left to the full decomposition.
        QuietOutcome values = RunQuietly(rows, rowsM, colsN, Decomposer::ValuesOnly);
        if (values.gaveUp) {
          ++refusals;
          EXPECT_EQ(values.messages, 0) << "trial " << trial;
        } else if (values.w != expected.w || values.messages != expected.messages ||
                   values.failure != expected.failure || values.flags != expected.flags) {
          ++mismatches;
          ADD_FAILURE() << "trial " << trial << ", values only, " << colsN << " x " << colsN
                        << ": messages " << values.messages << " / " << expected.messages
                        << ", failure " << values.failure << " / " << expected.failure << ", flags "
                        << values.flags << " / " << expected.flags << "\nvalues:\n"
                        << values.w << "reference:\n"
                        << expected.w;
        }
      }
      if (!(fast == expected)) {
        ++mismatches;
        ADD_FAILURE() << "trial " << trial << ", " << rowsM << " x " << colsN << ": messages "
                      << fast.messages << " / " << expected.messages << ", failure " << fast.failure
                      << " / " << expected.failure << ", flags " << fast.flags << " / "
                      << expected.flags << "\nfast:\n"
                      << fast.bits << "reference:\n"
                      << expected.bits;
      }
    }
    if (family.refusals == Family::Never) {
      EXPECT_EQ(refusals, 0);
    }
    if (family.refusals == Family::Sometimes) {
      EXPECT_GT(refusals, 0);
    }
  }
}

// Both fixtures and multiples of them through all three: what the reference
// does past pass 30 (converging later, or failing at pass 60), the others do.
TEST(svdcmp, MatchesTheReferenceBeyond30Passes) {
  struct Case {
    const char* name;
    const Rows& rows;
    Extended scale;
  };
  const Case cases[] = {
      {"stuck at the pass-30 test", StuckAtThePass30Test, 1.0L},
      {"stuck, / 3", StuckAtThePass30Test, 1.0L / 3.0L},
      {"stuck, 1e-30", StuckAtThePass30Test, 1e-30L},
      {"stuck, 1e30", StuckAtThePass30Test, 1e30L},
      {"never converging", NeverConverging, 1.0L},
      {"never converging, / 3", NeverConverging, 1.0L / 3.0L},
      {"never converging, 2^-10", NeverConverging, 0x1p-10L},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rows rows = c.rows;
    for (auto& row : rows)
      for (Extended& x : row) x = x * c.scale;
    const auto n = static_cast<int>(rows.size());
    QuietOutcome expected = RunQuietly(rows, n, n, Decomposer::Reference);
    QuietOutcome fast = RunQuietly(rows, n, n, Decomposer::Fast);
    QuietOutcome values = RunQuietly(rows, n, n, Decomposer::ValuesOnly);
    EXPECT_EQ(fast, expected);
    EXPECT_FALSE(values.gaveUp);
    EXPECT_EQ(values.w, expected.w);
    EXPECT_EQ(values.messages, expected.messages);
    EXPECT_EQ(values.failure, expected.failure);
    EXPECT_EQ(values.flags, expected.flags);
    // A message comes only with the failure it announces.
    if (expected.messages != 0) {
      EXPECT_EQ(expected.failure, 207);
    }
    EXPECT_LE(expected.messages, 1);
  }
  QuietOutcome stuck = RunQuietly(StuckAtThePass30Test, 2, 2, Decomposer::Reference);
  EXPECT_EQ(stuck.messages, 0);
  EXPECT_EQ(stuck.failure, 0);
  QuietOutcome never = RunQuietly(NeverConverging, 3, 3, Decomposer::Reference);
  EXPECT_EQ(never.messages, 1);
  EXPECT_EQ(never.failure, 207);
  EXPECT_EQ(never.flags, 0) << "no trap: the failure is the pass limit's";
}

// In a child whose console is a file and whose input a pipe that never ends:
// the message, a warning, which only the dialogue's hook writes on the
// console, then the report of error 207 at svdcmp, without waiting for a line
// (a wait would meet the alarm).
TEST(svdcmp, NonConvergenceTellsTheUserAndEndsTheRunWith207) {
  struct Case {
    const char* name;
    void (*run)(const std::function<void()>&);
    std::string console;
    const char* errors;
  } cases[] = {
      {"as the dialogue runs it", test::AsTheDialogue,
       std::string(NoConvergenceLine) + "Runtime error 207 at svdcmp.\r\n",
       "^procrustes: the singular value decomposition did not converge in 60 iterations\n$"},
      {"outside a call: the kernel writes nothing on the console", test::AsTheConsole,
       "Runtime error 207 at svdcmp.\r\n",
       "^procrustes: warning: no convergence in 60 svdcmp iterations\n"
       "procrustes: the singular value decomposition did not converge in 60 iterations\n$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    EXPECT_EXIT(
        {
          int out = open(dir.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
          int ends[2];
          if (pipe(ends) != 0) _exit(1);
          dup2(ends[0], 0);
          dup2(out, 1);
          alarm(20);
          StartRuntime();
          c.run([] {
            Decomposition d(NeverConverging);
            svdcmp(d.a, d.m, d.n, d.w, d.v);
          });
          TerminateProgram(1);
        },
        ::testing::ExitedWithCode(207), c.errors);
    EXPECT_EQ(dir.Read("out"), c.console);
  }
}

}  // namespace
}  // namespace procrustes
