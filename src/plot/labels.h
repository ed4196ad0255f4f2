// Thinning labels: of many candidate places, keep those that do not overlap one already kept.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "plot/axes.h"
#include "plot/results_file.h"

namespace procrustes::plot {

inline bool Overlap(const Box& a, const Box& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Width in pixels of a line of UTF-8 text in a sans-serif face, a little generous: 0.6 em a
// character, a whole em for one of three or four bytes (CJK and the like are wide).
double TextWidth(const std::string& text, double fontSize);

// What marks observation i (from 0) in a label: its row name with what XML cannot hold replaced
// and shortened in the middle past 12 characters, or its number when the rows have no names or
// its name shows nothing. Not yet escaped.
std::string ObservationLabel(const Results& results, int i);
// The same for a tooltip: "7", or "site7 (observation 7)" with the name shortened past 120.
std::string ObservationTitle(const Results& results, int i);

// A box of the text's size centred on (x, y), moved inside bounds where it sticks out.
Box TextBox(const std::string& text, double fontSize, double x, double y, const Box& bounds);

// Goes through the candidates in `order` and keeps each whose box overlaps neither an earlier kept
// one nor any of `taken`; at most `limit` are kept. Returns the kept indices in the order kept.
std::vector<std::size_t> KeepNonOverlapping(const std::vector<Box>& boxes,
                                            const std::vector<std::size_t>& order,
                                            const std::vector<Box>& taken, std::size_t limit);

// The texts of the kept boxes, written at their centres in a group of the given class: black on a
// white halo, so they read over points, arrows and bars.
void AppendLabels(std::string& svg, const char* groupClass, const std::vector<Box>& boxes,
                  const std::vector<std::size_t>& kept, const std::vector<std::string>& texts);

}  // namespace procrustes::plot
