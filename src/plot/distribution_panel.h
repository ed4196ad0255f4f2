// The third panel, drawn when the document holds the statistic of every arrangement: a histogram
// of the shuffles' residual sums of squares, the observed one marked and P written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plot/axes.h"
#include "plot/results_file.h"

namespace procrustes::plot {

// Equal bins over the shuffles' range, as many as Sturges' rule gives for m shuffles
// (ceil(log2 m) + 1): bin j holds the values from edge j (included) to edge j + 1 (excluded, the
// last included), edge j = low + (high - low) · j / bins. When every shuffle has one value the
// one bin reaches 1% of it (at least 1e-6) to each side.
struct Histogram {
  std::vector<double> edges;  // bins + 1, low first
  std::vector<std::int64_t> counts;
};

// Whether the results hold a distribution to draw: the observed statistic and one shuffle at least.
bool HasDistribution(const Results& results);

// Of the distribution's shuffles, every value after the first.
Histogram ShuffleHistogram(const std::vector<double>& distribution);

void DrawDistribution(std::string& svg, const Results& results, const Box& pixels);

}  // namespace procrustes::plot
