// Standardisation: centring by the Real48 centring matrix, scaling to a sum of squares of 1.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "matrix/real48.h"
#include "matrix/storage.h"

namespace procrustes {

// Output (n x p) = C·input scaled so that its sum of squares is 1, where C is
// the centring matrix with Real48 coefficients. The input is not changed.
void Standardize(Matrix input, Matrix output, std::int16_t n, std::int16_t p);

// z (n x p) = C·input, the centring Standardize applies before it scales, on
// every core; the non-symmetric fit centres with it too.
void Centre(Matrix input, Matrix z, std::int16_t n, std::int16_t p);

// The input by columns, with the two Real48 coefficients of the centring matrix.
struct CentringColumns {
  std::int16_t n = 0, p = 0;
  std::vector<Extended> values;  // column j, row k at (j - 1) * (n + 1) + k
  Real48 offDiagonal, diagonal;
  // A library caller's interrupt: the centring leaves the rest of its columns
  // undone once it is set, for the call ends with it.
  const std::atomic<bool>* interrupt = nullptr;
};
CentringColumns MakeCentringColumns(Matrix input, std::int16_t n, std::int16_t p);
void CentreRows(const CentringColumns& columns, Matrix z, std::int16_t firstRow,
                std::int16_t endRow);

// The definition of the centring, the plain triple loop; Standardize runs the
// CentringColumns form above, checked against this one bit for bit.
// Rows firstRow <= i < endRow of z = C·input; rows of one call depend on no
// other rows of z, so disjoint ranges may run on separate threads.
void CentreRows(Matrix input, Matrix z, std::int16_t n, std::int16_t p, std::int16_t firstRow,
                std::int16_t endRow);

}  // namespace procrustes
