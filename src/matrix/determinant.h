// The sign of a determinant, for telling a rotation from a reflection.
#pragma once

#include <cstdint>

#include "matrix/storage.h"

namespace procrustes {

// +1, -1 or 0: the sign of det(a) (n x n) by Gaussian elimination with
// partial pivoting in Extended, which overwrites a. For an orthogonal matrix,
// as U and V of a decomposition are, no pivot comes near 0, so the sign is
// beyond the reach of rounding.
int DeterminantSignInPlace(Matrix a, int n);

}  // namespace procrustes
