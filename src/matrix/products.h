// Dense products and transposes over indices 1..count; row 0 and column 0 are never touched.
#pragma once

#include <cstdint>

#include "matrix/storage.h"

namespace procrustes {

// B (cols x rows) = Aᵀ, each element carried through Real48 precision.
void TransposeRect(Matrix a, Matrix b, int rows, int cols);
// C (m x q) = A (m x kk) · B (kk x q). C must not be A or B.
void MultiplyRect(Matrix a, Matrix b, Matrix c, int m, int kk, int q);
// MultiplyRect's loop in the caller's procedure, for a product that is a step
// of another procedure (the cross-product of the fit).
void AccumulateProduct(Matrix a, Matrix b, Matrix c, int m, int kk,
                       int q);
// B = Aᵀ, an exact copy.
void TransposeSquare(Matrix a, Matrix b, int n);
void MultiplySquare(Matrix a, Matrix b, Matrix c, int n);

}  // namespace procrustes
