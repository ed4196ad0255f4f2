// Spread work put together again: the slices of a test and the groups of pairs, against the
// library's own whole calls.
#include "library/slices.h"

#include <gtest/gtest.h>

#include <random>

#include "test_support.h"

namespace procrustes {
namespace {

using Plan = std::vector<std::pair<std::int32_t, std::int32_t>>;

// The values are whole numbers from 0 to 999, which Extended holds exactly. The standard fixes the
// sequence of mt19937, so a seed names the same configuration everywhere.
Configuration RandomConfiguration(int n, int p, unsigned seed) {
  std::mt19937 random(seed);
  Configuration c;
  c.rows = n;
  c.columns = p;
  for (int k = 0; k < n * p; ++k) c.values.push_back(static_cast<Extended>(random() % 1000));
  return c;
}

TEST(PlanSlices, CoversTwoToNInOrder) {
  struct Case {
    const char* name;
    std::int32_t arrangements, perSlice;
    Plan plan;
  };
  // The cases include the edges: an exact division (999 shuffles in three slices of 333), a size
  // of 0, fewer than 2 arrangements, and an end at the largest 32-bit integer, where stepping to
  // the next slice in 32 bits would overflow.
  const Case cases[] = {
      {"even", 1000, 333, {{2, 334}, {335, 667}, {668, 1000}}},
      {"a short last slice", 1000, 250, {{2, 251}, {252, 501}, {502, 751}, {752, 1000}}},
      {"one slice", 10, 100, {{2, 10}}},
      {"no size is one", 4, 0, {{2, 2}, {3, 3}, {4, 4}}},
      {"the observed alone", 1, 5, {}},
      {"no test", 0, 5, {}},
      {"the largest test", 2147483647, 1073741823, {{2, 1073741824}, {1073741825, 2147483647}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlanSlices(c.arrangements, c.perSlice), c.plan);
  }
}

TEST(CombineSlices, GivesTheBitsOfTheWholeTest) {
  AnalysisRequest request;
  request.reference = RandomConfiguration(20, 3, 1);
  request.target = RandomConfiguration(20, 3, 2);
  request.arrangements = 700;
  request.seed = 99;
  request.distribution = true;
  AnalysisResult whole = Analyze(request);
  // The fit CombineSlices expects: the same configurations with no test and no distribution.
  AnalysisRequest fitOnly = request;
  fitOnly.arrangements = 0;
  fitOnly.distribution = false;
  AnalysisResult fit = Analyze(fitOnly);
  std::vector<ArrangementSlice> slices;
  // The 699 shuffles make four slices of 160 and a last one of 59, so a short slice is combined
  // too: 2 to 161, 162 to 321, 322 to 481, 482 to 641 and 642 to 700.
  for (auto [first, last] : PlanSlices(request.arrangements, 160))
    slices.push_back(AnalyzeSlice(request, first, last));
  AnalysisResult combined = CombineSlices(request, fit, slices);
  EXPECT_EQ(combined.asGood, whole.asGood);
  EXPECT_EQ(combined.arrangements, whole.arrangements);
  // Compared as hex because == would let a zero of the other sign pass.
  EXPECT_EQ(test::HexOf(combined.probability), test::HexOf(whole.probability));
  EXPECT_EQ(combined.pValue, whole.pValue);
  EXPECT_EQ(combined.resultsText, whole.resultsText);
  EXPECT_EQ(test::HexOf(combined.rss), test::HexOf(whole.rss));
  EXPECT_EQ(combined.warnings, whole.warnings);
  // An ASSERT, since the loop below indexes both vectors up to the size of one.
  ASSERT_EQ(combined.statistics.size(), whole.statistics.size());
  for (std::size_t a = 0; a < whole.statistics.size(); ++a)
    ASSERT_EQ(test::HexOf(combined.statistics[a]), test::HexOf(whole.statistics[a])) << a;

  struct Case {
    const char* name;
    std::vector<ArrangementSlice> slices;
  };
  // Each copy breaks one rule of CheckSlices and leaves the others kept.
  std::vector<ArrangementSlice> otherBuild = slices, gap = slices, shortOfN = slices;
  // The factor is the next Extended above 1, so a nonzero observed value moves by only one or two
  // units in its last place: the check must see the smallest change.
  otherBuild[1].observed = otherBuild[1].observed * (1 + 0x1p-63L);
  // Without the second slice, one starts at 322 where 162 was due.
  gap.erase(gap.begin() + 1);
  // The slices left are in order but end at 641, so only the check after the loop can refuse them.
  shortOfN.pop_back();
  const Case refused[] = {{"another build", otherBuild}, {"a gap", gap}, {"short of N", shortOfN}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    try {
      CombineSlices(request, fit, c.slices);
      // Reached only when nothing was thrown. It records the failure and lets the remaining cases
      // run.
      ADD_FAILURE() << "combined";
    } catch (const Error& e) {
      EXPECT_EQ(e.code, InvalidNumericFormat);
    }
  }
}

TEST(PlanPairs, GroupsThePairsInTheirOrder) {
  using Groups = std::vector<std::vector<std::pair<int, int>>>;
  EXPECT_EQ(PlanPairs(4, 2), (Groups{{{0, 1}, {0, 2}}, {{0, 3}, {1, 2}}, {{1, 3}, {2, 3}}}));
  EXPECT_EQ(PlanPairs(3, 5), (Groups{{{0, 1}, {0, 2}, {1, 2}}}));
  // A single configuration has no pair, and the plan holds no group at all rather than one empty
  // group.
  EXPECT_EQ(PlanPairs(1, 5), Groups{});
}

TEST(CombinePairs, GivesTheBitsOfAnalyzePairs) {
  std::vector<Configuration> all;
  for (unsigned k = 0; k < 4; ++k) all.push_back(RandomConfiguration(9, 2, 10 + k));
  AnalysisRequest options;
  options.arrangements = 200;
  options.seed = 5;
  PairsResult whole = AnalyzePairs(all, options);
  std::vector<PairResult> pairs;
  // The six pairs come in a group of four and one of two. Taken group by group they keep the order
  // i < j of AnalyzePairs, which CombinePairs needs.
  for (const auto& group : PlanPairs(4, 4))
    for (auto [i, j] : group) {
      AnalysisRequest lone = options;
      lone.reference = all[static_cast<std::size_t>(i)];
      lone.target = all[static_cast<std::size_t>(j)];
      // PairOf takes no text from the result, so none is asked for.
      lone.resultsText = false;
      pairs.push_back(PairOf(i, j, Analyze(lone)));
    }
  PairsResult combined = CombinePairs(4, pairs);
  EXPECT_EQ(combined.count, 4);
  ASSERT_EQ(combined.pairs.size(), whole.pairs.size());
  for (std::size_t q = 0; q < whole.pairs.size(); ++q) {
    SCOPED_TRACE(q);
    const PairResult &a = combined.pairs[q], &b = whole.pairs[q];
    EXPECT_EQ(a.reference, b.reference);
    EXPECT_EQ(a.target, b.target);
    EXPECT_EQ(test::HexOf(a.r), test::HexOf(b.r));
    EXPECT_EQ(test::HexOf(a.holm), test::HexOf(b.holm));
    EXPECT_EQ(test::HexOf(a.benjaminiHochberg), test::HexOf(b.benjaminiHochberg));
    EXPECT_EQ(a.pHolm, b.pHolm);
    EXPECT_EQ(a.pBenjaminiHochberg, b.pBenjaminiHochberg);
  }
  // The matrix is full, 4 x 4, and not just the six pairs above the diagonal.
  ASSERT_EQ(combined.m12.size(), 16u);
  for (std::size_t e = 0; e < 16; ++e) EXPECT_EQ(test::HexOf(combined.m12[e]), test::HexOf(whole.m12[e]));
}

}  // namespace
}  // namespace procrustes
