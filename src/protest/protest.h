// PROTEST: the permutation test of the Procrustes fit, as the analysis runs it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "matrix/real48.h"
#include "matrix/storage.h"
#include "protest/designs.h"
#include "protest/strata.h"

namespace procrustes {

// A test under way on the other cores. Its workings are the engine's
// (protest/permutation_engine.h); dropping it unfinished stops its workers.
struct PermutationRun;
struct EndPermutations {
  void operator()(PermutationRun* run) const;
};
using ProtestRun = std::unique_ptr<PermutationRun, EndPermutations>;

// What a test may restrict: the rows exchanged only within strata, and the
// statistic that of the best proper rotation. The default is the plain test.
struct ProtestOptions {
  Strata strata;
  Design design;  // when active, it arranges the rows (and holds the strata as its blocks)
  bool rotationOnly = false;
};

// Starts arrangements 2 .. permutations of the standardised target ys (n x p)
// against the transposed standardised reference xsT (p x n), drawn from
// RandomState, each compared with the observed fit's statistic; the caller
// may do other work meanwhile, none of which draws from the random source.
// whenIdle, if set, is run by each worker once no arrangement is left.
// statistics, when given, holds N and gets each arrangement's statistic by
// its place in the draws, the observed one at 0.
ProtestRun StartProtest(Matrix xsT, Matrix ys, int n, int p,
                        std::int32_t permutations, Real48 observed,
                        std::function<void()> whenIdle, Real48* statistics = nullptr,
                        const ProtestOptions& options = {});

// The share of the N arrangements, the observed one included, that fit at
// least as well as the observed one. Console messages and failures come in
// arrangement order, and RandomState ends where the sequential loop leaves it.
// *asGood, when given, gets the count of shuffled arrangements at least as good.
Real48 FinishProtest(ProtestRun& run, std::int32_t permutations, std::int64_t* asGood = nullptr);

// Only permutations first .. last of that test (1 <= first), RandomState
// being the state before permutation 1; statistics, when given, gets
// permutation i's statistic at i - first. CountProtestSlice gives their count
// at least as good as observed. Slices that cover 1 .. N - 1 count as the test.
ProtestRun StartProtestSlice(Matrix xsT, Matrix ys, int n, int p,
                             std::int32_t first, std::int32_t last, Real48 observed,
                             Real48* statistics, const ProtestOptions& options = {});
std::int64_t CountProtestSlice(ProtestRun& run);

// (1 + asGood) / N, rounded to Real48 once.
Real48 ProtestProbability(std::int64_t asGood, std::int32_t permutations);

}  // namespace procrustes
