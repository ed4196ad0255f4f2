// The target scaled onto the reference by r, and each observation's distance from it.
#include "library/scaled_fit.h"

#include <cmath>
#include <cstddef>

#include "library/call_guard.h"
#include "library/caller_float_state.h"
#include "library/data_file.h"
#include "library/request_options.h"
#include "arithmetic/float_control.h"
#include "matrix/storage.h"
#include "procrustes/target_fit.h"

namespace procrustes {

// Works out fits with the target scaled onto the reference, along two paths. From a finished
// analysis, ScaleToReference multiplies the rotated target by r and measures each row's distance,
// and SummaryOf condenses those distances into quantiles. From raw configurations,
// FitTargetToReference checks the input, copies it into matrices counted from 1, runs FitTarget
// inside Call and copies the figures out before the work is freed. TransformationOf keeps the part
// of such a fit that ApplyFit needs to carry new rows into the reference's frame.
ScaledFit ScaleToReference(const AnalysisResult& result) {
  // Declared ahead of masked and so destroyed after it: locals go in reverse order, which makes
  // the caller's own state the last to be put back.
  CallerFloatState caller;
  // 64-bit precision and round to nearest, whatever the caller had.
  MaskedConversion masked;
  // Widened before they are multiplied, so n * p is formed in size_t and not in int.
  const auto n = static_cast<std::size_t>(result.n), p = static_cast<std::size_t>(result.p);
  ScaledFit fit;
  fit.rotated.resize(n * p);
  fit.residuals.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    Extended sum = 0;
    // Ascending j, as vegan's rowSums adds a row.
    for (std::size_t j = 0; j < p; ++j) {
      // Row by row from 0: with p = 3, row 2 and column 1 give k = 7.
      const std::size_t k = i * p + j;
      fit.rotated[k] = result.r * result.rotated[k];
      const Extended d = result.reference[k] - fit.rotated[k];
      sum = sum + d * d;
    }
    fit.residuals[i] = std::sqrt(sum);
  }
  return fit;
}

FitSummary SummaryOf(const AnalysisResult& result) {
  // Runs before this function sets up its own floating-point state, since it sets up and gives
  // back its own.
  ScaledFit scaled = ScaleToReference(result);
  CallerFloatState caller;
  MaskedConversion masked;
  FitSummary summary;
  summary.ss = result.m12;
  summary.rmse = std::sqrt(result.m12 / result.n);
  ResidualQuantiles(scaled.residuals.data(), result.n, summary.quantiles);
  return summary;
}

namespace {

// Runs before MatrixOf, which reads every cell that rows and columns promise.
void CheckShape(const Configuration& c, const char* role, const char* procedure) {
  // A view of a caller's array holds no values of its own.
  const std::size_t held = c.view.data != nullptr
                               ? 0
                               : static_cast<std::size_t>(c.rows) * static_cast<std::size_t>(c.columns);
  // The sign tests come first, so the converted product in held does not matter when a count is
  // negative. A 3 x 2 configuration must hold 6 values, and a view must hold none.
  if (c.rows < 0 || c.columns < 0 || c.values.size() != held)
    throw Error(InvalidNumericFormat, procedure,
                std::string(role) + " holds " + std::to_string(c.values.size()) +
                    " values, not its " + std::to_string(c.rows) + " rows of " +
                    std::to_string(c.columns));
  CheckFinite(c, role, procedure);
}

// Matrix counts rows and columns from 1 and ValueAt from 0, hence the shift by one. The caller
// owns the matrix and frees it with the same dimensions.
Matrix MatrixOf(const Configuration& c) {
  Matrix m;
  AllocMatrix(m, static_cast<int>(c.rows), static_cast<int>(c.columns));
  for (int i = 1; i <= c.rows; ++i)
    for (int j = 1; j <= c.columns; ++j)
      m[i][j] = ValueAt(c, i - 1, j - 1);
  return m;
}

// Flattens row by row into a vector of its own, so the matrix can be freed afterwards.
std::vector<Extended> ValuesOf(Matrix m, int rows, int columns) {
  std::vector<Extended> values;
  values.reserve(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));
  for (int i = 1; i <= rows; ++i)
    for (int j = 1; j <= columns; ++j) values.push_back(m[i][j]);
  return values;
}

// Elements run from 1 to count: for a count of 3 the range is v + 1 up to, but not including, v +
// 4.
std::vector<Extended> ValuesOf(Vector v, int count) { return {v + 1, v + 1 + count}; }

// A call of its own: the heap blocks it holds go back if it fails, and the
// caller's floating-point state is restored on every return.
void Call(const std::atomic<bool>* interrupt, std::vector<std::string>* warnings,
          const std::function<void()>& body) {
  // Declared outside the try so that its warnings can be reached both after a failure and after a
  // normal return.
  CallState state;
  state.interrupt = interrupt;
  try {
    GuardedCall(state, body);
  } catch (Error& failure) {
    // Caught by reference and rethrown with a bare throw, so the same Error travels on with the
    // warnings attached.
    failure.warnings = std::move(state.warnings);
    throw;
  }
  if (warnings != nullptr) *warnings = std::move(state.warnings);
}

}  // namespace

