// Tests of PROTEST: the fit statistic, the parallel loop against the sequential one and an
// independent test.
#include "protest/protest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fit_cases.h"
#include "matrix/products.h"
#include "procrustes/fit.h"
#include "procrustes/standardize.h"
#include "protest/permutation_engine.h"
#include "protest/permute_rows.h"
#include "protest/random_source.h"
#include "protest/reference.h"
#include "reference_fit.h"
#include "svd/svdcmp.h"
#include "test_support.h"

namespace procrustes {
namespace {

using test::HexOf;
using test::OwnedMatrix;
using test::Table;

// Both configurations standardised, and the residual sum of squares computed
// the way the analysis computes the one it writes.
struct Standardised {
  int n, p;
  OwnedMatrix xs, ys, xsT;
  Real48 rss;
  Standardised(const Table& x, const Table& y)
      : n(static_cast<int>(x.size())),
        p(static_cast<int>(x[0].size())),
        xs(n, p),
        ys(n, p),
        xsT(p, n) {
    OwnedMatrix xm(x), ym(y), c(p, p), v(p, p);
    Vector w = nullptr;
    AllocVector(w, p);
    Standardize(xm.m, xs.m, n, p);
    Standardize(ym.m, ys.m, n, p);
    TransposeRect(xs.m, xsT.m, n, p);
    CrossProduct(xsT.m, ys.m, c.m, n, p);
    svdcmp(c.m, p, p, w, v.m);
    rss = ResidualSumOfSquares(SumOfSingularValues(w, p));
    FreeVector(w, p);
  }
};

TEST(FitStatistic, IsTheAnalysisResidualSumOfSquaresBitForBit) {
  for (const test::FitCase& c : test::FitCases()) {
    SCOPED_TRACE(c.name);
    Standardised s(c.x, c.y);
    EXPECT_EQ(HexOf(FitStatistic(s.xs.m, s.ys.m, s.n, s.p)), HexOf(s.rss));
  }
}

struct Shape {
  int n, p;
};
const Shape Shapes[] = {{2, 1}, {3, 2}, {4, 1}, {5, 3}, {9, 4}, {17, 5}, {6, 6}, {12, 7}};

void ExpectFitStatisticOfThePermutedCopies(const Standardised& s) {
  ProtestData data = MakeProtestData(s.xsT.m, s.ys.m, s.n, s.p);
  PermutationWork work;
  AllocPermutationWork(work, s.n, s.p);
  RandomState = 0;
  std::uint32_t state = 0;
  for (int i = 1; i <= 40; ++i) {
    SCOPED_TRACE("permutation " + std::to_string(i));
    OwnedMatrix z(s.n, s.p);
    PermuteRows(s.ys.m, s.p, s.n, z.m);
    Real48 sequential = FitStatistic(s.xs.m, z.m, s.n, s.p);
    EXPECT_EQ(HexOf(PermutedStatistic(data, work, state)), HexOf(sequential));
    EXPECT_EQ(state, RandomState);
  }
  FreePermutationWork(work);
}

// A target whose second column is some 10^-36 of its first: the cross-products'
// second columns come near the bottom of the Real48 range, where the statistic
// cannot skip U and V.
Table WithATinyColumn(Table y) {
  for (auto& row : y) row[1] = row[1] * 1e-36;
  return y;
}

// The worker's statistic reads the target through shuffled row offsets and
// the reference as doubles, and leaves out U and V; it must give
// FitStatistic's bits on PermuteRows' copy, the orders that are the rows' own
// included.
TEST(PermutedStatistic, IsFitStatisticOfThePermutedCopy) {
  unsigned seed = 500;
  for (const Shape& shape : Shapes) {
    SCOPED_TRACE(std::to_string(shape.n) + " x " + std::to_string(shape.p));
    Standardised s(test::RandomTable(shape.n, shape.p, seed),
                   test::RandomTable(shape.n, shape.p, seed + 1));
    seed += 2;
    ExpectFitStatisticOfThePermutedCopies(s);
  }
}

TEST(PermutedStatistic, DecomposesInFullNearTheEndsOfTheRange) {
  Standardised s(test::RandomTable(8, 2, 77), WithATinyColumn(test::RandomTable(8, 2, 78)));
  // The observed cross-product is one of those the values alone refuse.
  OwnedMatrix c(2, 2);
  Vector w = nullptr, superdiag = nullptr;
  AllocVector(w, 2);
  AllocVector(superdiag, 2);
  CrossProduct(s.xsT.m, s.ys.m, c.m, s.n, s.p);
  EXPECT_FALSE(SingularValues(c.m, 2, w, superdiag));
  FreeVector(w, 2);
  FreeVector(superdiag, 2);
  ExpectFitStatisticOfThePermutedCopies(s);
}

// The loop as first described: shuffle, refit, count, on one thread.
Real48 SequentialProbability(const Standardised& s, std::int32_t permutations) {
  Real48 observed = FitStatistic(s.xs.m, s.ys.m, s.n, s.p);
  int count = 1;
  for (std::int32_t i = 1; i <= permutations - 1; ++i) {
    OwnedMatrix z(s.n, s.p);
    PermuteRows(s.ys.m, s.p, s.n, z.m);
    if (observed >= FitStatistic(s.xs.m, z.m, s.n, s.p)) ++count;
  }
  return static_cast<Extended>(count) / static_cast<Extended>(permutations);
}

// On every core, in chunks and through a ring of results: the same P and the
// random source left where one thread leaves it, for counts below and above
// a chunk and beyond the ring's length.
TEST(RunProtest, CountsAsTheSequentialLoopDoes) {
  const std::int32_t counts[] = {1, 2, 3, 17, 333, 5000};
  unsigned seed = 700;
  for (const Shape& shape : Shapes) {
    Table x = test::RandomTable(shape.n, shape.p, seed),
          y = test::RandomTable(shape.n, shape.p, seed + 1);
    seed += 2;
    Standardised s(x, y);
    OwnedMatrix xm(x), ym(y);
    for (std::int32_t permutations : counts) {
      SCOPED_TRACE(std::to_string(shape.n) + " x " + std::to_string(shape.p) +
                   ", N = " + std::to_string(permutations));
      RandomState = 0;
      Real48 sequential = SequentialProbability(s, permutations);
      std::uint32_t end = RandomState;
      RandomState = 0;
      EXPECT_EQ(HexOf(RunProtest(xm.m, ym.m, s.n, s.p, permutations)), HexOf(sequential));
      EXPECT_EQ(RandomState, end);
      RandomState = 0;
      ProtestRun run = StartProtest(s.xsT.m, s.ys.m, s.n, s.p, permutations, s.rss, nullptr);
      EXPECT_EQ(HexOf(FinishProtest(run, permutations)), HexOf(sequential));
      EXPECT_EQ(RandomState, end);
    }
  }
}

// Counts from a permutation test written from its definition in double
// precision (reference_fit.cc), which shares no code with the program. The
// fixtures keep every other arrangement's statistic well away from the
// observed one, so rounding cannot decide a count.
TEST(RunProtest, AgreesWithAnIndependentPermutationTest) {
  struct Case {
    const char* name;
    Table x, y;
    std::int32_t permutations;
    double byHand;  // 0 when only the independent test gives P
  } cases[] = {
      {"N = 1 makes no permutation", test::RandomTable(5, 2, 1), test::RandomTable(5, 2, 2), 1,
       1.0},
      // The first shuffle of three rows from the start is (1, 2, 3): a tie, counted.
      {"N = 2, three rows", test::RandomTable(3, 2, 3), test::RandomTable(3, 2, 4), 2, 1.0},
      // The first shuffle of four rows is (1, 2, 4, 3); this pair fits worse so.
      {"N = 2, four rows",
       {{0, 0}, {4, 0}, {4, 3}, {0, 3}},
       {{0, 1}, {4, 0}, {5, 3}, {0, 4}},
       2,
       0.5},
      {"related 10 x 3", test::RandomTable(10, 3, 5), test::RandomTable(10, 3, 5), 4464, 0},
      {"unrelated 10 x 3", test::RandomTable(10, 3, 6), test::RandomTable(10, 3, 7), 4464, 0},
      {"unrelated 7 x 1", test::RandomTable(7, 1, 8), test::RandomTable(7, 1, 9), 4464, 0},
      {"unrelated 6 x 2", test::RandomTable(6, 2, 10), test::RandomTable(6, 2, 11), 999, 0},
  };
  // A related pair: the target is the reference with noise, so P is small.
  for (std::size_t i = 0; i < cases[3].y.size(); ++i)
    cases[3].y[i][0] += static_cast<double>(i % 3) / 4.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double closest = 0;
    double expected = test::ProbabilityInDouble(c.x, c.y, c.permutations, &closest);
    ASSERT_GT(closest, 1e-7) << "a fixture whose count rounding could decide";
    if (c.byHand != 0) {
      EXPECT_EQ(expected, c.byHand);
    }
    OwnedMatrix x(c.x), y(c.y);
    RandomState = 0;
    Real48 p = RunProtest(x.m, y.m, x.rows, x.columns, c.permutations);
    EXPECT_EQ(std::lround(p.value * c.permutations), std::lround(expected * c.permutations));
    EXPECT_NEAR(p.value, expected, 1e-11);
  }
}

}  // namespace
}  // namespace procrustes
