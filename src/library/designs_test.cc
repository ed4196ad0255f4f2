// Designs through the library: the bits at any core count, and the free design enumerated whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "library/procrustes.h"
#include "reference_fit.h"

namespace procrustes {
namespace {

AnalysisRequest RequestOf(const test::Table& x, const test::Table& y, std::int32_t arrangements) {
  AnalysisRequest request;
  for (auto [table, c] : {std::make_pair(&x, &request.reference), std::make_pair(&y, &request.target)}) {
    c->rows = static_cast<int>(table->size());
    c->columns = static_cast<int>((*table)[0].size());
    for (const std::vector<double>& row : *table)
      for (double v : row) c->values.push_back(v);
  }
  request.arrangements = arrangements;
  request.distribution = true;
  return request;
}

std::vector<std::string> Runs(int n, int size) {
  std::vector<std::string> labels;
  for (int i = 0; i < n; ++i) labels.push_back(std::to_string(i / size));
  return labels;
}

bool SameBits(const std::vector<Extended>& a, const std::vector<Extended>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::memcmp(&a[i], &b[i], 10) != 0) return false;
  return true;
}

// Workers jump to their chunks: a design's draws (or numbers) must land each
// arrangement where the sequential run has it.
TEST(DesignAnalysis, TheSameBitsAtEveryCoreCount) {
  struct Case {
    const char* name;
    PermutationDesign design;
    std::vector<std::string> strata;
    std::int32_t arrangements;
  };
  PermutationDesign series, grid, plots, enumerated;
  series.within = WithinType::Series;
  series.mirror = true;
  grid.within = WithinType::Grid;
  grid.gridRows = 6;
  grid.gridColumns = 10;
  grid.mirror = true;
  plots.plots = Runs(60, 5);
  plots.within = WithinType::Series;
  enumerated.within = WithinType::Series;
  const Case cases[] = {
      {"series, drawn", series, {}, 100},
      {"grid, drawn", grid, {}, 2000},
      {"plots within blocks, drawn", plots, Runs(60, 20), 3000},
      {"series within blocks, enumerated", enumerated, Runs(60, 15), 100000},
  };
  const test::Table x = test::RandomTable(60, 3, 90), y = test::RandomTable(60, 3, 91);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnalysisRequest request = RequestOf(x, y, c.arrangements);
    request.design = c.design;
    request.strata = c.strata;
    request.threads = 1;
    const AnalysisResult one = Analyze(request);
    std::vector<Extended> distinct = one.statistics;
    std::sort(distinct.begin(), distinct.end());
    EXPECT_GT(std::unique(distinct.begin(), distinct.end()) - distinct.begin(), 10);
    for (int threads : {2, 3, 0}) {
      SCOPED_TRACE(threads);
      request.threads = threads;
      const AnalysisResult many = Analyze(request);
      EXPECT_EQ(many.asGood, one.asGood);
      EXPECT_EQ(many.arrangements, one.arrangements);
      EXPECT_TRUE(SameBits(many.statistics, one.statistics));
      EXPECT_EQ(many.resultsText, one.resultsText);
    }
  }
}

// Asked to, the free design runs every order of 6 rows once: its count is
// that of the orders, computed here in double, that fit at least as well.
TEST(DesignAnalysis, CompleteRunsEveryOrderOnce) {
  const test::Table x = test::RandomTable(6, 2, 92), y = test::RandomTable(6, 2, 93);
  const test::ReferenceFit fit = test::FitInDouble(x, y);
  std::vector<int> order(6);
  std::iota(order.begin(), order.end(), 0);
  int asGood = 0;
  while (std::next_permutation(order.begin(), order.end())) {
    test::Table shuffled;
    for (int k : order) shuffled.push_back(fit.ys[static_cast<std::size_t>(k)]);
    if (test::StatisticInDouble(fit.xs, shuffled) <= fit.rss + 1e-9) ++asGood;
  }
  ASSERT_GT(asGood, 20);
  AnalysisRequest request = RequestOf(x, y, 1000);
  request.design.complete = true;
  const AnalysisResult result = Analyze(request);
  EXPECT_EQ(result.arrangements, 720);
  EXPECT_EQ(result.asGood, asGood);
  EXPECT_EQ(result.pValue, (asGood + 1) / 720.0);
  // Not asked, the free test keeps its draws of the count asked.
  request.design.complete = false;
  EXPECT_EQ(Analyze(request).arrangements, 1000);
}

}  // namespace
}  // namespace procrustes
