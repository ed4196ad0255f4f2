// PROTEST: the permutation test of the Procrustes fit, as the analysis runs it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "matrix/real48.h"
#include "matrix/storage.h"

namespace procrustes {

// A test under way on the other cores. Its workings are the engine's
// (protest/permutation_engine.h); dropping it unfinished stops its workers.
struct PermutationRun;
struct EndPermutations {
  void operator()(PermutationRun* run) const;
};
using ProtestRun = std::unique_ptr<PermutationRun, EndPermutations>;

// Starts arrangements 2 .. permutations of the standardised target ys (n x p)
// against the transposed standardised reference xsT (p x n), drawn from
// RandomState, each compared with the observed fit's statistic; the caller
// may do other work meanwhile, none of which draws from the random source.
// whenIdle, if set, is run by each worker once no arrangement is left.
ProtestRun StartProtest(Matrix xsT, Matrix ys, std::int16_t n, std::int16_t p,
                        std::int32_t permutations, Real48 observed,
                        std::function<void()> whenIdle);

// The share of the N arrangements, the observed one included, that fit at
// least as well as the observed one. The observed fit's non-convergence
// messages are said again first, as the test's own fit of it would say them;
// console messages and failures then come in arrangement order, and
// RandomState ends where the sequential loop leaves it. *asGood, when given,
// gets the count of shuffled arrangements at least as good.
Real48 FinishProtest(ProtestRun& run, std::int32_t observedMessages, std::int32_t permutations,
                     std::int64_t* asGood = nullptr);

// (1 + asGood) / N, rounded to Real48 once.
Real48 ProtestProbability(std::int64_t asGood, std::int32_t permutations);

}  // namespace procrustes
