// FitStatistic and RunProtest as first written: standardise, transpose, decompose, count.
#include "protest/reference.h"

#include "matrix/products.h"
#include "procrustes/fit.h"
#include "procrustes/standardize.h"
#include "protest/permutation_engine.h"
#include "protest/protest.h"
#include "system/termination.h"
#include "svd/svdcmp.h"

namespace procrustes {

// Standardises two configurations once, fits them as they stand and has the engine count the
// permuted fits that are as good. RunProtest takes the observed value from FitStatistic. That
// function neither centres nor scales, so its arguments must be standardised already.
Real48 FitStatistic(Matrix reference, Matrix target, int n, int p) {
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

Real48 RunProtest(Matrix x, Matrix y, int n, int p, std::int32_t permutations) {
  ProcedureScope scope("RunProtest");
  Matrix a, b, t;
  AllocMatrix(a, n, p);
  AllocMatrix(b, n, p);
  Standardize(x, a, n, p);
  Standardize(y, b, n, p);
  // Must match the engine's bits, or ties go uncounted: from state 0 the first shuffle of three
  // rows changes nothing, so two permutations give 2/2 = 1.
  Real48 observed = FitStatistic(a, b, n, p);
  AllocMatrix(t, p, n);
  TransposeRect(a, t, n, p);
  ProtestData data = MakeProtestData(t, b, n, p);
  // data is still read below, so it cannot depend on t.
  FreeMatrix(t, p, n);
  Real48 probability =
      ProtestProbability(CountAsGoodFits(data, observed, permutations), permutations);
  FreeMatrix(a, n, p);
  FreeMatrix(b, n, p);
  return probability;
}

}  // namespace procrustes
