// Restricted permutations: observations are exchanged only with others of their stratum.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protest/permute_rows.h"

namespace procrustes {

// The rows (1 .. n, ascending) of each stratum, the strata in the order of
// their first row: stratum s holds rows[starts[s]] .. rows[starts[s + 1] - 1].
// Empty for a test without strata.
struct Strata {
  std::vector<std::int32_t> rows;
  std::vector<std::int32_t> starts;  // one more than there are strata
  std::size_t Count() const { return starts.empty() ? 0 : starts.size() - 1; }
};

// One label per observation, in the order of the rows.
Strata StrataOfLabels(const std::vector<std::string>& labels);

// The draws one arrangement takes: n - 1 without strata, n less the number
// of strata with them (a stratum of one row draws nothing and never moves).
std::uint64_t DrawsPerArrangement(int n, const Strata& strata);

// The exchange shuffle of every stratum in turn, on its own rows, drawing
// from `state`: for a stratum of s rows r1 < ... < rs, m = s down to 2 draws
// and exchanges the rows at rm and rk, k = ExchangeIndex(m, draw). One
// stratum of every row is the unrestricted shuffle. offsets[k - 1] ends as
// (row at position k - 1) * stride, as ShuffleOffsets leaves it.
void ShuffleWithinStrata(std::uint32_t& state, const Strata& strata, int n, RowOffset stride,
                         RowOffset* offsets);

}  // namespace procrustes
