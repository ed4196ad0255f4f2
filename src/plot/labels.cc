// Greedy label thinning: the first candidates in the order win their place.
#include "plot/labels.h"

#include <algorithm>

#include "plot/svg_text.h"

namespace procrustes::plot {

Box TextBox(const std::string& text, double fontSize, double x, double y, const Box& bounds) {
  const double halfWidth = TextWidth(text, fontSize) / 2 + 1, halfHeight = fontSize / 2;
  x = std::clamp(x, bounds.left + halfWidth,
                 std::max(bounds.left + halfWidth, bounds.right - halfWidth));
  y = std::clamp(y, bounds.top + halfHeight,
                 std::max(bounds.top + halfHeight, bounds.bottom - halfHeight));
  return Box{x - halfWidth, y - halfHeight, x + halfWidth, y + halfHeight};
}

std::vector<std::size_t> KeepNonOverlapping(const std::vector<Box>& boxes,
                                            const std::vector<std::size_t>& order,
                                            const std::vector<Box>& taken, std::size_t limit) {
  std::vector<std::size_t> kept;
  std::vector<Box> occupied = taken;
  // Kept labels tile the panel without overlap, so there are never more than its area allows:
  // the scan is linear in the candidates times that bound, fine for thousands of points.
  for (std::size_t index : order) {
    if (kept.size() >= limit) break;
    const Box& box = boxes[index];
    if (std::any_of(occupied.begin(), occupied.end(),
                    [&](const Box& other) { return Overlap(box, other); }))
      continue;
    kept.push_back(index);
    occupied.push_back(box);
  }
  return kept;
}

void AppendLabels(std::string& svg, const char* groupClass, const std::vector<Box>& boxes,
                  const std::vector<std::size_t>& kept) {
  svg += std::string("<g class=\"") + groupClass +
         "\" font-size=\"10\" fill=\"#222\" stroke=\"#ffffff\" stroke-width=\"2\" "
         "stroke-linejoin=\"round\" paint-order=\"stroke\" text-anchor=\"middle\">\n";
  for (std::size_t i : kept) {
    const Box& b = boxes[i];
    svg += "<text class=\"label\" x=\"" + Px((b.left + b.right) / 2) + "\" y=\"" +
           Px((b.top + b.bottom) / 2 + 3.5) + "\">" + std::to_string(i + 1) + "</text>\n";
  }
  svg += "</g>\n";
}

}  // namespace procrustes::plot
