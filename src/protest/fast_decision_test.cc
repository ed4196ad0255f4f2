// The double-precision decision against the exact statistic of the same arrangement:
// never a wrong answer, the same counts, and the share of arrangements it leaves.
#include "protest/fast_decision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "matrix/products.h"
#include "procrustes/standardize.h"
#include "protest/permutation_engine.h"
#include "protest/random_source.h"
#include "protest/reference.h"
#include "system/termination.h"
#include "test_support.h"

namespace procrustes {
namespace {

constexpr double Pi = 3.14159265358979323846;

// Standardised reference and target with the engine's data, from raw doubles
// (row-major n x p).
struct Standardised {
  int n, p;
  Matrix a = nullptr, b = nullptr;
  ProtestData data;
  Standardised(int rows, int cols, const std::vector<double>& x, const std::vector<double>& y,
        bool rotationOnly = false)
      : n(rows), p(cols) {
    const auto n16 = static_cast<std::int16_t>(n), p16 = static_cast<std::int16_t>(p);
    Matrix rx, ry, t;
    AllocMatrix(rx, n16, p16);
    AllocMatrix(ry, n16, p16);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= p; ++j) {
        rx[i][j] = static_cast<Extended>(x[static_cast<std::size_t>((i - 1) * p + j - 1)]);
        ry[i][j] = static_cast<Extended>(y[static_cast<std::size_t>((i - 1) * p + j - 1)]);
      }
    AllocMatrix(a, n16, p16);
    AllocMatrix(b, n16, p16);
    Standardize(rx, a, n16, p16);
    Standardize(ry, b, n16, p16);
    AllocMatrix(t, p16, n16);
    TransposeRect(a, t, n16, p16);
    data = MakeProtestData(t, b, n16, p16);
    data.rotationOnly = rotationOnly;
    FreeMatrix(t, p16, n16);
    FreeMatrix(rx, n16, p16);
    FreeMatrix(ry, n16, p16);
  }
  ~Standardised() {
    FreeMatrix(a, static_cast<std::int16_t>(n), static_cast<std::int16_t>(p));
    FreeMatrix(b, static_cast<std::int16_t>(n), static_cast<std::int16_t>(p));
  }
};

// Gaussian rows; the target follows the reference with this weight (0: unrelated).
void RandomPair(int n, int p, double weight, unsigned seed, std::vector<double>& x,
                std::vector<double>& y) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal;
  x.assign(static_cast<std::size_t>(n * p), 0);
  y.assign(x.size(), 0);
  for (std::size_t e = 0; e < x.size(); ++e) x[e] = normal(random);
  for (std::size_t e = 0; e < x.size(); ++e) y[e] = weight * x[e] + normal(random);
}

// A regular polygon of n vertices in the plane, in the first two of p columns.
std::vector<double> Polygon(int n, int p) {
  std::vector<double> x(static_cast<std::size_t>(n * p), 0);
  for (int i = 0; i < n; ++i) {
    x[static_cast<std::size_t>(i * p)] = std::cos(2 * Pi * i / n);
    x[static_cast<std::size_t>(i * p + 1)] = std::sin(2 * Pi * i / n);
  }
  return x;
}

struct Tally {
  long decided = 0, wrong = 0, arrangements = 0;
  long bounded = 0;          // arrangements whose double figure the decision would use
  double worstShare = 0;     // the largest |exact - double figure| / margin among them
};

