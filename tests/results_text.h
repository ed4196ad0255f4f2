// A strict reader of the results file for tests: exact layout, numbers back as doubles.
#pragma once

#include <string>
#include <vector>

#include "reference_fit.h"

namespace procrustes::test {

struct ResultsNumbers {
  Table h, xs, yr, e2;
  std::vector<double> e;
  double rss = 0, m12 = 0;
  std::string probability;  // the 8-character field as written
};

// Reads a results file of n observations and p dimensions, demanding every
// heading, empty line, CR LF and 8-character number field where the layout puts
// them and nothing after the last line. Returns "" or what is wrong, and where.
std::string ReadResultsText(const std::string& bytes, int n, int p, ResultsNumbers& numbers);

// Lines ended by CR LF.
int LineCount(const std::string& bytes);

// Every written number within half a unit of its fourth decimal of the
// independent fit (and 1e-9 for the program's own rounding). H is compared
// only when `withH`: where XsᵀYs is rank-deficient the program's H depends on
// the sign of a singular value that is rounding noise.
void ExpectWrittenFigures(const ResultsNumbers& written, const ReferenceFit& fit, bool withH);

}  // namespace procrustes::test
