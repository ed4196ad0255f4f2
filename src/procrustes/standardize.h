// Standardisation of a configuration: centred by the centring matrix, scaled to unit sum of squares.
#pragma once

#include <cstdint>

#include "matrix/storage.h"

namespace procrustes {

// Output (n x p) = C·input scaled so that its sum of squares is 1, where C is
// the centring matrix with Real48 coefficients. The input is not changed.
void Standardize(Matrix input, Matrix output, std::int16_t n, std::int16_t p);

// Rows firstRow <= i < endRow of z = C·input; rows of one call depend on no
// other rows of z, so disjoint ranges may run on separate threads.
void CentreRows(Matrix input, Matrix z, std::int16_t n, std::int16_t p, std::int16_t firstRow,
                std::int16_t endRow);

}  // namespace procrustes
