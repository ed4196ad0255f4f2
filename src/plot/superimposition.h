// The left panel: standardised reference and rotated target on their first two dimensions, with
// arrows.
#pragma once

#include <cstddef>
#include <string>

#include "plot/axes.h"
#include "plot/labels.h"
#include "plot/results_file.h"

namespace procrustes::plot {

// The data range on `pixels`: one pixel is the same length on both axes when p > 1; for p = 1 the
// horizontal axis is the observation number.
Frame SuperimpositionFrame(const Results& results, const Box& pixels);

// Returns how many observation numbers were drawn (the rest were thinned out).
std::size_t DrawSuperimposition(std::string& svg, const Results& results, const Frame& frame);

// Marker radius: small enough that thousands of points stay apart.
double PointRadius(int n);

}  // namespace procrustes::plot
