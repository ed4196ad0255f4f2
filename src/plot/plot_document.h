// The whole 800 × 400 SVG picture of a fit: title line, superimposition on the left, residuals on
// the right; 1200 wide with the distribution of the test on the right of those.
#pragma once

#include <string>

#include "plot/results_file.h"

namespace procrustes::plot {

// The title line: n, p and the three summary figures as the results file prints them.
std::string TitleLine(const Results& results);

// A self-contained SVG document; `name` (the file read) goes into its <title>.
std::string DrawPlot(const Results& results, const std::string& name);

}  // namespace procrustes::plot
