// The non-symmetric fit: the target centred, turned, dilated and translated onto the reference.
#pragma once

#include <cstdint>
#include <string>

#include "matrix/storage.h"
#include "procrustes/fit.h"

namespace procrustes {

// What the fit keeps beyond FitWork (whose xs and ys hold the centred X and Y,
// h the rotation H); every figure Extended, formed in this order:
//   column means:  mean_j = (sum over k ascending of x[k][j], from +0.0) / n
//   Xc = C·X, Yc = C·Y by the centring of Standardize (Centre), not scaled
//   tr(YcᵀYc):     the sum over i, then j, ascending of Yc[i][j]², from +0.0
//   S:             the singular values of Turn's decomposition summed in order, from +0.0
//   c:             S / tr(YcᵀYc), or 1 without scaling
//   Yrot:          c · (Yc·H), the product summed over k ascending
//   translation:   mean(X)_j - c · (sum over k ascending of mean(Y)_k · H[k][j])
//   residual_i:    sqrt(sum over j ascending of (Xc[i][j] - Yrot[i][j])²)
//   ss:            the sum over i ascending of the squares under residual_i's root. It
//                  equals tr(XcᵀXc) + c² tr(YcᵀYc) - 2c · S, vegan's form, but that
//                  difference loses to cancellation the digits that S, good to about
//                  40 bits from the decomposition, lacks; this sum is first-order
//                  insensitive to the error of S and of H, and never negative.
//   rmse:          sqrt(ss / n)
struct TargetFitWork {
  Vector referenceMean, targetMean, translation;  // p each
  Matrix rotated;                                 // Yrot, n x p
  Vector residuals;                               // n
  Extended targetSquares = 0, singularValueSum = 0;
  Extended scale = 1, ss = 0, rmse = 0;
};
void AllocTargetFitWork(TargetFitWork& t, int n, int p);
void FreeTargetFitWork(TargetFitWork& t, int n, int p);

// The fit of y onto x (both n x p, left as they are), as vegan's
// procrustes(X, Y, scale, symmetric = FALSE) defines it. A configuration
// without variation, or a rank-deficient cross-product, fails as the
// symmetric fit does (200, 207), named by referenceName or targetName.
void FitTarget(FitWork& k, TargetFitWork& t, Matrix x, Matrix y, int n, int p,
               bool scale, const std::string& referenceName, const std::string& targetName);

// out (m x p) = c · (rows·H) + translation: the fitted transformation applied
// to m new rows of the target's kind, the product summed over k ascending.
void ApplyTargetFit(Matrix rows, Matrix h, Extended scale, Vector translation, Matrix out,
                    int m, int p);

// R's default quantiles (type 7) at 0, 1/4, 1/2, 3/4 and 1 of the n values:
// for index h = (n - 1) · q, the sorted values x[lo] and x[lo + 1] at lo =
// floor(h) give (1 - f) · x[lo] + f · x[lo + 1] with f = h - lo, or x[lo] when
// f is 0 or the two are equal. The values are not changed.
void ResidualQuantiles(const Extended* values, int n, Extended quantiles[5]);

}  // namespace procrustes