// Every arrangement of `count` drawn from `seed`: its exact statistic, and the
// decision against each observed value given, which must agree with it.
std::vector<Real48> CheckEachArrangement(const Standardised& s, const std::vector<double>& observedValues,
                                         int count, std::uint32_t seed, Tally& tally,
                                         bool observedFromTheArrangement) {
  PermutationWork work;
  AllocPermutationWork(work, static_cast<std::int16_t>(s.n), static_cast<std::int16_t>(s.p));
  std::vector<Real48> statistics;
  std::uint32_t state = seed;
  for (int i = 0; i < count; ++i) {
    ShuffleArrangement(s.data, work, state);
    std::vector<RowOffset> offsets(work.offsets, work.offsets + s.n);
    Real48 exact = Real48FromBytes({});
    bool failed = false;
    try {
      exact = StatisticOfShuffled(s.data, work);
    } catch (const Error&) {
      failed = true;  // only the exact path may meet it
    }
    if (!failed) statistics.push_back(exact);
    std::vector<double> observed = observedValues;
    if (observedFromTheArrangement && !failed) {
      // The arrangement's own statistic and its Real48 neighbours: the tightest ties.
      const double e = exact.value;
      observed.insert(observed.end(), {e, e * (1 + 0x1p-39), e * (1 - 0x1p-39)});
    }
    if (!failed)
      for (bool vectors : {true, false}) {
        UseVectorLoops(vectors);
        FastDecider fast;
        SetUpFastDecider(fast, s.data, exact);
        double statistic = 0, margin = 0;
        if (FastStatistic(fast, s.data, offsets.data(), statistic, margin)) {
          ++tally.bounded;
          tally.worstShare = std::max(tally.worstShare, std::fabs(exact.value - statistic) / margin);
        }
        ReleaseFastDecider(fast);
        UseVectorLoops(true);
      }
    for (double o : observed)
      // Both forms of the double loops, whose sums differ in order.
      for (bool vectors : {true, false}) {
        UseVectorLoops(vectors);
        FastDecider fast;
        SetUpFastDecider(fast, s.data, Real48(static_cast<Extended>(o)));
        FastOutcome outcome = DecideFast(fast, s.data, offsets.data());
        ReleaseFastDecider(fast);
        UseVectorLoops(true);
        ++tally.arrangements;
        if (outcome == FastOutcome::Undecided) continue;
        ++tally.decided;
        if (failed) {
          ++tally.wrong;
          continue;
        }
        const bool asGood = Real48(static_cast<Extended>(o)) >= exact;
        if ((outcome == FastOutcome::AsGood) != asGood) ++tally.wrong;
      }
  }
  FreePermutationWork(work);
  return statistics;
}

// Each decision agrees with the exact statistic, with the observed value in the
// middle of the distribution, at its ends, and equal to an arrangement's own.
TEST(DecideFast, NeverContradictsTheExactStatistic) {
  struct Case {
    const char* name;
    int n, p;
    double weight;
    bool rotationOnly;
    bool polygon;  // the reference a regular polygon (families of equal statistics)
  } cases[] = {
      {"5 x 1", 5, 1, 0.5, false, false},
      {"12 x 2 unrelated", 12, 2, 0, false, false},
      {"12 x 2 related, rotation only", 12, 2, 1, true, false},
      {"50 x 2 related", 50, 2, 2, false, false},
      {"30 x 3 unrelated", 30, 3, 0, false, false},
      {"30 x 3 related, rotation only", 30, 3, 1, true, false},
      {"60 x 4 unrelated, rotation only", 60, 4, 0, true, false},
      {"40 x 5 related", 40, 5, 0.5, false, false},
      {"60 x 20 unrelated", 60, 20, 0, false, false},
      {"30 x 24 related", 30, 24, 1, false, false},
      {"hexagon x 2, target the reference", 6, 2, -1, false, true},
      {"octagon x 2, target the reference, rotation only", 8, 2, -1, true, true},
      {"12-gon x 2, unrelated target", 12, 2, 0, false, true},
      {"hexagon in 3 columns (rank 2)", 6, 3, -1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> x, y;
    RandomPair(c.n, c.p, c.weight < 0 ? 0 : c.weight, static_cast<unsigned>(c.n * 31 + c.p), x,
               y);
    if (c.polygon) x = Polygon(c.n, c.p);
    if (c.weight < 0) y = x;
    Standardised s(c.n, c.p, x, y, c.rotationOnly);
    Tally first;
    std::vector<Real48> statistics =
        CheckEachArrangement(s, {}, 200, 777, first, true);
    // Observed values across the distribution: its quantiles, taken from it.
    std::vector<double> sorted;
    for (Real48 r : statistics) sorted.push_back(r.value);
    std::sort(sorted.begin(), sorted.end());
    std::vector<double> quantiles;
    for (double q : {0.0, 0.05, 0.5, 0.95, 1.0})
      quantiles.push_back(sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))]);
    Tally second;
    CheckEachArrangement(s, quantiles, 200, 991, second, false);
    EXPECT_EQ(first.wrong + second.wrong, 0);
    // The margin holds the exact statistic: the bound itself, arrangement by arrangement.
    EXPECT_LE(std::max(first.worstShare, second.worstShare), 1.0);
    std::printf("  %-50s decided %5.1f %% at its own statistic, %5.1f %% at quantiles;"
                " error up to %.2g of the margin\n", c.name,
                100.0 * static_cast<double>(first.decided) / static_cast<double>(first.arrangements),
                100.0 * static_cast<double>(second.decided) / static_cast<double>(second.arrangements),
                std::max(first.worstShare, second.worstShare));
    // Where every singular value is far from zero, most arrangements are decided;
    // a decider switched off or a margin grown by orders would show here.
    if (!c.polygon && c.weight >= 0 && c.p <= 5) {
      EXPECT_GT(second.decided * 2, second.arrangements);
    }
  }
}

