// Whether an arrangement fits at least as well as the observed one, decided in double
// precision with a margin that covers the exact statistic, or left to the exact path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "matrix/real48.h"
#include "protest/permute_rows.h"

namespace procrustes {

struct ProtestData;

// Largest order decided here: the p x p work arrays live on a worker's 64 KiB stack.
constexpr int MaxFastOrder = 24;

// What every arrangement's decision shares, set up once per test.
struct FastDecider {
  bool enabled = false;
  int n = 0, p = 0;
  bool rotationOnly = false;
  double observed = 0;      // the observed statistic, exact as a double
  double crossError = 0;    // bound on the Frobenius norm of the double less the exact cross-product
  double* rows = nullptr;   // the target as doubles, element (r, j) at (r - 1) * p + j - 1
  std::size_t bytes = 0;    // of rows, a heap block of its own
};

enum class FastOutcome { AsGood, Worse, Undecided };

// Takes the target's doubles from the memory left (none: the decider stays off, which
// only slows the test); off too for a shape or an option the decision does not cover.
void SetUpFastDecider(FastDecider& fast, const ProtestData& data, Real48 observed);
void ReleaseFastDecider(FastDecider& fast);

// The arrangement whose target rows start at offsets[0 .. n - 1] (bytes into
// ProtestData::rows): AsGood or Worse only where the exact path would give that
// answer and neither a message nor a failure; Undecided sends it to the exact path.
FastOutcome DecideFast(const FastDecider& fast, const ProtestData& data,
                       const RowOffset* offsets);

// What the decision rests on: the arrangement's statistic in double and a margin
// within which the exact path's statistic lies; false where the decision is not
// taken (the exact path could warn or fail, or the figure is not known).
bool FastStatistic(const FastDecider& fast, const ProtestData& data, const RowOffset* offsets,
                   double& statistic, double& margin);

// For tests and the benchmark: the decision is taken while switched on (as at the
// start). Gives the previous setting.
bool UseFastDecision(bool use);
// For tests: the double cross-product and the Jacobi sweeps in AVX2 vectors while
// switched on and the processor has them (as at the start), else the plain loops.
// Gives whether they now are.
bool UseVectorLoops(bool use);

}  // namespace procrustes
