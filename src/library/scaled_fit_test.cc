// The scaled fit against a double-precision fit written from its definition.
#include "library/scaled_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

#include "reference_fit.h"

namespace procrustes {
namespace {

Configuration ConfigurationOf(const test::Table& t) {
  Configuration c;
  c.rows = static_cast<int>(t.size());
  c.columns = static_cast<int>(t[0].size());
  for (const auto& row : t)
    for (double v : row) c.values.push_back(v);
  return c;
}

TEST(ScaleToReference, AgreesWithADoubleFitScaledByR) {
  test::Table x = test::RandomTable(12, 2, 91);
  // x turned by a quarter and stretched: the scaled fit lies on the reference.
  test::Table turned = x;
  for (auto& row : turned) row = {-3 * row[1], 3 * row[0]};
  struct Case {
    const char* name;
    test::Table x, y;
  } cases[] = {
      {"a random pair, 2-D", x, test::RandomTable(12, 2, 92)},
      {"a random pair, 3-D", test::RandomTable(15, 3, 93), test::RandomTable(15, 3, 94)},
      {"a configuration and its turned copy", x, turned},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnalysisRequest request;
    request.reference = ConfigurationOf(c.x);
    request.target = ConfigurationOf(c.y);
    AnalysisResult result = Analyze(request);
    ScaledFit fit = ScaleToReference(result);
    test::ReferenceFit expected = test::FitInDouble(c.x, c.y);
    double r = 0;
    for (double s : expected.sigma) r += s;
    const std::size_t p = c.x[0].size();
    ASSERT_EQ(fit.rotated.size(), c.x.size() * p);
    ASSERT_EQ(fit.residuals.size(), c.x.size());
    Extended squares = 0;
    for (std::size_t i = 0; i < c.x.size(); ++i) {
      double distance = 0;
      for (std::size_t j = 0; j < p; ++j) {
        double scaled = r * expected.yr[i][j];
        EXPECT_NEAR(static_cast<double>(fit.rotated[i * p + j]), scaled, 1e-10);
        distance += (expected.xs[i][j] - scaled) * (expected.xs[i][j] - scaled);
      }
      EXPECT_NEAR(static_cast<double>(fit.residuals[i]), std::sqrt(distance), 1e-10);
      squares += fit.residuals[i] * fit.residuals[i];
    }
    // Least squares in the scale too: what is left is 1 - r^2 (the fit's
    // figures are Real48, good to about 1e-12).
    EXPECT_NEAR(static_cast<double>(squares), static_cast<double>(result.m12), 1e-10);
  }
}

}  // namespace
}  // namespace procrustes
