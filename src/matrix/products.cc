// Products accumulated in place, k ascending, and the two transposes.
#include "matrix/products.h"

#include "matrix/real48.h"
#include "system/termination.h"

namespace procrustes {

void TransposeRect(Matrix a, Matrix b, int rows, int cols) {
  ProcedureScope scope("TransposeRect");
  for (int i = 1; i <= rows; ++i)
    for (int j = 1; j <= cols; ++j) b[j][i] = Real48ToExtended(ExtendedToReal48(a[i][j]));
}

void MultiplyRect(Matrix a, Matrix b, Matrix c, int m, int kk, int q) {
  ProcedureScope scope("MultiplyRect");
  AccumulateProduct(a, b, c, m, kk, q);
}

void AccumulateProduct(Matrix a, Matrix b, Matrix c, int m, int kk,
                       int q) {
  for (int i = 1; i <= m; ++i) {
    // A product of thousands of rows takes a while: a caller's interrupt is heard at each.
    Checkpoint();
    for (int j = 1; j <= q; ++j) {
      // Ascending k, each partial sum stored: the last bits of C depend on the order of the sum.
      c[i][j] = 0.0L;
      for (int k = 1; k <= kk; ++k) c[i][j] = a[i][k] * b[k][j] + c[i][j];
    }
  }
}

void TransposeSquare(Matrix a, Matrix b, int n) {
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) b[j][i] = a[i][j];
}

void MultiplySquare(Matrix a, Matrix b, Matrix c, int n) {
  MultiplyRect(a, b, c, n, n, n);
}

}  // namespace procrustes
