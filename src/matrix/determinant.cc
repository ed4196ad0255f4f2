// Elimination with partial pivoting: the sign of the product of the pivots and of the row swaps.
#include "matrix/determinant.h"

#include <cmath>
#include <utility>

namespace procrustes {

int DeterminantSignInPlace(Matrix a, int n) {
  int sign = 1;
  for (int k = 1; k <= n; ++k) {
    int pivot = k;
    for (int i = k + 1; i <= n; ++i)
      if (std::fabs(a[i][k]) > std::fabs(a[pivot][k])) pivot = i;
    if (a[pivot][k] == 0.0L) return 0;
    // The elements move, not the rows: a caller's row table stays as it was.
    if (pivot != k) {
      for (int j = k; j <= n; ++j) std::swap(a[pivot][j], a[k][j]);
      sign = -sign;
    }
    if (a[k][k] < 0.0L) sign = -sign;
    for (int i = k + 1; i <= n; ++i) {
      Extended factor = a[i][k] / a[k][k];
      for (int j = k + 1; j <= n; ++j) a[i][j] = a[i][j] - factor * a[k][j];
    }
  }
  return sign;
}

}  // namespace procrustes
