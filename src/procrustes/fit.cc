// The rotation fit, its cross-product and its summary figures.
#include "procrustes/fit.h"

#include <cmath>

#include "matrix/determinant.h"
#include "matrix/products.h"
#include "procrustes/standardize.h"
#include "system/run_error.h"
#include "system/termination.h"
#include "svd/svdcmp.h"

namespace procrustes {

void AllocFitWork(FitWork& k, int n, int p) {
  AllocMatrix(k.c, p, p);
  AllocMatrix(k.xs, n, p);
  AllocMatrix(k.ys, n, p);
  AllocMatrix(k.xsT, p, n);
  AllocVector(k.w, p);
  AllocMatrix(k.v, p, p);
  AllocMatrix(k.d, p, p);
  AllocMatrix(k.vd, p, p);
  AllocMatrix(k.ut, p, p);
  AllocMatrix(k.h, p, p);
  AllocMatrix(k.yr, n, p);
  AllocMatrix(k.e2, n, p);
  AllocVector(k.e, n);
}

void FreeFitWork(FitWork& k, int n, int p) {
  FreeMatrix(k.c, p, p);
  FreeMatrix(k.xs, n, p);
  FreeMatrix(k.ys, n, p);
  FreeMatrix(k.xsT, p, n);
  FreeVector(k.w, p);
  FreeMatrix(k.v, p, p);
  FreeMatrix(k.d, p, p);
  FreeMatrix(k.vd, p, p);
  FreeMatrix(k.ut, p, p);
  FreeMatrix(k.h, p, p);
  FreeMatrix(k.yr, n, p);
  FreeMatrix(k.e2, n, p);
  FreeVector(k.e, n);
}

namespace {

std::string ScalingContext(const std::string& name) {
  return name + " cannot be scaled to a sum of squares of 1";
}

// A zero sum of squares is the one division by zero of the scaling.
const char* const NoVariation =
    "it has no variation (all rows alike, fewer than 2 observations or no dimension): division "
    "by zero";

// A degenerate cross-product fails to decompose, and fewer observations than
// dimensions make one; so does one whose decomposition does not converge,
// which its own words say.
std::string DecompositionContext(int n, int p) {
  std::string text = "the cross-product of the standardised configurations cannot be decomposed";
  if (n <= p)
    return text + " (" + std::to_string(n) + " observations in " + std::to_string(p) +
           " dimensions: with no more observations than dimensions it is degenerate)";
  return text;
}

// Centred, n rows span at most n - 1 dimensions, so with n <= p the cross-product
// always has a zero direction; said before a p x p decomposition is spent on it.
void RefuseTooFewObservations(int n, int p) {
  if (n > p) return;
  RaiseRunError(InvalidFloatingPointOperation, "svdcmp",
                std::to_string(n) + " observations in " + std::to_string(p) +
                    " dimensions: the cross-product of the standardised configurations is "
                    "rank-deficient, so no rotation is unique (at least " +
                    std::to_string(p + 1) + " observations are needed)");
}

// A singular value of exactly 0 leaves a 0 in D, and H = V·D·Uᵀ is then no rotation.
void RefuseZeroSingularValue(Vector w, int p) {
  for (int i = 1; i <= p; ++i)
    if (w[i] == 0.0L)
      RaiseRunError(
          InvalidFloatingPointOperation, "svdcmp",
          "the cross-product of the standardised configurations is rank-deficient (a "
          "singular value is 0, as when the points of a configuration span fewer "
          "dimensions than its columns, such as points on a line), so no rotation is unique");
}

}  // namespace

void Fit(FitWork& k, Matrix x, Matrix y, int n, int p,
         const std::string& referenceName, const std::string& targetName, bool rotationOnly,
         bool rotationRequired, bool standardised) {
  if (standardised) {
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= p; ++j) {
        k.xs[i][j] = x[i][j];
        k.ys[i][j] = y[i][j];
      }
  } else {
    {
      FailureContext scaling(ScalingContext(referenceName), DivisionByZero, NoVariation);
      Standardize(x, k.xs, n, p);
    }
    {
      FailureContext scaling(ScalingContext(targetName), DivisionByZero, NoVariation);
      Standardize(y, k.ys, n, p);
    }
  }
  TransposeRect(k.xs, k.xsT, n, p);
  Turn(k, n, p, rotationOnly, rotationRequired);
}

void Turn(FitWork& k, int n, int p, bool rotationOnly, bool rotationRequired) {
  if (rotationRequired) RefuseTooFewObservations(n, p);
  CrossProduct(k.xsT, k.ys, k.c, n, p);
  {
    FailureContext decomposition(DecompositionContext(n, p));
    svdcmp(k.c, p, p, k.w, k.v);
  }
  if (rotationRequired) RefuseZeroSingularValue(k.w, p);
  // Two tests: a singular value of exactly 0 keeps the 0.0 of the allocation.
  for (int i = 1; i <= p; ++i) {
    if (k.w[i] < 0.0L) k.d[i][i] = -1.0L;
    if (k.w[i] > 0.0L) k.d[i][i] = 1.0L;
  }
  k.turned = 0;
  if (rotationOnly) {
    // Copies of U and V in storage that is written over next.
    for (int i = 1; i <= p; ++i)
      for (int j = 1; j <= p; ++j) {
        k.ut[i][j] = k.c[i][j];
        k.vd[i][j] = k.v[i][j];
      }
    k.turned = ReflectionToTurn(k.ut, k.vd, k.w, p);
    if (k.turned != 0) k.d[k.turned][k.turned] = -k.d[k.turned][k.turned];
  }
  MultiplySquare(k.v, k.d, k.vd, p);
  TransposeSquare(k.c, k.ut, p);
  MultiplySquare(k.vd, k.ut, k.h, p);
  MultiplyRect(k.ys, k.h, k.yr, n, p, p);
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= p; ++j) {
      Extended d = k.xs[i][j] - k.yr[i][j];
      k.e2[i][j] = __builtin_sqrtl(d * d);
      k.e[i] = d * d + k.e[i];
    }
    k.e[i] = __builtin_sqrtl(k.e[i]);
  }
}

void CrossProduct(Matrix transposedReference, Matrix target, Matrix c, int n,
                  int p) {
  AccumulateProduct(transposedReference, target, c, p, n, p);
}

Real48 SumOfSingularValues(Vector w, int p, int turned) {
  Real48 s = 0.0L;
  // The sign turned exactly, and each sum stored as in the fit that turns none.
  for (int i = 1; i <= p; ++i) s = s + (i == turned ? -w[i] : w[i]);
  return s;
}

int ReflectionToTurn(Matrix u, Matrix v, Vector w, int p) {
  int sign = DeterminantSignInPlace(u, p) * DeterminantSignInPlace(v, p);
  int smallest = 0;
  for (int i = 1; i <= p; ++i) {
    if (w[i] < 0.0L) sign = -sign;
    if (w[i] == 0.0L) sign = 0;
    if (smallest == 0 || std::fabs(w[i]) < std::fabs(w[smallest]))
      smallest = static_cast<int>(i);
  }
  return sign < 0 ? smallest : 0;
}

Real48 ResidualSumOfSquares(Real48 s) { return (1.0L - s) * 2.0L; }

}  // namespace procrustes
