// The right panel: the residual of each observation as a bar, with the median marked.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "plot/axes.h"
#include "plot/labels.h"
#include "plot/results_file.h"

namespace procrustes::plot {

// The median of the residuals of observations [first, end) as the picture prints it: an odd
// count's is one observation's figure, an even count's the mean of the two middle values.
std::pair<double, std::string> RunMedian(const Results& results, int first, int end);
// The median residual to 4 decimals, as the results file would print it where it can.
std::string MedianText(const Results& results);

// Past MostPointsDrawn observations the bars stand for runs of consecutive observations, one a
// pixel column: run j of G (G the frame's width in whole pixels) holds observations
// floor(j n / G) + 1 to floor((j + 1) n / G), and its bar is as tall as its largest residual.
// The median is still that of every observation.
int ResidualGroups(int n, const Frame& frame);

Frame ResidualFrame(const Results& results, const Box& pixels);
void DrawResidualBars(std::string& svg, const Results& results, const Frame& frame);

}  // namespace procrustes::plot
