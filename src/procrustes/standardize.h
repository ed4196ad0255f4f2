// Standardisation: centring by the Real48 centring matrix, scaling to a sum of squares of 1.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "matrix/real48.h"
#include "matrix/storage.h"

namespace procrustes {

// Output (n x p) = C·input scaled so that its sum of squares is 1, where C is
// the centring matrix with Real48 coefficients, for n up to DialogueMostCount
// rows; past it, where the product's n²·p terms would take hours, the input
// centred on its means (CentreOnMeans) and scaled by the Real48 square root
// of 1 over its sum of squares, summed in Extended, row by row, k ascending,
// from +0.0. The input is not changed.
void Standardize(Matrix input, Matrix output, int n, int p);

// z = input less each column's mean: the column summed in Extended from +0.0,
// rows 1 .. n in order, divided by n, and subtracted from each element; n·p
// steps, the same bits on every machine and thread count. An interrupt set
// leaves the rest of the columns undone, as the product's centring does.
void CentreOnMeans(Matrix input, Matrix z, int n, int p, const std::atomic<bool>* interrupt);

// z (n x p) = C·input (past 6552 rows: CentreOnMeans), the centring Standardize applies, on
// every core; the non-symmetric fit centres with it too.
void Centre(Matrix input, Matrix z, int n, int p);

// The input by columns, with the two Real48 coefficients of the centring matrix.
struct CentringColumns {
  int n = 0, p = 0;
  std::vector<Extended> values;  // column j, row k at (j - 1) * (n + 1) + k
  Real48 offDiagonal, diagonal;
  // A library caller's interrupt: the centring leaves the rest of its columns
  // undone once it is set, for the call ends with it.
  const std::atomic<bool>* interrupt = nullptr;
};
CentringColumns MakeCentringColumns(Matrix input, int n, int p);
void CentreRows(const CentringColumns& columns, Matrix z, int firstRow,
                int endRow);

// The definition of the centring, the plain triple loop; Standardize runs the
// CentringColumns form above, checked against this one bit for bit.
// Rows firstRow <= i < endRow of z = C·input; rows of one call depend on no
// other rows of z, so disjoint ranges may run on separate threads.
void CentreRows(Matrix input, Matrix z, int n, int p, int firstRow,
                int endRow);

}  // namespace procrustes
