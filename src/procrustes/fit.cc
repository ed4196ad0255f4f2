// Cross-product and summary figures of the rotation fit.
#include "procrustes/fit.h"

namespace procrustes {

void CrossProduct(Matrix transposedReference, Matrix target, Matrix c, std::int16_t n,
                  std::int16_t p) {
  for (int i = 1; i <= p; ++i) {
    for (int j = 1; j <= p; ++j) {
      c[i][j] = 0.0L;
      // Ascending k, each partial sum stored: the last bits of C depend on it.
      for (int k = 1; k <= n; ++k) c[i][j] = transposedReference[i][k] * target[k][j] + c[i][j];
    }
  }
}

Real48 SumOfSingularValues(Vector w, std::int16_t p) {
  Real48 s = 0.0L;
  for (int i = 1; i <= p; ++i) s = s + w[i];
  return s;
}

Real48 ResidualSumOfSquares(Real48 s) { return (1.0L - s) * 2.0L; }

}  // namespace procrustes
