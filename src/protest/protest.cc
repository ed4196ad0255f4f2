// The test as the analysis runs it: started beside the writing, finished in arrangement order.
#include "protest/protest.h"

#include <utility>

#include "protest/permutation_engine.h"
#include "system/termination.h"
#include "svd/svdcmp.h"

namespace procrustes {

void EndPermutations::operator()(PermutationRun* run) const {
  AbandonPermutations(*run);
  delete run;
}

ProtestRun StartProtest(Matrix xsT, Matrix ys, int n, int p,
                        std::int32_t permutations, Real48 observed,
                        std::function<void()> whenIdle, Real48* statistics,
                        const ProtestOptions& options) {
  ProtestRun run(new PermutationRun);
  run->data = MakeProtestData(xsT, ys, n, p);
  run->data.strata = options.strata;
  run->data.design = options.design;
  run->data.rotationOnly = options.rotationOnly;
  run->whenIdle = std::move(whenIdle);
  // The observed arrangement first; the engine files permutation i at [i - 1] of the rest.
  if (statistics != nullptr) statistics[0] = observed;
  run->statistics = statistics != nullptr ? statistics + 1 : nullptr;
  StartPermutations(*run, permutations, observed);
  return run;
}

ProtestRun StartProtestSlice(Matrix xsT, Matrix ys, int n, int p,
                             std::int32_t first, std::int32_t last, Real48 observed,
                             Real48* statistics, const ProtestOptions& options) {
  ProtestRun run(new PermutationRun);
  run->data = MakeProtestData(xsT, ys, n, p);
  run->data.strata = options.strata;
  run->data.design = options.design;
  run->data.rotationOnly = options.rotationOnly;
  run->statistics = statistics;
  StartPermutationRange(*run, first, last, observed);
  return run;
}

std::int64_t CountProtestSlice(ProtestRun& run) {
  ProcedureScope scope("RunProtest");
  return CountAsGoodFits(*run);
}

Real48 ProtestProbability(std::int64_t asGood, std::int32_t permutations) {
  // The observed arrangement counts as one of the N; both are exact in Extended.
  return static_cast<Extended>(1 + asGood) / static_cast<Extended>(permutations);
}

Real48 FinishProtest(ProtestRun& run, std::int32_t permutations, std::int64_t* asGood) {
  ProcedureScope scope("RunProtest");
  std::int64_t count = CountAsGoodFits(*run);
  if (asGood != nullptr) *asGood = count;
  return ProtestProbability(count, permutations);
}

}  // namespace procrustes
