// Reading a results file of the main program back into numbers, with a located reason when it is
// not one.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "plot/read_limits.h"

namespace procrustes::plot {

// Matrices are row-major, n rows (or p for the rotation) of p columns.
struct Results {
  int n = 0;
  int p = 0;
  std::vector<double> rotation;
  std::vector<double> reference;
  std::vector<double> rotated;
  std::vector<double> residualsPerDimension;
  std::vector<double> residuals;
  double residualSumOfSquares = 0;
  double m12 = 0;
  std::optional<double> probability;  // empty when no permutation test ran
  // One per observation when the rows have names (a JSON document can give them), else none.
  std::vector<std::string> names;
  // The figures the picture prints, each as the results file writes it ("0.0106"): values of
  // full precision are drawn, but a printed figure must read as that file's.
  std::vector<std::string> residualTexts;
  std::string sumOfSquaresText, m12Text;
  std::string probabilityText;  // empty when no permutation test ran
  // A JSON document of --distribution gives the statistic of every arrangement, the observed one
  // first, and the test's counts; a results file none of them (-1 for an absent count).
  std::vector<double> distribution;
  std::int64_t asGood = -1, arrangements = -1;
};

struct ReadFailure {
  std::int64_t line = 0;  // counted from 1
  std::string reason;
  bool systemError = false;  // reading failed; `reason` is what the system said
};

// Accepts CR LF or LF line ends. Reads a line at a time and stops at the first that no results
// file has, so memory stays bounded on any input. On failure `results` is unspecified.
bool ReadResults(std::istream& in, Results& results, ReadFailure& failure,
                 const FitLimits& limits = {});

// One line: "\"name\", line 6: not a results file: reason", or another `what` in its place;
// the name quoted, so that no byte of it acts on a terminal.
std::string FailureMessage(const std::string& fileName, const ReadFailure& failure,
                           const char* what = "not a results file");

inline double At(const std::vector<double>& matrix, int columns, int row, int column) {
  return matrix[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                static_cast<std::size_t>(column)];
}

}  // namespace procrustes::plot
