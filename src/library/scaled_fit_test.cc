// The scaled fit against a double-precision fit written from its definition.
#include "library/scaled_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "library/fit_file.h"
#include "reference_fit.h"
#include "test_support.h"

namespace procrustes {
namespace {

// Checks the scaled fits against figures worked out in double from the definition, starting from
// the rotation and singular values of test::FitInDouble. Tables become the library's input through
// ConfigurationOf; TargetFitInDouble gives the expected fit as a DoubleTargetFit, and ExpectClose
// compares it with the library's flattened figures. The remaining tests cover the summary's
// quantiles, the codes and words of refusals, and a fit written as JSON and parsed back.
Configuration ConfigurationOf(const test::Table& t) {
  Configuration c;
  c.rows = static_cast<int>(t.size());
  // The width is read from the first row, so a table needs at least one.
  c.columns = static_cast<int>(t[0].size());
  for (const auto& row : t)
    for (double v : row) c.values.push_back(v);
  return c;
}

TEST(ScaleToReference, AgreesWithADoubleFitScaledByR) {
  test::Table x = test::RandomTable(12, 2, 91);
  // x turned by a quarter and stretched: the scaled fit lies on the reference.
  test::Table turned = x;
  // The right side is built from the old coordinates before the row is assigned: (1, 2) becomes
  // (-6, 3).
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
    // The factor r is the sum of the singular values, as ScaleToReference's own r is.
    double r = 0;
    for (double s : expected.sigma) r += s;
    const std::size_t p = c.x[0].size();
    // Stops the test on a wrong size, before the loop below indexes by it.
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
      // Adds up the library's own residuals, to tie them to the m12 of the same result.
      squares += fit.residuals[i] * fit.residuals[i];
    }
    // Least squares in the scale too: what is left is 1 - r^2 (the fit's
    // figures are Real48, good to about 1e-12).
    EXPECT_NEAR(static_cast<double>(squares), static_cast<double>(result.m12), 1e-10);
  }
}

// vegan's procrustes(X, Y, scale) in double from its definition, on the independent fit's H
// (which the centred pair shares with the standardised one) and singular values.
struct DoubleTargetFit {
  test::Table xc, yrot, h;
  std::vector<double> xmean, translation, residuals;
  double scale = 1, ss = 0;
};

// The means need a full pass of their own before any cell can be centred. The centred cells then
// give the sums of squares, the scale, the rotated target and the translation, in that order, each
// step using the ones before it.
DoubleTargetFit TargetFitInDouble(const test::Table& x, const test::Table& y, bool scale) {
  const std::size_t n = x.size(), p = x[0].size();
  DoubleTargetFit f;
  std::vector<double> ymean(p, 0.0);
  f.xmean.assign(p, 0.0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < p; ++j) {
      f.xmean[j] += x[i][j] / static_cast<double>(n);
      ymean[j] += y[i][j] / static_cast<double>(n);
    }
  test::Table yc = y;
  f.xc = x;
  double tx = 0, ty = 0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < p; ++j) {
      f.xc[i][j] -= f.xmean[j];
      yc[i][j] -= ymean[j];
      tx += f.xc[i][j] * f.xc[i][j];
      ty += yc[i][j] * yc[i][j];
    }
  test::ReferenceFit standardised = test::FitInDouble(x, y);
  f.h = standardised.h;
  double s = 0;
  // The singular values belong to configurations divided by sqrt(tx) and sqrt(ty). Multiplying by
  // sqrt(tx * ty) brings them back to the size of the centred pair.
  for (double sigma : standardised.sigma) s += sigma * std::sqrt(tx * ty);
  // The least-squares scale. For a target that is the reference shrunk to a quarter, ty = tx / 16
  // and the sigmas sum to 1, so s = tx / 4 and the scale is 4.
  f.scale = scale ? s / ty : 1.0;
  // Copied for its shape only: every cell is overwritten below.
  f.yrot = yc;
  for (std::size_t i = 0; i < n; ++i) {
    double d2 = 0;
    for (std::size_t j = 0; j < p; ++j) {
      double v = 0;
      for (std::size_t k = 0; k < p; ++k) v += yc[i][k] * f.h[k][j];
      f.yrot[i][j] = f.scale * v;
      d2 += (f.xc[i][j] - f.yrot[i][j]) * (f.xc[i][j] - f.yrot[i][j]);
    }
    f.residuals.push_back(std::sqrt(d2));
  }
  for (std::size_t j = 0; j < p; ++j) {
    double v = 0;
    for (std::size_t k = 0; k < p; ++k) v += ymean[k] * f.h[k][j];
    // Takes the target's mean through the same turn and scale, so that the mean of the target
    // lands on the mean of the reference.
    f.translation.push_back(f.xmean[j] - f.scale * v);
  }
  // The squared distance multiplied out, which holds for a scale of 1 as well as for the fitted
  // one. It does not use the residuals summed above, so it gives a separate route to ss.
  f.ss = tx + f.scale * f.scale * ty - 2 * f.scale * s;
  return f;
}

