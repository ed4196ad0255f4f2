// The permutation loop: shuffle the standardised target's rows, refit, count.
#include "protest/protest.h"

#include "matrix/products.h"
#include "procrustes/fit.h"
#include "procrustes/standardize.h"
#include "protest/permute_rows.h"
#include "runtime/termination.h"
#include "svd/svdcmp.h"

namespace procrustes {

Real48 FitStatistic(Matrix reference, Matrix target, std::int16_t n, std::int16_t p) {
  ProcedureScope scope("FitStatistic");
  Matrix t, c, v;
  Vector w;
  AllocMatrix(t, p, n);
  AllocMatrix(c, p, p);
  AllocVector(w, p);
  AllocMatrix(v, p, p);
  TransposeRect(reference, t, n, p);
  CrossProduct(t, target, c, n, p);
  svdcmp(c, p, p, w, v);
  Real48 statistic = ResidualSumOfSquares(SumOfSingularValues(w, p));
  FreeMatrix(t, p, n);
  FreeMatrix(c, p, p);
  FreeVector(w, p);
  FreeMatrix(v, p, p);
  return statistic;
}

Real48 RunProtest(Matrix x, Matrix y, std::int16_t n, std::int16_t p, std::int32_t permutations) {
  ProcedureScope scope("RunProtest");
  Matrix a, b;
  AllocMatrix(a, n, p);
  AllocMatrix(b, n, p);
  Standardize(x, a, n, p);
  Standardize(y, b, n, p);
  Real48 observed = FitStatistic(a, b, n, p);
  std::int16_t count = 1;
  for (std::int32_t i = 1; i <= permutations - 1; ++i) {
    Matrix z;
    AllocMatrix(z, n, p);
    PermuteRows(b, p, n, z);
    Real48 permuted = FitStatistic(a, z, n, p);
    if (observed >= permuted) ++count;
    FreeMatrix(z, n, p);
  }
  Real48 probability = static_cast<Extended>(count) / static_cast<Extended>(permutations);
  FreeMatrix(a, n, p);
  FreeMatrix(b, n, p);
  return probability;
}

}  // namespace procrustes