TargetFitResult FitTargetToReference(const Configuration& reference, const Configuration& target,
                                     bool scale, const std::atomic<bool>* interrupt) {
  const char* procedure = "FitTargetToReference";
  CheckShape(reference, "the reference configuration", procedure);
  CheckShape(target, "the target configuration", procedure);
  // Each configuration has passed its own check by now, so this compares two valid shapes.
  if (reference.rows != target.rows || reference.columns != target.columns)
    throw Error(InvalidNumericFormat, procedure,
                "the reference configuration is " + std::to_string(reference.rows) + " x " +
                    std::to_string(reference.columns) + " but the target is " +
                    std::to_string(target.rows) + " x " + std::to_string(target.columns));
  TargetFitResult result;
  result.n = reference.rows;
  result.p = reference.columns;
  result.scaled = scale;
  const auto n = static_cast<int>(result.n);
  const auto p = static_cast<int>(result.p);
  // The body fills result by reference; the warnings are moved into it only once the body has
  // returned.
  Call(interrupt, &result.warnings, [&] {
    ProcedureScope scope(procedure);
    Matrix x = MatrixOf(reference), y = MatrixOf(target);
    FitWork k;
    TargetFitWork t;
    AllocFitWork(k, n, p);
    AllocTargetFitWork(t, n, p);
    FitTarget(k, t, x, y, n, p, scale, Described("the reference configuration", reference),
              Described("the target configuration", target));
    // The figures must be copied out before the frees below, because k and t own the storage they
    // are read from.
    result.rotation = ValuesOf(k.h, p, p);
    result.reference = ValuesOf(k.xs, n, p);
    result.rotated = ValuesOf(t.rotated, n, p);
    result.residuals = ValuesOf(t.residuals, n);
    result.translation = ValuesOf(t.translation, p);
    result.referenceMean = ValuesOf(t.referenceMean, p);
    result.targetMean = ValuesOf(t.targetMean, p);
    result.scale = t.scale;
    result.singularValueSum = t.singularValueSum;
    result.summary.ss = t.ss;
    result.summary.rmse = t.rmse;
    ResidualQuantiles(result.residuals.data(), result.n, result.summary.quantiles);
    // Reached only when nothing above threw. A failure skips these frees and leaves the blocks to
    // Call.
    FreeTargetFitWork(t, n, p);
    FreeFitWork(k, n, p);
    FreeMatrix(x, n, p);
    FreeMatrix(y, n, p);
  });
  return result;
}

// The column names stay empty here, because a TargetFitResult carries none.
FittedTransformation TransformationOf(const TargetFitResult& fit) {
  FittedTransformation t;
  t.p = fit.p;
  t.scale = fit.scale;
  t.rotation = fit.rotation;
  t.translation = fit.translation;
  return t;
}

std::vector<Extended> ApplyFit(const FittedTransformation& fit, const Configuration& rows) {
  const char* procedure = "ApplyFit";
  const auto pp = static_cast<std::size_t>(fit.p);
  // The fit may come from elsewhere than TransformationOf, so its sizes are checked: p = 2 needs 4
  // rotation values and 2 translation values. Testing p < 1 first keeps a negative p from being
  // judged by pp.
  if (fit.p < 1 || fit.rotation.size() != pp * pp ||
      fit.translation.size() != pp)
    throw Error(InvalidNumericFormat, procedure,
                "the fit is incomplete: a rotation of " + std::to_string(fit.rotation.size()) +
                    " values and a translation of " + std::to_string(fit.translation.size()) +
                    " for " + std::to_string(fit.p) + " dimensions");
  CheckShape(rows, "the new rows", procedure);
  if (rows.columns != fit.p)
    throw Error(InvalidNumericFormat, procedure,
                Described("the new rows", rows) + " have " + std::to_string(rows.columns) +
                    " values a row, but the fit turns " + std::to_string(fit.p) +
                    " dimensions: they must be of the target's kind");
  std::vector<Extended> out;
  const auto m = static_cast<int>(rows.rows), p = static_cast<int>(fit.p);
  // No rows is a valid request with an empty answer, returned before anything is allocated.
  if (m == 0) return out;
  Call(nullptr, nullptr, [&] {
    ProcedureScope scope(procedure);
    // The rotation and the translation are wrapped as configurations so that MatrixOf can copy
    // them too. The translation becomes a 1 x p matrix, whose only row, bm[1], serves as the
    // vector.
    Configuration h, b;
    h.rows = h.columns = fit.p;
    h.values = fit.rotation;
    b.rows = 1;
    b.columns = fit.p;
    b.values = fit.translation;
    Matrix y = MatrixOf(rows), hm = MatrixOf(h), bm = MatrixOf(b), z;
    AllocMatrix(z, m, p);
    ApplyTargetFit(y, hm, fit.scale, bm[1], z, m, p);
    out = ValuesOf(z, m, p);
    FreeMatrix(z, m, p);
    FreeMatrix(bm, 1, p);
    FreeMatrix(hm, p, p);
    FreeMatrix(y, m, p);
  });
  return out;
}

}  // namespace procrustes
