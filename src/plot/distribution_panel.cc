// The histogram of the test's shuffles, the observed statistic as a red line across it, and P.
#include "plot/distribution_panel.h"

#include <algorithm>
#include <cmath>

#include "plot/svg_text.h"

namespace procrustes::plot {
namespace {

// Enough decimals that the edges of a bin of this width read apart.
int EdgeDecimals(double width) {
  // A width of 0.0003 has a log10 of about -3.5, whose floor is -4, so it gets 6 decimals. Widths
  // of 0.01 and more stay at 4, and very narrow ones stop at 10.
  return std::clamp(2 - static_cast<int>(std::floor(std::log10(width))), 4, 10);
}

}  // namespace

// This must hold before ShuffleHistogram or DrawDistribution is called, since both dereference the
// least and greatest values without a check of their own.
bool HasDistribution(const Results& r) { return r.distribution.size() >= 2; }

Histogram ShuffleHistogram(const std::vector<double>& distribution) {
  Histogram h;
  const auto first = distribution.begin() + 1, last = distribution.end();
  const std::size_t m = distribution.size() - 1;
  const auto [lowest, highest] = std::minmax_element(first, last);
  double low = *lowest, high = *highest;
  // 16 shuffles give 4 + 1 = 5 bins, 999 give 10 + 1 = 11, and a single one gives 0 + 1 = 1.
  std::size_t bins = static_cast<std::size_t>(std::ceil(std::log2(static_cast<double>(m)))) + 1;
  // A range of no width would give bins of no width. With every shuffle at 0.25 the reach is
  // 0.0025 and the bin runs from 0.2475 to 0.2525; the 1e-6 serves values at or near 0.
  if (low == high) {
    const double reach = std::max(std::fabs(low) * 0.01, 1e-6);
    low -= reach, high += reach;
    bins = 1;
  }
  std::vector<double>& edges = h.edges;
  edges.resize(bins + 1);
  for (std::size_t j = 0; j <= bins; ++j)
    edges[j] = low + (high - low) * static_cast<double>(j) / static_cast<double>(bins);
  h.counts.assign(bins, 0);
  for (auto v = first; v != last; ++v) {
    // The number of edges at or below the value, which is its bin's index plus 1. With edges 1, 4,
    // 7, 10, 13, 16 the value 4 has two and goes to bin 1; 16 has six, which min brings back to 5,
    // the last bin. The lowest value equals the first edge, so the subtraction never goes below 0.
    const std::size_t above =
        static_cast<std::size_t>(std::upper_bound(edges.begin(), edges.end(), *v) - edges.begin());
    h.counts[std::min(above, bins) - 1] += 1;
  }
  return h;
}

void DrawDistribution(std::string& svg, const Results& r, const Box& pixels) {
  const Histogram h = ShuffleHistogram(r.distribution);
  const double observed = r.distribution[0];
  const std::size_t bins = h.counts.size();
  const std::int64_t tallest = *std::max_element(h.counts.begin(), h.counts.end());
  const std::size_t shuffles = r.distribution.size() - 1;

  Frame f = FrameOn(pixels);
  // The observed value may lie outside the bins, so the axis is stretched to take it in before the
  // 5% margins are added.
  const double lo = std::min(h.edges.front(), observed), hi = std::max(h.edges.back(), observed);
  const double margin = 0.05 * (hi - lo);
  f.xMin = lo - margin, f.xMax = hi + margin;
  // Headroom above the tallest bar for P.
  f.yMin = 0, f.yMax = static_cast<double>(tallest) * 1.22;
  Axis xAxis, yAxis;
  xAxis.step = NiceStep(f.xMax - f.xMin, 5);
  xAxis.title = "residual sum of squares";
  // Counts are whole, so steps under 1 are raised: a tallest bar of 1 gives a range of 1.22 and
  // would otherwise get 0.5.
  yAxis.step = std::max(1.0, NiceStep(f.yMax, 5));
  yAxis.title = "shuffles";
  yAxis.grid = true;
  // SVG paints in document order, so the axes and grid come first, then the bars, then the
  // observed line over both.
  DrawAxes(svg, f, xAxis, yAxis);

  const int decimals = EdgeDecimals((h.edges.back() - h.edges.front()) / static_cast<double>(bins));
  svg +=
      "<g class=\"distribution-bars\" fill=\"#8e9fb3\" stroke=\"#ffffff\" "
      "stroke-width=\"0.5\">\n";
  for (std::size_t j = 0; j < bins; ++j) {
    const double from = h.edges[j], to = h.edges[j + 1];
    const double top = Y(f, static_cast<double>(h.counts[j]));
    // A rect hangs from its upper edge, so the height is measured down to the frame's bottom. An
    // empty bin still gets its rect, of height 0.
    svg += "<rect class=\"distribution-bar\" x=\"" + Px(X(f, from)) + "\" y=\"" + Px(top) +
           "\" width=\"" + Px(X(f, to) - X(f, from)) + "\" height=\"" + Px(Bottom(f) - top) +
           "\"><title>" + Fixed(from, decimals) + " to " + Fixed(to, decimals) + ": " +
           std::to_string(h.counts[j]) + (h.counts[j] == 1 ? " shuffle" : " shuffles") +
           "</title></rect>\n";
  }
  svg += "</g>\n";

  const double x = X(f, observed);
  svg += "<line class=\"observed\" x1=\"" + Px(x) + "\" y1=\"" + Px(f.top) + "\" x2=\"" + Px(x) +
         "\" y2=\"" + Px(Bottom(f)) + "\" stroke=\"#c0392b\" stroke-width=\"2\"><title>observed " +
         r.sumOfSquaresText + "</title></line>\n";
  std::string p = "P = ";
  // The fraction needs both counts, and an asGood of 0 is a valid one: 0 of 4 arrangements reads
  // "(1 + 0) / 4". Without them P stands alone.
  if (r.asGood >= 0 && r.arrangements > 0)
    p += "(1 + " + std::to_string(r.asGood) + ") / " + std::to_string(r.arrangements) + " = ";
  p += r.probabilityText;
  svg += "<text id=\"distribution-p\" x=\"" + Px(Right(f) - 6) + "\" y=\"" + Px(f.top + 15) +
         "\" font-size=\"11\" fill=\"#111\" text-anchor=\"end\">" + EscapeXml(p) + "</text>\n";
  svg += "<text id=\"distribution-caption\" x=\"" + Px(f.left) +
         "\" y=\"43\" font-size=\"11\" fill=\"#222\">" + std::to_string(shuffles) +
         (shuffles == 1 ? " shuffle" : " shuffles") +
         "; <tspan fill=\"#c0392b\">the red line: the observed, " + r.sumOfSquaresText +
         "</tspan></text>\n";
}

}  // namespace procrustes::plot
