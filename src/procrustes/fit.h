// The rotation fit: both configurations standardised, the target rotated onto the reference.
#pragma once

#include <cstdint>
#include <string>

#include "matrix/real48.h"
#include "matrix/storage.h"

namespace procrustes {

// Everything the fit computes, kept for the results file and the test.
struct FitWork {
  Matrix c, xs, ys, xsT;  // cross-product (then U), standardised X and Y, X transposed
  Vector w;               // signed singular values
  Matrix v, d, vd, ut, h, yr, e2;
  Vector e;               // residual per observation
  std::int32_t messages;  // non-convergence messages of the fit's decomposition
};
void AllocFitWork(FitWork& k, std::int16_t n, std::int16_t p);
void FreeFitWork(FitWork& k, std::int16_t n, std::int16_t p);

// H = V·D·Uᵀ of the decomposition of Xsᵀ·Ys, Yr = Ys·H, and the residuals.
// The names say which configuration failed, on standard error.
void Fit(FitWork& k, Matrix x, Matrix y, std::int16_t n, std::int16_t p,
         const std::string& referenceName = "the reference configuration",
         const std::string& targetName = "the target configuration");

// C = Tᵀ-side product: C[i][j] = sum over k ascending of t[i][k] * target[k][j].
void CrossProduct(Matrix transposedReference, Matrix target, Matrix c, std::int16_t n,
                  std::int16_t p);
// The signed singular values, summed in order with a Real48 accumulator.
Real48 SumOfSingularValues(Vector w, std::int16_t p);
// (1 - S) * 2, rounded once.
Real48 ResidualSumOfSquares(Real48 s);

}  // namespace procrustes