// Within 1e-10 of the largest magnitude of the expected figures, or of `size` where they are
// all near 0 (the residuals of a fit that lies on its reference).
void ExpectClose(const std::vector<Extended>& mine, const std::vector<double>& theirs,
                 const char* what, double size = 0) {
  SCOPED_TRACE(what);
  // A failed ASSERT returns from this helper only; the calling test goes on with its next
  // comparison.
  ASSERT_EQ(mine.size(), theirs.size());
  // Starting from size keeps the tolerance above zero when the expected figures are all zero. With
  // a size of 5 it is at least 5e-10.
  double largest = size;
  for (double v : theirs) largest = std::max(largest, std::fabs(v));
  for (std::size_t k = 0; k < mine.size(); ++k)
    EXPECT_NEAR(static_cast<double>(mine[k]), theirs[k], 1e-10 * largest) << k;
}

// Row by row, the order in which the library lays out its matrices.
std::vector<double> Flat(const test::Table& t) {
  std::vector<double> out;
  for (const auto& row : t) out.insert(out.end(), row.begin(), row.end());
  return out;
}

TEST(FitTargetToReference, AgreesWithVegansDefinitionInDouble) {
  test::Table x = test::RandomTable(16, 2, 81);
  // x turned by a quarter, shrunk and shifted: the fit recovers the very transformation.
  test::Table moved = x;
  // The point (4, 8) becomes (5, -2). Undoing this takes a scale of 4, the inverse of 0.25.
  for (auto& row : moved) row = {-0.25 * row[1] + 7, 0.25 * row[0] - 3};
  test::Table shifted = test::RandomTable(20, 3, 82);
  // Moves the first column's mean far from zero, so a slip in centring or in the translation would
  // show.
  for (auto& row : shifted) row[0] += 100;
  struct Case {
    const char* name;
    test::Table x, y;
  } cases[] = {
      {"a random pair, 2-D", x, test::RandomTable(16, 2, 83)},
      {"a random pair far from the origin, 3-D", shifted, test::RandomTable(20, 3, 84)},
      {"one dimension", test::RandomTable(7, 1, 85), test::RandomTable(7, 1, 86)},
      {"a configuration and its moved copy", x, moved},
  };
  for (const Case& c : cases)
    for (bool scale : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (scale ? ", scaled" : ", not scaled"));
      TargetFitResult fit = FitTargetToReference(ConfigurationOf(c.x), ConfigurationOf(c.y), scale);
      DoubleTargetFit expected = TargetFitInDouble(c.x, c.y, scale);
      ExpectClose(fit.rotation, Flat(expected.h), "rotation");
      ExpectClose(fit.reference, Flat(expected.xc), "centred reference");
      ExpectClose(fit.rotated, Flat(expected.yrot), "rotated target");
      double tx = 0, ty = 0, size = 0;
      // The comma keeps both updates in the loop body: tx sums the squares, while size finds the
      // largest centred coordinate. That coordinate sets the tolerance for the residuals, which
      // nearly vanish for the moved copy.
      for (double v : Flat(expected.xc)) tx += v * v, size = std::max(size, std::fabs(v));
      for (double v : Flat(expected.yrot)) ty += v * v;
      ExpectClose(fit.residuals, expected.residuals, "residuals", size);
      ExpectClose(fit.translation, expected.translation, "translation");
      ExpectClose(fit.referenceMean, expected.xmean, "reference mean");
      ExpectClose({fit.scale}, {expected.scale}, "scale");
      // Good to the orthogonality of H (about 1e-12) times the squares that make ss up.
      EXPECT_NEAR(static_cast<double>(fit.summary.ss), expected.ss, 1e-11 * (tx + ty));
      // Compared exactly once both are rounded to double, because the expected value is formed
      // from the library's own ss and not from the model's.
      EXPECT_EQ(static_cast<double>(fit.summary.rmse),
                static_cast<double>(std::sqrt(fit.summary.ss / static_cast<Extended>(c.x.size()))));
      EXPECT_EQ(fit.scaled, scale);
      // predict on the target itself lands on Yrot in the reference's own frame.
      std::vector<Extended> placed = ApplyFit(TransformationOf(fit), ConfigurationOf(c.y));
      std::vector<double> inFrame;
      for (std::size_t i = 0; i < c.x.size(); ++i)
        for (std::size_t j = 0; j < c.x[0].size(); ++j)
          inFrame.push_back(expected.yrot[i][j] + expected.xmean[j]);
      ExpectClose(placed, inFrame, "predict on the target");
    }
  TargetFitResult exact = FitTargetToReference(ConfigurationOf(x), ConfigurationOf(moved), true);
  // The tolerance is 1e-10 relative to the scale of 4.
  EXPECT_NEAR(static_cast<double>(exact.scale), 4.0, 4e-10);
  EXPECT_NEAR(static_cast<double>(exact.summary.ss), 0.0, 1e-18);
  // Rounding may not push the sum of squares of an exact fit below zero, since rmse takes its
  // square root.
  EXPECT_GE(exact.summary.ss, 0.0L);
}

