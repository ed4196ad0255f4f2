// svdcmp, the Golub–Reinsch singular value decomposition, and its scalar functions.
#pragma once

#include <cmath>
#include <cstdint>

#include "matrix/real48.h"
#include "matrix/storage.h"

namespace procrustes {

// A (m x n, m >= n) = U·diag(w)·Vᵀ: U overwrites a, V (not Vᵀ) goes to v.
// The singular values are left in the order the diagonalisation leaves them.
// Allocates its work vector and frees it before it returns.
void svdcmp(Matrix a, int m, int n, Vector w, Matrix v);

// The same, with a caller-owned work vector of elements 0..max(m, n), so that
// a loop of decompositions allocates nothing. Its prior contents are never
// read (each element is written before its first read), so any vector gives
// the bits of the allocating entry; it need not be zeroed between calls.
void svdcmp(Matrix a, int m, int n, Vector w, Matrix v, Vector superdiag);

// The singular values alone, for a caller that needs no U or V: w, the
// messages and the failures are those of svdcmp on the same n x n matrix.
// False, before any message, for a matrix whose scales fall outside the range
// where that is shown to hold; a is then spoilt, and the caller decomposes
// the matrix again with svdcmp.
bool SingularValues(Matrix a, int n, Vector w, Vector superdiag);

constexpr const char* NoConvergenceMessage = "no convergence in 60 svdcmp iterations";
// The message, a warning (Warn) that the caller's hook says, for the numeric code never
// writes to the console; then run-time error 207 at svdcmp: what 60 passes leave is no
// decomposition, and no figure is made of it. A quiet worker records both and comes back.
void FailToConverge();
constexpr const char* NoConvergenceWords =
    "the singular value decomposition did not converge in 60 iterations";

// Inline, so that svdcmp can take them into its loops. The compiler takes in
// the Hypotenuse of the QR step and leaves most other calls as calls, which
// measured faster at orders 2 and 3 than forcing every call either way.

// abs(magnitude) with the sign of signSource, where +0 counts as positive.
inline Real48 Sign(Real48 magnitude, Real48 signSource) {
  return signSource >= 0 ? std::fabs(magnitude) : -std::fabs(magnitude);
}

// second on a tie.
inline Real48 MaxOf(Real48 first, Real48 second) { return second >= first ? second : first; }

// √(first² + second²) without overflow, rounded to Real48 once.
inline Real48 Hypotenuse(Real48 first, Real48 second) {
  Real48 absFirst = std::fabs(first);
  Real48 absSecond = std::fabs(second);
  if (absFirst > absSecond) {
    Extended ratio = absSecond / absFirst;
    return absFirst * std::sqrt(1.0L + ratio * ratio);
  }
  if (absSecond == 0) return 0.0L;
  Extended ratio = absFirst / absSecond;
  return absSecond * std::sqrt(1.0L + ratio * ratio);
}

// abs(t) + bidiagNorm == bidiagNorm, the sum held in Extended: passes 1 to 30.
bool Negligible(Extended t, Real48 bidiagNorm);
// abs(t) · 2^32 <= bidiagNorm, in Extended: passes 31 to 60 of a singular value.
bool CoarselyNegligible(Extended t, Real48 bidiagNorm);

}  // namespace procrustes
