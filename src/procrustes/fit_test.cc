// Tests of the rotation fit's figures: S, RSS and m12 against an independent double-precision fit.
#include "procrustes/fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "fit_cases.h"
#include "matrix/products.h"
#include "procrustes/standardize.h"
#include "reference_fit.h"
#include "svd/svdcmp.h"
#include "test_support.h"

namespace procrustes {
namespace {

using test::FitCase;
using test::OwnedMatrix;

struct VectorOf {
  Vector v = nullptr;
  int n;
  explicit VectorOf(int size) : n(size) { AllocVector(v, n); }
  ~VectorOf() { FreeVector(v, n); }
};

// The figures as the analysis computes them, step by step with its procedures.
struct ProgramFigures {
  std::vector<Extended> w;
  Real48 s, rss, m12;
};

ProgramFigures FiguresOf(const FitCase& c) {
  OwnedMatrix x(c.x), y(c.y);
  int n = x.rows, p = x.columns;
  OwnedMatrix xs(n, p), ys(n, p), t(p, n), cross(p, p), v(p, p);
  VectorOf w(p);
  Standardize(x.m, xs.m, n, p);
  Standardize(y.m, ys.m, n, p);
  TransposeRect(xs.m, t.m, n, p);
  CrossProduct(t.m, ys.m, cross.m, n, p);
  svdcmp(cross.m, p, p, w.v, v.m);
  ProgramFigures f;
  f.w.assign(w.v + 1, w.v + 1 + p);
  f.s = SumOfSingularValues(w.v, p);
  f.rss = ResidualSumOfSquares(f.s);
  f.m12 = 1.0L - f.s * f.s;  // the analysis' m12, from the same Real48 S
  return f;
}

// The Real48 values carry 40 bits; after standardisation and the 80-bit
// decomposition they must agree with an exact fit far below the 4 decimals
// the file shows: 1e-9 catches any wrong formula, sign or scale.
TEST(RotationFit, FiguresAgreeWithAnIndependentFit) {
  for (const FitCase& c : test::FitCases()) {
    SCOPED_TRACE(c.name);
    test::ReferenceFit reference = test::FitInDouble(c.x, c.y);
    ProgramFigures program = FiguresOf(c);

    std::vector<double> w(program.w.begin(), program.w.end()), sigma = reference.sigma;
    std::sort(w.begin(), w.end());
    std::sort(sigma.begin(), sigma.end());
    for (std::size_t i = 0; i < w.size(); ++i) EXPECT_NEAR(w[i], sigma[i], 1e-9) << "w " << i;

    double trace = 0;
    for (double value : reference.sigma) trace += value;
    EXPECT_NEAR(program.s.value, trace, 1e-9);
    EXPECT_NEAR(program.rss.value, reference.rss, 1e-9);
    EXPECT_NEAR(program.m12.value, reference.m12, 1e-9);
    if (reference.fullRank) {
      // The least-squares identity the RSS relies on: with an orthogonal H the
      // residuals' squares add up to 2(1 - S).
      double squares = 0;
      for (double e : reference.e) squares += e * e;
      EXPECT_NEAR(squares, reference.rss, 1e-12);
    }
    if (c.byHand) {
      EXPECT_NEAR(program.rss.value, c.rss, 1e-9);
      EXPECT_NEAR(program.m12.value, c.m12, 1e-9);
    }
  }
}

// The D rule of the analysis needs a true 0 in w, not a tiny value: the hand
// case's C = diag(1/2, 0) is exact, and so must its decomposition be.
TEST(RotationFit, ExactlySingularCrossProductGivesAZeroSingularValue) {
  for (const FitCase& c : test::FitCases()) {
    if (c.name != "a singular value of exactly 0" && c.name != "p = 1, uncorrelated") continue;
    SCOPED_TRACE(c.name);
    ProgramFigures program = FiguresOf(c);
    EXPECT_EQ(std::count(program.w.begin(), program.w.end(), 0.0L), 1);
  }
}

TEST(SumOfSingularValues, AddsSignedValuesRoundingEachPartialSum) {
  struct Case {
    const char* name;
    std::vector<Extended> w;
    double sum;
  } cases[] = {
      {"signs kept: 1/4 - 1/2 + 1/8", {0.25L, -0.5L, 0.125L}, -0.125},
      // Each 2^-41 is a quarter unit of 1 in Real48 and is lost at its own
      // narrowing; summed in Extended first they would make half a unit and
      // round up to 1 + 2^-39.
      {"narrowed after every addition", {1.0L, std::ldexp(1.0L, -41), std::ldexp(1.0L, -41)}, 1.0},
      {"none", {}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int p = static_cast<int>(c.w.size());
    VectorOf w(p > 0 ? p : 1);
    for (int i = 1; i <= p; ++i) w.v[i] = c.w[static_cast<std::size_t>(i - 1)];
    EXPECT_EQ(SumOfSingularValues(w.v, p).value, c.sum);
  }
}

}  // namespace
}  // namespace procrustes