TEST(SummaryOf, IsVegansSummaryOfTheScaledSymmetricFit) {
  test::Table x = test::RandomTable(13, 2, 87), y = test::RandomTable(13, 2, 88);
  AnalysisRequest request;
  request.reference = ConfigurationOf(x);
  request.target = ConfigurationOf(y);
  AnalysisResult result = Analyze(request);
  FitSummary summary = SummaryOf(result);
  test::ReferenceFit expected = test::FitInDouble(x, y);
  // The model's m12 spread over the 13 rows, the same formula that SummaryOf applies to the
  // result's own.
  EXPECT_NEAR(static_cast<double>(summary.rmse), std::sqrt(expected.m12 / 13), 1e-10);
  double r = 0;
  for (double s : expected.sigma) r += s;
  std::vector<double> distances;
  for (std::size_t i = 0; i < x.size(); ++i) {
    double d2 = 0;
    for (std::size_t j = 0; j < 2; ++j)
      d2 +=
          (expected.xs[i][j] - r * expected.yr[i][j]) * (expected.xs[i][j] - r * expected.yr[i][j]);
    distances.push_back(std::sqrt(d2));
  }
  // Quantiles are read by rank, so the distances must be in ascending order. The first quartile is
  // at index 12 * 0.25 = 3.
  std::sort(distances.begin(), distances.end());
  // n = 13: every quartile falls on a value, at (n - 1) q.
  const double at[5] = {distances[0], distances[3], distances[6], distances[9], distances[12]};
  for (int q = 0; q < 5; ++q) EXPECT_NEAR(static_cast<double>(summary.quantiles[q]), at[q], 1e-10);
}

