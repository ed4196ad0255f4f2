// Reading a results file of the main program back into numbers, with a located reason when it is
// not one.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <vector>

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
};

struct ReadFailure {
  int line = 0;  // counted from 1
  std::string reason;
  bool systemError = false;  // reading failed; `reason` is what the system said
};

// Accepts CR LF or LF line ends. Reads a line at a time and stops at the first that no results
// file has, so memory stays bounded on any input. On failure `results` is unspecified.
bool ReadResults(std::istream& in, Results& results, ReadFailure& failure);

// One line: "name:line: reason".
std::string FailureMessage(const std::string& fileName, const ReadFailure& failure);

inline double At(const std::vector<double>& matrix, int columns, int row, int column) {
  return matrix[static_cast<std::size_t>(row * columns + column)];
}

}  // namespace procrustes::plot
