// PROTEST: the permutation test of the Procrustes fit.
#pragma once

#include <cstdint>

#include "matrix/real48.h"
#include "matrix/storage.h"
#include "protest/permutation_engine.h"

namespace procrustes {

// The residual sum of squares of the fit of one standardised configuration to another.
Real48 FitStatistic(Matrix reference, Matrix target, std::int16_t n, std::int16_t p);

// The share of N arrangements, the observed one included, that fit at least as
// well as the observed one. x and y are the configurations as read.
Real48 RunProtest(Matrix x, Matrix y, std::int16_t n, std::int16_t p, std::int32_t permutations);

// RunProtest for configurations the analysis has standardised and fitted
// already, whose permutations are under way, compared with that fit's
// statistic: the same steps would give the same bits, so they are not
// repeated. observedMessages is the number of non-convergence messages of that fit.
Real48 FinishProtest(PermutationRun& run, std::int32_t observedMessages, std::int32_t permutations);

}  // namespace procrustes
