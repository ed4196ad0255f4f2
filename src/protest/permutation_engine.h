// The permutation loop of the test, on every core, with the sequential run's results.
#pragma once

#include <cstdint>
#include <vector>

#include "matrix/real48.h"
#include "matrix/storage.h"

namespace procrustes {

// What every permutation shares: the transposed standardised reference, whose
// elements carry Real48 precision and so are exact as doubles (and cheaper to
// load than Extended), and the standardised target in one block of rows.
struct ProtestData {
  std::int16_t n = 0, p = 0;
  std::vector<double> t;       // p x n: t[(i - 1) * n + (k - 1)]
  std::vector<Extended> rows;  // n x p: rows[(r - 1) * p + (j - 1)]
};

// transposedReference is p x n as TransposeRect leaves it; target is n x p.
ProtestData MakeProtestData(Matrix transposedReference, Matrix target, std::int16_t n,
                            std::int16_t p);

// Storage of one permutation, allocated once per worker so the loop allocates nothing.
struct PermutationWork {
  Matrix c = nullptr, v = nullptr;
  Vector w = nullptr, superdiag = nullptr;
  std::vector<std::int16_t> idx;
  std::vector<std::int32_t> offsets;
};
void AllocPermutationWork(PermutationWork& work, std::int16_t n, std::int16_t p);
void FreePermutationWork(PermutationWork& work, std::int16_t n, std::int16_t p);

// The fit statistic of the target shuffled by the draws that follow `state`
// (which advances by n - 1 draws): the bits of FitStatistic on PermuteRows' copy.
Real48 PermutedStatistic(const ProtestData& data, PermutationWork& work, std::uint32_t& state);

// Permutations 1 .. permutations - 1 from RandomState, which ends where the
// sequential loop would leave it: the number of them whose statistic is at
// most `observed`. Console messages and failures happen in permutation order.
std::int32_t CountAsGoodFits(const ProtestData& data, Real48 observed, std::int32_t permutations);

}  // namespace procrustes
