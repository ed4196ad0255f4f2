// The non-symmetric fit in the documented order of target_fit.h, on the symmetric fit's steps.
#include "procrustes/target_fit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "matrix/products.h"
#include "procrustes/standardize.h"
#include "system/run_error.h"
#include "system/termination.h"

namespace procrustes {
namespace {

Extended SumOfSquares(Matrix z, int n, int p) {
  Extended s = 0.0L;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= p; ++j) s = z[i][j] * z[i][j] + s;
  return s;
}

void ColumnMeans(Matrix x, Vector mean, int n, int p) {
  for (int j = 1; j <= p; ++j) {
    Extended s = 0.0L;
    for (int k = 1; k <= n; ++k) s = x[k][j] + s;
    mean[j] = s / n;
  }
}

// Rows all alike leave nothing to turn or to scale. Asked of the input, not of
// the centred values, which the centring's Real48 coefficients leave a trace in.
void RefuseNoVariation(Matrix z, int n, int p, const std::string& name) {
  // With n = 1 the loop has no row to compare, so a single observation is refused too. One
  // differing element anywhere is enough to accept the matrix.
  for (int i = 2; i <= n; ++i)
    for (int j = 1; j <= p; ++j)
      if (z[i][j] != z[1][j]) return;
  RaiseRunError(DivisionByZero, "FitTarget",
                name +
                    " has no variation (all rows alike, or fewer than 2 observations): it "
                    "cannot be fitted");
}

}  // namespace

// Free with the same n and p, as FreeTargetFitWork passes them on to each release.
void AllocTargetFitWork(TargetFitWork& t, int n, int p) {
  AllocVector(t.referenceMean, p);
  AllocVector(t.targetMean, p);
  AllocVector(t.translation, p);
  AllocMatrix(t.rotated, n, p);
  AllocVector(t.residuals, n);
}

void FreeTargetFitWork(TargetFitWork& t, int n, int p) {
  FreeVector(t.referenceMean, p);
  FreeVector(t.targetMean, p);
  FreeVector(t.translation, p);
  FreeMatrix(t.rotated, n, p);
  FreeVector(t.residuals, n);
}

void FitTarget(FitWork& k, TargetFitWork& t, Matrix x, Matrix y, int n, int p,
               bool scale, const std::string& referenceName, const std::string& targetName) {
  ProcedureScope scope("FitTarget");
  RefuseNoVariation(x, n, p, referenceName);
  RefuseNoVariation(y, n, p, targetName);
  // Taken from the uncentred input: the translation needs the means that centring removes.
  ColumnMeans(x, t.referenceMean, n, p);
  ColumnMeans(y, t.targetMean, n, p);
  Centre(x, k.xs, n, p);
  Centre(y, k.ys, n, p);
  t.targetSquares = SumOfSquares(k.ys, n, p);
  TransposeRect(k.xs, k.xsT, n, p);
  // H exactly as the symmetric fit forms it; k.yr is then Yc·H.
  Turn(k, n, p, false, true);
  // Turn has to run first, as it leaves the singular values in k.w and the turned target in k.yr.
  Extended s = 0.0L;
  for (int i = 1; i <= p; ++i) s = s + k.w[i];
  t.singularValueSum = s;
  t.scale = scale ? s / t.targetSquares : 1.0L;
  Extended ss = 0.0L;
  // One pass forms the rotated rows, the residuals and ss. The squares are added to ss before the
  // root is taken, so its rounding does not enter the total.
  for (int i = 1; i <= n; ++i) {
    Extended sum = 0.0L;
    for (int j = 1; j <= p; ++j) {
      t.rotated[i][j] = t.scale * k.yr[i][j];
      const Extended d = k.xs[i][j] - t.rotated[i][j];
      sum = sum + d * d;
    }
    ss = ss + sum;
    t.residuals[i] = std::sqrt(sum);
  }
  // Folding both means into one vector lets the fit apply to uncentred rows. With p = 1, H = 1, c
  // = 1.5 and means 5 and 2, the translation is 5 - 1.5 · 2 = 2, and a target row at its mean 2
  // lands on 1.5 · 2 + 2 = 5.
  for (int j = 1; j <= p; ++j) {
    Extended turned = 0.0L;
    for (int q = 1; q <= p; ++q) turned = t.targetMean[q] * k.h[q][j] + turned;
    t.translation[j] = t.referenceMean[j] - t.scale * turned;
  }
  t.ss = ss;
  t.rmse = std::sqrt(t.ss / n);
  Checkpoint();
}

// Takes uncentred rows, since translation already carries the means. out must not share storage
// with rows: each row is read again for every column after out has been written.
void ApplyTargetFit(Matrix rows, Matrix h, Extended scale, Vector translation, Matrix out,
                    int m, int p) {
  ProcedureScope scope("ApplyTargetFit");
  for (int i = 1; i <= m; ++i) {
    Checkpoint();
    for (int j = 1; j <= p; ++j) {
      Extended turned = 0.0L;
      for (int q = 1; q <= p; ++q) turned = rows[i][q] * h[q][j] + turned;
      out[i][j] = scale * turned + translation[j];
    }
  }
  Checkpoint();
}

void ResidualQuantiles(const Extended* values, int n, Extended quantiles[5]) {
  std::vector<Extended> sorted(values, values + (n > 0 ? n : 0));
  std::sort(sorted.begin(), sorted.end());
  for (int q = 0; q < 5; ++q) {
    // No values give five NaNs, before sorted is ever indexed.
    if (n <= 0) {
      quantiles[q] = __builtin_nanl("");
      continue;
    }
    // (n - 1) · q / 4 in quarters: lo and the fraction are exact.
    const long long quarters = static_cast<long long>(n - 1) * q;
    // For the values 1 to 4 and q = 1, quarters is 3, so lo = 0 and f = 0.75, giving 0.25 · 1 +
    // 0.75 · 2 = 1.75.
    const auto lo = static_cast<std::size_t>(quarters / 4);
    const Extended f = static_cast<Extended>(quarters % 4) / 4.0L;
    Extended v = sorted[lo];
    // At q = 4, f is 0 and lo is the last index, so testing f first keeps lo + 1 inside the array.
    if (f > 0.0L && sorted[lo + 1] != v) v = (1.0L - f) * v + f * sorted[lo + 1];
    quantiles[q] = v;
  }
}

}  // namespace procrustes
