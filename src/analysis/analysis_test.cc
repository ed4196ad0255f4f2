// Tests of AnalyzeAndReport: every number of the results file against an independent fit.
#include "analysis/analysis.h"

#include <gtest/gtest.h>

#include "fit_cases.h"
#include "reference_fit.h"
#include "results_text.h"
#include "test_support.h"

namespace procrustes {
namespace {

using test::FitCase;

// Runs one case through the dialogue's call and returns the bytes of the file it wrote. The 0
// permutations ask for no test, so only the fit is exercised.
std::string ResultsOf(const FitCase& c, const test::TempDir& dir) {
  test::OwnedMatrix x(c.x), y(c.y);
  AnalyzeAndReport(x.m, y.m, x.rows, x.columns, 0, dir.File("results.txt"));
  return dir.Read("results.txt");
}

TEST(AnalyzeAndReport, WritesTheFiguresOfAnIndependentFit) {
  for (const FitCase& c : test::FitCases()) {
    SCOPED_TRACE(c.name);
    // Row 0 gives p, so a case needs at least one row.
    int n = static_cast<int>(c.x.size()), p = static_cast<int>(c.x[0].size());
    test::TempDir dir;
    std::string bytes = ResultsOf(c, dir);
    // Four lines per observation and one per dimension over a fixed 20: n = 5 and p = 2 give 42.
    EXPECT_EQ(test::LineCount(bytes), p + 4 * n + 20);
    test::ResultsNumbers written;
    // An empty string means the text parsed; ASSERT stops here because the checks below read
    // `written`.
    ASSERT_EQ(test::ReadResultsText(bytes, n, p, written), "");
    // Compared as text because a NaN equals nothing, which also checks the padding to eight
    // characters.
    EXPECT_EQ(written.probability, "     NAN") << "no test ran";

    test::ReferenceFit reference = test::FitInDouble(c.x, c.y);
    test::ExpectWrittenFigures(written, reference, reference.fullRank);
    if (c.byHand) {
      // H worked out by hand, and so the exact fits' residuals of 0.
      for (int i = 0; i < p; ++i)
        for (int j = 0; j < p; ++j)
          EXPECT_NEAR(written.h[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)],
                      c.h[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)], 0.00005)
              << "H row " << i + 1 << " column " << j + 1;
      // The tolerance is half a unit of the fourth decimal, the most that rounding to 4 decimals
      // moves a figure.
      EXPECT_NEAR(written.rss, c.rss, 0.00005);
      EXPECT_NEAR(written.m12, c.m12, 0.00005);
    }
  }
}

}  // namespace
}  // namespace procrustes
