// Strata from labels, and the exchange shuffle within each of them.
#include "protest/strata.h"

#include <unordered_map>
#include <utility>

#include "protest/permute_rows.h"
#include "protest/random_source.h"

namespace procrustes {

// Groups rows by label, then permutes offsets inside each group, so no matrix row is copied. The
// other two functions read the layout built here. Their draw counts must agree, or a jump ahead
// would land on another state.
Strata StrataOfLabels(const std::vector<std::string>& labels) {
  std::unordered_map<std::string, std::size_t> index;
  std::vector<std::vector<std::int32_t>> members;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // The size before insertion numbers a new label and a known one keeps its number: b, a, b
    // gives 0, 1, 0.
    auto [at, added] = index.emplace(labels[i], members.size());
    if (added) members.emplace_back();
    members[at->second].push_back(static_cast<std::int32_t>(i + 1));
  }
  Strata strata;
  strata.starts.push_back(0);
  for (const std::vector<std::int32_t>& rows : members) {
    strata.rows.insert(strata.rows.end(), rows.begin(), rows.end());
    strata.starts.push_back(static_cast<std::int32_t>(strata.rows.size()));
  }
  return strata;
}

std::uint64_t DrawsPerArrangement(int n, const Strata& strata) {
  if (strata.Count() == 0) return n > 1 ? static_cast<std::uint64_t>(n - 1) : 0;
  // Each stratum draws one less than its size: 3 + 2 + 1 rows take 3 draws.
  return static_cast<std::uint64_t>(strata.rows.size() - strata.Count());
}

void ShuffleWithinStrata(std::uint32_t& state, const Strata& strata, int n, RowOffset stride,
                         RowOffset* offsets) {
  // Starting again from row order keeps the last arrangement out of this one.
  for (int i = 0; i < n; ++i) offsets[i] = i * stride;
  std::uint32_t s = state;
  for (std::size_t q = 0; q < strata.Count(); ++q) {
    const std::int32_t* rows = strata.rows.data() + strata.starts[q];
    const int size = strata.starts[q + 1] - strata.starts[q];
    for (int m = size; m >= 2; --m) {
      s = NextRandomState(s);
      const int k = ExchangeIndex(m, s);
      // Rows count from 1, offsets from 0: for rows 1, 3, 6 with m = 3 and k = 1, slots 5 and 0
      // swap.
      std::swap(offsets[rows[m - 1] - 1], offsets[rows[k - 1] - 1]);
    }
  }
  state = s;
}

}  // namespace procrustes