TEST(FitTargetToReference, RefusesInWords) {
  test::Table x = test::RandomTable(6, 2, 89);
  // Six equal rows: each column is constant, so nothing is left once it is centred.
  Configuration flat = ConfigurationOf(test::Table(6, {1.5, -2.0}));
  Configuration wide = ConfigurationOf(test::RandomTable(6, 3, 90));
  // Two rows in two dimensions, used as both reference and target, so the shapes agree and the
  // refusal is about the number of rows.
  Configuration few = ConfigurationOf(test::RandomTable(2, 2, 91));
  Configuration nan = ConfigurationOf(x);
  // Index 3 of a table two columns wide is row 2, column 2.
  nan.values[3] = __builtin_nanl("");
  struct Case {
    const char* name;
    Configuration reference, target;
    int code;
    const char* words;
  } cases[] = {
      {"a target without variation", ConfigurationOf(x), flat, DivisionByZero,
       "the target configuration has no variation"},
      {"a reference without variation", flat, ConfigurationOf(x), DivisionByZero,
       "the reference configuration has no variation"},
      {"another shape", ConfigurationOf(x), wide, InvalidNumericFormat,
       "the reference configuration is 6 x 2 but the target is 6 x 3"},
      {"no more rows than dimensions", few, few, InvalidFloatingPointOperation,
       "2 observations in 2 dimensions"},
      {"a value that is not a number", ConfigurationOf(x), nan, InvalidNumericFormat,
       "not a finite number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      FitTargetToReference(c.reference, c.target, true);
      // Records a failure without leaving the loop, so the other cases still run.
      ADD_FAILURE() << "no failure";
    } catch (const Error& e) {
      EXPECT_EQ(e.code, c.code);
      // Looks for the words within the message, so a case needs to give only the telling part of
      // it.
      EXPECT_NE(e.message.find(c.words), std::string::npos) << e.message;
    }
  }
  // A valid fit in two dimensions, made so that the refusal below can come only from the three
  // columns of the new rows.
  FittedTransformation t =
      TransformationOf(FitTargetToReference(ConfigurationOf(x), ConfigurationOf(x), true));
  try {
    ApplyFit(t, wide);
    ADD_FAILURE() << "no failure";
  } catch (const Error& e) {
    EXPECT_EQ(e.code, InvalidNumericFormat);
    EXPECT_NE(e.message.find("3 values a row, but the fit turns 2"), std::string::npos)
        << e.message;
  }
}

TEST(FitJson, ReadsBackToTheSameBitsAndNames) {
  test::Table x = test::RandomTable(9, 3, 92), y = test::RandomTable(9, 3, 93);
  Configuration reference = ConfigurationOf(x), target = ConfigurationOf(y);
  // Quotes and a letter outside ASCII make the names pass through the JSON's escaping and encoding
  // in both directions.
  reference.columnNames = {"a", "b\"quoted\"", "c\u00e9"};
  reference.name = "x.csv";
  TargetFitResult fit = FitTargetToReference(reference, target, true);
  for (bool withResults : {false, true}) {
    SCOPED_TRACE(withResults ? "with the results" : "the fit alone");
    // Parsed with and without the results, because their presence must not change the
    // transformation read back.
    FittedTransformation read =
        ParseFitJson(FitJson(reference, target, fit, {}, withResults), "fit.json");
    FittedTransformation made = TransformationOf(fit);
    EXPECT_EQ(read.p, 3);
    // Compared as hex text and not within a tolerance: the JSON's decimals must read back to the
    // very same Extended values.
    EXPECT_EQ(test::HexOf(read.scale), test::HexOf(made.scale));
    // The rotation's 3 x 3 values; the loop after it takes the translation's 3.
    for (std::size_t k = 0; k < 9; ++k)
      EXPECT_EQ(test::HexOf(read.rotation[k]), test::HexOf(made.rotation[k]));
    for (std::size_t k = 0; k < 3; ++k)
      EXPECT_EQ(test::HexOf(read.translation[k]), test::HexOf(made.translation[k]));
    EXPECT_EQ(read.columnNames, reference.columnNames);
  }
}

}  // namespace
}  // namespace procrustes
