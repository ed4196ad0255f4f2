// The analysis: standardisation, rotation fit, results file and the permutation test.
#pragma once

#include <cstdint>
#include <string>

#include "matrix/storage.h"

namespace procrustes {

void AnalyzeAndReport(Matrix& reference, Matrix& target, std::int16_t n, std::int16_t p,
                      std::int16_t permutations, std::string resultsFileName);

}  // namespace procrustes
