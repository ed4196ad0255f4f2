// The right panel: the residual of each observation as a bar, with the median marked.
#pragma once

#include <string>
#include <vector>

#include "plot/axes.h"
#include "plot/labels.h"
#include "plot/results_file.h"

namespace procrustes::plot {

double Median(std::vector<double> values);
// The median residual to 4 decimals, as the results file would print it where it can.
std::string MedianText(const Results& results);

Frame ResidualFrame(const Results& results, const Box& pixels);
void DrawResidualBars(std::string& svg, const Results& results, const Frame& frame);

}  // namespace procrustes::plot
