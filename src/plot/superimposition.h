// The left panel: standardised reference and rotated target on their first two dimensions, with
// arrows.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "plot/axes.h"
#include "plot/labels.h"
#include "plot/results_file.h"

namespace procrustes::plot {

// The data range on `pixels`: one pixel is the same length on both axes when p > 1; for p = 1 the
// horizontal axis is the observation number.
Frame SuperimpositionFrame(const Results& results, const Box& pixels);

// Past this many observations the panel draws a sample of them: more points would cover the
// panel and make the picture large without showing more.
constexpr int MostPointsDrawn = 3000;
// The worst-fitting observations, the ones named first, are always among those drawn.
constexpr std::size_t MaxPointLabels = 30;

// The observations drawn (from 0, ascending): every one up to MostPointsDrawn; past it the first
// and every k-th after it, k = ceil(n / MostPointsDrawn), and the MaxPointLabels with the largest
// residuals (of equal ones the first), so the same file always gives the same sample.
std::vector<int> DrawnObservations(const Results& results);
// The k of that sample, 1 when every observation is drawn.
int SampleStride(int n);

// Draws the observations `drawn`; the frame holds them all. Returns how many observation numbers
// were drawn (the rest were thinned out).
std::size_t DrawSuperimposition(std::string& svg, const Results& results, const Frame& frame,
                                const std::vector<int>& drawn);

// Marker radius: small enough that thousands of points stay apart.
double PointRadius(int n);

}  // namespace procrustes::plot
