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
  int turned;    // the singular value a fit without reflection turns, 0 for none
};
void AllocFitWork(FitWork& k, int n, int p);
void FreeFitWork(FitWork& k, int n, int p);

// H = V·D·Uᵀ of the decomposition of Xsᵀ·Ys, Yr = Ys·H, and the residuals.
// The names say which configuration failed, on standard error.
// With rotationOnly, H is the best proper rotation: where V·D·Uᵀ would be a
// reflection, D turns the sign at the singular value of least magnitude.
// With rotationRequired, a rank-deficient cross-product (n <= p, or a singular
// value of 0), whose H would not be a rotation, fails with 207 instead.
// With standardised, x and y are Standardize's outputs already and are taken as they are.
void Fit(FitWork& k, Matrix x, Matrix y, int n, int p,
         const std::string& referenceName = "the reference configuration",
         const std::string& targetName = "the target configuration", bool rotationOnly = false,
         bool rotationRequired = false, bool standardised = false);

// Fit's steps after the standardisation, on k.xs, k.xsT and k.ys as they stand:
// the decomposition of k.xsT·k.ys, H, k.yr = k.ys·H and the residuals of k.yr.
void Turn(FitWork& k, int n, int p, bool rotationOnly, bool rotationRequired);

// For a fit without reflection, from the decomposition's U, V and w: the
// index of the singular value whose sign D turns, the smallest in magnitude
// (the first of equals), when det(V·D·Uᵀ) < 0; 0 when it is a rotation
// already, or singular. The signs of det U and det V come from elimination
// with pivoting, which overwrites u and v.
int ReflectionToTurn(Matrix u, Matrix v, Vector w, int p);

// C = Tᵀ-side product: C[i][j] = sum over k ascending of t[i][k] * target[k][j].
void CrossProduct(Matrix transposedReference, Matrix target, Matrix c, int n,
                  int p);
// The signed singular values, summed in order with a Real48 accumulator; the
// turned one, if any (1 .. p), enters with its sign turned.
Real48 SumOfSingularValues(Vector w, int p, int turned = 0);
// (1 - S) * 2, rounded once.
Real48 ResidualSumOfSquares(Real48 s);

}  // namespace procrustes
