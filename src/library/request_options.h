// What every front end checks of a request before it calls: the ranges of its counts, in one
// table, and the names of the data files' forms.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "library/data_file.h"

namespace procrustes {

// The counts a caller gives, by the names the command line and the bindings use for them.
enum class RequestCount { Permutations, Arrangements, Seed, Threads, Size };

struct CountLimit {
  const char* name;  // "permutations", "arrangements", "seed", "threads"
  std::int64_t low, high;
};

// permutations: shuffles of the test, N - 1, so that N arrangements fit the request's int32.
// threads: more cores than a machine has; above it a count is a slip, not a wish.
// size: the rows, and the columns, of a configuration (an int each); memory is checked
// from the sizes by the analysis, 203 beyond it.
constexpr CountLimit CountLimits[] = {
    {"permutations", 0, 2147483646},
    {"arrangements", 0, 2147483647},
    {"seed", 0, 4294967295},
    {"threads", 1, 65535},
    {"size", 1, 2147483647},
};

constexpr const CountLimit& LimitOf(RequestCount count) {
  return CountLimits[static_cast<int>(count)];
}

// The arrangements of a test of `permutations` shuffles (vegan's, SciPy's and -N's count):
// the shuffles and the observed one, as AnalysisRequest counts them.
constexpr std::int32_t ArrangementsOf(std::int64_t permutations) {
  return static_cast<std::int32_t>(permutations + 1);
}

// The shuffles of a test of `arrangements`: 0 for no test.
constexpr std::int32_t PermutationsOf(std::int64_t arrangements) {
  return arrangements > 0 ? static_cast<std::int32_t>(arrangements - 1) : 0;
}

constexpr bool WithinLimit(RequestCount count, std::int64_t value) {
  return value >= LimitOf(count).low && value <= LimitOf(count).high;
}

// "csv", "csv2", "tsv", "blank" or "detect", as DataFormatName writes them. False for
// another name, and `format` is left as it was.
bool DataFormatNamed(const std::string& name, DataFormat* format);

// Error 106 from `procedure` for the first value of c, row by row, that is not a
// finite number: "<role> holds <value> in row i ("its name"), column j: not a
// finite number". spelled writes the value as the caller's language does; by
// default nan, inf, -inf.
void CheckFinite(const Configuration& c, const std::string& role, const std::string& procedure,
                 const std::function<std::string(Extended)>& spelled = nullptr);

// Error 106 from `procedure` for strata that are not one label per observation
// (n of them), or that hold a missing label (IsMissingLabelText, blanks around
// it ignored), named by its row and the row's name when rowNames has them.
void CheckStrata(const std::vector<std::string>& labels, int n,
                 const std::vector<std::string>& rowNames, const std::string& procedure);
// The same of the plots of a permutation design, in their words.
void CheckPlots(const std::vector<std::string>& labels, int n,
                const std::vector<std::string>& rowNames, const std::string& procedure);

}  // namespace procrustes