// The count of the whole test, with the decision and without it (every
// arrangement exact), at random shapes, strata included; and the share of
// arrangements that took the exact path.
TEST(DecideFast, CountsEqualTheExactPathsInAFuzz) {
  std::mt19937 random(2026);
  const int shapes[][2] = {{8, 1}, {20, 2}, {100, 2}, {15, 3}, {500, 3}, {40, 4},
                           {200, 5}, {30, 8}, {200, 20}, {26, 25}};
  for (const auto& shape : shapes) {
    for (int trial = 0; trial < 4; ++trial) {
      const int n = shape[0], p = shape[1];
      const double weight = trial == 0 ? 0 : std::uniform_real_distribution<double>(0, 1.5)(random);
      const bool rotationOnly = trial == 3;
      std::vector<double> x, y;
      RandomPair(n, p, weight, static_cast<unsigned>(random()), x, y);
      Standardised s(n, p, x, y, rotationOnly);
      if (trial == 2) {
        // Two strata, the rows alternating.
        std::vector<std::string> labels;
        for (int i = 0; i < n; ++i) labels.push_back(i % 2 == 0 ? "a" : "b");
        s.data.strata = StrataOfLabels(labels);
      }
      SCOPED_TRACE(testing::Message() << n << " x " << p << ", weight " << weight
                                      << (rotationOnly ? ", rotation only" : "")
                                      << (trial == 2 ? ", strata" : ""));
      const Real48 observed = FitStatistic(s.a, s.b, static_cast<std::int16_t>(n),
                                           static_cast<std::int16_t>(p));
      const std::int32_t permutations = 400;
      const std::uint32_t seed = static_cast<std::uint32_t>(random());
      UseFastDecision(false);
      RandomState = seed;
      std::int64_t exactShare = -1;
      const std::int64_t expected = CountAsGoodFits(s.data, observed, permutations, &exactShare);
      const std::uint32_t expectedState = RandomState;
      EXPECT_EQ(exactShare, permutations - 1);
      UseFastDecision(true);
      std::int64_t fellBack = -1;
      // The plain loops too, which a processor without AVX2 runs.
      for (bool vectors : {true, false}) {
        SCOPED_TRACE(vectors ? "vector loops" : "plain loops");
        UseVectorLoops(vectors);
        RandomState = seed;
        EXPECT_EQ(CountAsGoodFits(s.data, observed, permutations, &fellBack), expected);
        EXPECT_EQ(RandomState, expectedState);
      }
      UseVectorLoops(true);
      std::printf("  %4d x %2d weight %.2f%s%s: %lld of %d exact\n", n, p, weight,
                  rotationOnly ? " rotation only" : "", trial == 2 ? " strata" : "",
                  static_cast<long long>(fellBack), permutations - 1);
      if (p > MaxFastOrder) {
        EXPECT_EQ(fellBack, permutations - 1);
      }
    }
  }
}

// The golden cases' configurations, at their permutation counts and at more:
// the same count as the exact path.
TEST(DecideFast, GoldenCasesCountAsTheExactPath) {
  struct Case {
    const char* folder;
    int n, p;
    std::int32_t permutations;
  } cases[] = {{"swapped_columns_3x2", 3, 2, 10},
               {"singular_4x2", 4, 2, 500},
               {"reversed_5x1", 5, 1, 500},
               {"general_12x3", 12, 3, 1000},
               {"general_12x3", 12, 3, 20000}};
  auto read = [](const std::string& folder, const char* file) {
    std::istringstream in(test::ReadFileBytes(test::SourcePath("tests/golden/" + folder + "/" + file)));
    std::vector<double> values;
    for (double v; in >> v;) values.push_back(v);
    return values;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.folder << ", N = " << c.permutations);
    std::vector<double> x = read(c.folder, "reference.txt"), y = read(c.folder, "target.txt");
    ASSERT_EQ(x.size(), static_cast<std::size_t>(c.n * c.p));
    ASSERT_EQ(y.size(), x.size());
    Standardised s(c.n, c.p, x, y);
    const Real48 observed =
        FitStatistic(s.a, s.b, static_cast<std::int16_t>(c.n), static_cast<std::int16_t>(c.p));
    UseFastDecision(false);
    RandomState = 0;
    const std::int64_t expected = CountAsGoodFits(s.data, observed, c.permutations);
    UseFastDecision(true);
    RandomState = 0;
    std::int64_t fellBack = -1;
    EXPECT_EQ(CountAsGoodFits(s.data, observed, c.permutations, &fellBack), expected);
    std::printf("  %-20s N = %5d: %lld of %d exact\n", c.folder, c.permutations,
                static_cast<long long>(fellBack), c.permutations - 1);
  }
}

}  // namespace
}  // namespace procrustes
