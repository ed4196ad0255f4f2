// Drawing the residual bars, the median line, and the numbers of the largest bars when the axis
// cannot number each.
#include "plot/residual_bars.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <utility>

#include "plot/superimposition.h"
#include "plot/svg_text.h"

namespace procrustes::plot {

Frame ResidualFrame(const Results& r, const Box& pixels) {
  Frame f = FrameOn(pixels);
  const double largest = *std::max_element(r.residuals.begin(), r.residuals.end());
  // A fit whose every residual prints as 0.0000 is drawn as a perfect one, on an axis to 1: full
  // values so small are the arithmetic's rounding (1e-13 for a permuted copy), and an axis
  // stretched to them would draw that noise as tall bars under ticks that all read 0.
  const bool flat = std::all_of(
      r.residualTexts.begin(), r.residualTexts.end(),
      [](const std::string& t) { return t.find_first_not_of("0.") == std::string::npos; });
  f.xMin = 0.5, f.xMax = r.n + 0.5;
  f.yMin = 0, f.yMax = largest > 0 && !flat ? largest * 1.08 : 1;
  return f;
}

// The median of the residuals of observations [first, end) as the picture prints it: an odd
// count's is one observation's figure, an even count's the mean of the two middle values.
std::pair<double, std::string> RunMedian(const Results& r, int first, int end) {
  std::vector<int> run(static_cast<std::size_t>(end - first));
  std::iota(run.begin(), run.end(), first);
  const auto below = [&](int a, int b) {
    const double x = r.residuals[static_cast<std::size_t>(a)];
    const double y = r.residuals[static_cast<std::size_t>(b)];
    return x < y || (x == y && a < b);
  };
  const std::size_t middle = run.size() / 2;
  std::nth_element(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(middle), run.end(),
                   below);
  const int upper = run[middle];
  const double high = r.residuals[static_cast<std::size_t>(upper)];
  if (run.size() % 2 == 1) return {high, r.residualTexts[static_cast<std::size_t>(upper)]};
  const int lower =
      *std::max_element(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(middle), below);
  const double median = (r.residuals[static_cast<std::size_t>(lower)] + high) / 2;
  return {median, Fixed(median, 4)};
}

std::string MedianText(const Results& r) { return RunMedian(r, 0, r.n).second; }

namespace {

// The median's value is in the caption, since a label on the line would sit on the bars. The red
// dashes alone cross them: an underlay in the background's white cut a band through every bar.
void DrawMedian(std::string& svg, const Results& r, const Frame& f) {
  const double medianY = Y(f, RunMedian(r, 0, r.n).first);
  svg += "<line class=\"median\" x1=\"" + Px(f.left) + "\" y1=\"" + Px(medianY) + "\" x2=\"" +
         Px(Right(f)) + "\" y2=\"" + Px(medianY) +
         "\" stroke=\"#c0392b\" stroke-width=\"2\" stroke-dasharray=\"6 3\"/>\n";
}

// One bar a run of observations, as ResidualGroups says: light to the run's largest residual, dark
// to its median; the numbers of the largest few on top.
void DrawGroupedBars(std::string& svg, const Results& r, const Frame& f) {
  const int groups = ResidualGroups(r.n, f);
  std::vector<int> largest;  // the observation of each run's bar
  std::string medians;
  svg += "<g class=\"bars\" fill=\"#a9bdd3\" shape-rendering=\"crispEdges\">\n";
  for (int j = 0; j < groups; ++j) {
    const int first = static_cast<int>(std::int64_t{j} * r.n / groups);
    const int end = static_cast<int>(std::int64_t{j + 1} * r.n / groups);
    int top = first;
    for (int i = first + 1; i < end; ++i)
      if (r.residuals[static_cast<std::size_t>(i)] > r.residuals[static_cast<std::size_t>(top)])
        top = i;
    largest.push_back(top);
    const auto [median, medianText] = RunMedian(r, first, end);
    const std::string x = Px(X(f, first + 0.5)), width = Px(X(f, end + 0.5) - X(f, first + 0.5));
    const std::string title = "<title>observations " + std::to_string(first + 1) + "–" +
                              std::to_string(end) + ": median " + medianText + ", the largest " +
                              EscapeXml(ObservationTitle(r, top)) + ": " +
                              r.residualTexts[static_cast<std::size_t>(top)] + "</title>";
    const double y = Y(f, r.residuals[static_cast<std::size_t>(top)]), middle = Y(f, median);
    svg += "<rect class=\"bar\" x=\"" + x + "\" y=\"" + Px(y) + "\" width=\"" + width +
           "\" height=\"" + Px(Bottom(f) - y) + "\">" + title + "</rect>\n";
    medians += "<rect class=\"run-median\" x=\"" + x + "\" y=\"" + Px(middle) + "\" width=\"" +
               width + "\" height=\"" + Px(Bottom(f) - middle) + "\">" + title + "</rect>\n";
  }
  svg += "</g>\n";
  svg += "<g class=\"run-medians\" fill=\"#3f6590\" shape-rendering=\"crispEdges\">\n" + medians +
         "</g>\n";
  std::vector<Box> boxes;
  std::vector<std::string> texts;
  const Box bounds = PixelsOf(f);
  for (const int i : largest) {
    const std::string& text = texts.emplace_back(ObservationLabel(r, i));
    boxes.push_back(TextBox(text, 10, X(f, i + 1.0),
                            Y(f, r.residuals[static_cast<std::size_t>(i)]) - 7, bounds));
  }
  std::vector<std::size_t> order(largest.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return r.residuals[static_cast<std::size_t>(largest[a])] >
           r.residuals[static_cast<std::size_t>(largest[b])];
  });
  AppendLabels(svg, "bar-labels", boxes, KeepNonOverlapping(boxes, order, {}, 5), texts);
}

}  // namespace

