// The plain definitions of the test, which the fast engine is checked against bit for bit.
#pragma once

#include <cstdint>

#include "matrix/real48.h"
#include "matrix/storage.h"

namespace procrustes {

// The definition of an arrangement's statistic: the residual sum of squares of
// the fit of one standardised configuration to another. The test runs
// PermutedStatistic (protest/permutation_engine.h).
Real48 FitStatistic(Matrix reference, Matrix target, int n, int p);

// The definition of the whole test from the configurations as read; the
// analysis runs StartProtest and FinishProtest on the fit it has made.
Real48 RunProtest(Matrix x, Matrix y, int n, int p, std::int32_t permutations);

}  // namespace procrustes
