// Pieces of the rotation fit shared by the analysis and the permutation test.
#pragma once

#include <cstdint>

#include "matrix/real48.h"
#include "matrix/storage.h"

namespace procrustes {

// C = Tᵀ-side product: C[i][j] = sum over k ascending of t[i][k] * target[k][j].
void CrossProduct(Matrix transposedReference, Matrix target, Matrix c, std::int16_t n,
                  std::int16_t p);
// The signed singular values, summed in order with a Real48 accumulator.
Real48 SumOfSingularValues(Vector w, std::int16_t p);
// (1 - S) * 2, rounded once.
Real48 ResidualSumOfSquares(Real48 s);

}  // namespace procrustes