int ResidualGroups(int n, const Frame& f) {
  return n <= MostPointsDrawn ? n : std::min(n, static_cast<int>(f.width));
}

void DrawResidualBars(std::string& svg, const Results& r, const Frame& f) {
  Axis xAxis, yAxis;
  xAxis.step = std::max(1.0, NiceStep(r.n, 8));
  xAxis.title = "observation";
  // Numbers of seven digits would run into each other and off the picture: past 100,000 the
  // axis counts thousands, on the same pixels.
  Frame axes = f;
  if (r.n >= 100000) {
    axes.xMin /= 1000, axes.xMax /= 1000;
    xAxis.step = NiceStep(r.n / 1000.0, 8);
    xAxis.title = "observation (thousands)";
  }
  yAxis.step = NiceStep(f.yMax, 6);
  yAxis.title = r.p == 1 ? "residual" : "residual (all " + std::to_string(r.p) + " dimensions)";
  yAxis.grid = true;
  DrawAxes(svg, axes, xAxis, yAxis);

  if (r.n > MostPointsDrawn) {
    DrawGroupedBars(svg, r, f);
    DrawMedian(svg, r, f);
    return;
  }
  // Narrow slots get touching bars snapped to whole pixels: bars thinner than a pixel would be
  // drawn faint, and the tallest of those sharing a pixel column is the one worth seeing.
  const double slot = f.width / r.n;
  const bool narrow = slot < 4;
  const double barWidth = narrow ? std::max(slot, 1.0) : slot * 0.7;
  svg += std::string("<g class=\"bars\" fill=\"#5b7fa6\"") +
         (narrow ? " shape-rendering=\"crispEdges\"" : "") + ">\n";
  for (int i = 0; i < r.n; ++i) {
    const double value = r.residuals[static_cast<std::size_t>(i)], top = Y(f, value);
    svg += "<rect class=\"bar\" x=\"" + Px(X(f, i + 1.0) - barWidth / 2) + "\" y=\"" + Px(top) +
           "\" width=\"" + Px(barWidth) + "\" height=\"" + Px(Bottom(f) - top) + "\"><title>" +
           EscapeXml(ObservationTitle(r, i)) + ": " + r.residualTexts[static_cast<std::size_t>(i)] +
           "</title></rect>\n";
  }
  svg += "</g>\n";

  DrawMedian(svg, r, f);

  std::vector<Box> boxes;
  std::vector<std::string> texts;
  const Box bounds = PixelsOf(f);
  for (int i = 0; i < r.n; ++i) {
    const std::string& text = texts.emplace_back(ObservationLabel(r, i));
    boxes.push_back(TextBox(text, 10, X(f, i + 1.0),
                            Y(f, r.residuals[static_cast<std::size_t>(i)]) - 7, bounds));
  }
  std::vector<std::size_t> order(static_cast<std::size_t>(r.n));
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return r.residuals[a] > r.residuals[b]; });
  // The axis numbers every bar when the step is 1; otherwise the largest few get their numbers on
  // top. Names are on no axis, so with names the largest few always get theirs.
  const std::vector<std::size_t> kept = xAxis.step > 1 || !r.names.empty()
                                            ? KeepNonOverlapping(boxes, order, {}, 5)
                                            : std::vector<std::size_t>{};

  AppendLabels(svg, "bar-labels", boxes, kept, texts);
}

}  // namespace procrustes::plot
