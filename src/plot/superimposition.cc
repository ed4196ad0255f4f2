// Drawing the superimposition: grid, arrows, points, and the numbers or names of the
// worst-fitting points that have room.
#include "plot/superimposition.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "plot/svg_text.h"

namespace procrustes::plot {
namespace {

// Used both for data coordinates and for pixels; ToPixels is the step from one to the other, and
// ArrowPath expects pixels.
struct Point {
  double x, y;
};

// Data coordinates of observation i in the panel.
Point Reference(const Results& r, int i) {
  // With one dimension the observation's number, from 1, goes across and its value up. Otherwise
  // the first two dimensions are taken and further ones are not drawn.
  return r.p == 1 ? Point{i + 1.0, At(r.reference, 1, i, 0)}
                  : Point{At(r.reference, r.p, i, 0), At(r.reference, r.p, i, 1)};
}
// Must place points by the same rule as Reference, since an arrow joins the two. With p = 1 both
// share their x, so the arrows are vertical.
Point Rotated(const Results& r, int i) {
  return r.p == 1 ? Point{i + 1.0, At(r.rotated, 1, i, 0)}
                  : Point{At(r.rotated, r.p, i, 0), At(r.rotated, r.p, i, 1)};
}

Point ToPixels(const Frame& f, Point data) { return Point{X(f, data.x), Y(f, data.y)}; }

// Returns the path data of an arrow in pixels. A tail within `radius` of the tip gives a line of
// no length, which the round line caps show as a dot; this also keeps a length of 0 out of the
// divisions below.
std::string ArrowPath(Point tail, Point tip, double radius, double head) {
  const double dx = tip.x - tail.x, dy = tip.y - tail.y, length = std::hypot(dx, dy);
  std::string d = "M" + Px(tail.x) + " " + Px(tail.y);
  // Stop at the rim of the reference marker so the head stays visible.
  if (length <= radius) return d + "L" + Px(tail.x) + " " + Px(tail.y);
  const double ux = dx / length, uy = dy / length;
  const Point end{tip.x - ux * radius, tip.y - uy * radius};
  d += "L" + Px(end.x) + " " + Px(end.y);
  // A short shaft gets no head. With radius 3.5 and head 5, a distance of 10 leaves 6.5, under
  // 7.5, and stays a plain line; a distance of 20 leaves 16.5 and gets its two strokes.
  if (length - radius < 1.5 * head) return d;
  // Two strokes at ±25° behind the tip: cos 25° = 0.906, sin 25° = 0.423.
  const double bx = -ux * head, by = -uy * head;
  // The vector back along the shaft turned by +25°, and by -25° for `right`. For an arrow from (0,
  // 0) to (20, 0) with radius 3.5 and head 5, the end is (16.5, 0) and the strokes start at about
  // (11.97, ∓2.1).
  const Point left{end.x + 0.906 * bx - 0.423 * by, end.y + 0.423 * bx + 0.906 * by};
  const Point right{end.x + 0.906 * bx + 0.423 * by, end.y - 0.423 * bx + 0.906 * by};
  return d + "M" + Px(left.x) + " " + Px(left.y) + "L" + Px(end.x) + " " + Px(end.y) + "L" +
         Px(right.x) + " " + Px(right.y);
}

}  // namespace

// For 100 points 36 / 10 = 3.6 is cut to 3.5, 400 points give 1.8, and from 767 on the radius
// stays at 1.3.
double PointRadius(int n) { return std::clamp(36.0 / std::sqrt(static_cast<double>(n)), 1.3, 3.5); }

Frame SuperimpositionFrame(const Results& r, const Box& pixels) {
  Frame f = FrameOn(pixels);
  // Starting from infinities lets the first point set all four bounds, so at least one observation
  // is needed. The loop takes every observation, not just those drawn, so sampling does not change
  // the scale.
  double xLo = INFINITY, xHi = -INFINITY, yLo = INFINITY, yHi = -INFINITY;
  for (int i = 0; i < r.n; ++i)
    for (Point q : {Reference(r, i), Rotated(r, i)}) {
      xLo = std::min(xLo, q.x), xHi = std::max(xHi, q.x);
      yLo = std::min(yLo, q.y), yHi = std::max(yHi, q.y);
    }
  const double margin = 0.07;
  // The floor keeps the range above zero when all values are equal, as it would otherwise be
  // divided by.
  double ySpan = std::max(yHi - yLo, 1e-3);
  if (r.p == 1) {
    // Half a step beyond the first and last numbers: 0.5 to 3.5 for n = 3. The axes hold different
    // quantities here, so they are scaled separately.
    f.xMin = 0.5, f.xMax = r.n + 0.5;
    f.yMin = yLo - margin * ySpan, f.yMax = yHi + margin * ySpan;
    return f;
  }
  const double xSpan = std::max(xHi - xLo, 1e-3);
  // One scale for both axes, the one that fits the longer side; the other axis gets the slack.
  const double scale =
      std::min(f.width / (xSpan * (1 + 2 * margin)), f.height / (ySpan * (1 + 2 * margin)));
  const double xMid = (xLo + xHi) / 2, yMid = (yLo + yHi) / 2;
  // For a 400 by 300 frame with spans 2 and 1, the scale is the smaller of 400 / 2.28 and 300 /
  // 1.14, about 175. The y range becomes 1.71 instead of 1.14, with the slack split evenly about
  // the middle.
  f.xMin = xMid - f.width / scale / 2, f.xMax = xMid + f.width / scale / 2;
  f.yMin = yMid - f.height / scale / 2, f.yMax = yMid + f.height / scale / 2;
  return f;
}

int SampleStride(int n) {
  // Division rounded up, so the sample never exceeds MostPointsDrawn. If that is 3000, n = 3001
  // gives a stride of 2 and 1501 points.
  return n <= MostPointsDrawn ? 1 : (n + MostPointsDrawn - 1) / MostPointsDrawn;
}

// Returns indices in ascending order without duplicates. A sample also gets the worst-fitting
// observations, which the stride might skip, so it can exceed MostPointsDrawn by up to
// MaxPointLabels.
std::vector<int> DrawnObservations(const Results& r) {
  const int stride = SampleStride(r.n);
  std::vector<int> drawn;
  for (int i = 0; i < r.n; i += stride) drawn.push_back(i);
  if (stride == 1) return drawn;
  std::vector<int> all(static_cast<std::size_t>(r.n));
  std::iota(all.begin(), all.end(), 0);
  const std::size_t worst = std::min(MaxPointLabels, all.size());
  std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(worst), all.end(),
                    [&](int a, int b) {
                      const double x = r.residuals[static_cast<std::size_t>(a)];
                      const double y = r.residuals[static_cast<std::size_t>(b)];
                      // Equal residuals go by the lower index, because partial_sort does not keep
                      // the order of ties.
                      return x > y || (x == y && a < b);
                    });
  drawn.insert(drawn.end(), all.begin(), all.begin() + static_cast<std::ptrdiff_t>(worst));
  std::sort(drawn.begin(), drawn.end());
  // std::unique removes neighbours only, so the sort has to come first.
  drawn.erase(std::unique(drawn.begin(), drawn.end()), drawn.end());
  return drawn;
}

// Later elements cover earlier ones in SVG, hence arrows, then markers, then labels. `boxes`,
// `texts`, `order` and `kept` go by position in `drawn`, not by observation. Returns the number of
// labels drawn.
std::size_t DrawSuperimposition(std::string& svg, const Results& r, const Frame& f,
                                const std::vector<int>& drawn) {
  Axis xAxis, yAxis;
  if (r.p == 1) {
    // Observation numbers are whole, so a step below 1 is raised to 1.
    xAxis.step = std::max(1.0, NiceStep(r.n, 8));
    xAxis.title = "observation";
    yAxis.step = NiceStep(f.yMax - f.yMin, 6);
    yAxis.title = "dimension 1";
    yAxis.grid = true;
  } else {
    // The same step on both axes makes the grid squares, which shows the equal scales.
    xAxis.step = yAxis.step = NiceStep(std::max(f.xMax - f.xMin, f.yMax - f.yMin), 7);
    xAxis.title = "dimension 1";
    yAxis.title = "dimension 2";
    xAxis.grid = yAxis.grid = true;
  }
  DrawAxes(svg, f, xAxis, yAxis);

  const int count = static_cast<int>(drawn.size());
  // Sized by the points drawn, not by r.n, so a sample gets markers that suit its own density.
  const double radius = PointRadius(count);
  const bool crowded = count > 300;
  svg += std::string("<g class=\"arrows\" fill=\"none\" stroke=\"#7a7a7a\" stroke-width=\"") +
         (crowded ? "0.6" : "1") + "\" stroke-linecap=\"round\">\n";
  for (const int i : drawn)
    svg += "<path class=\"arrow\" d=\"" +
           ArrowPath(ToPixels(f, Rotated(r, i)), ToPixels(f, Reference(r, i)), radius,
                     crowded ? 3 : 5) +
           "\"/>\n";
  svg += "</g>\n";

  svg += "<g class=\"references\" fill=\"#ffffff\" stroke=\"#1f5fa8\" stroke-width=\"1.2\">\n";
  for (const int i : drawn) {
    const Point q = ToPixels(f, Reference(r, i));
    svg += "<circle class=\"reference\" cx=\"" + Px(q.x) + "\" cy=\"" + Px(q.y) + "\" r=\"" +
           Px(radius) + "\"/>\n";
  }
  svg += "</g>\n";
  svg += "<g class=\"rotated-points\" fill=\"#d9541e\">\n";
  for (const int i : drawn) {
    const Point q = ToPixels(f, Rotated(r, i));
    svg += "<circle class=\"rotated\" cx=\"" + Px(q.x) + "\" cy=\"" + Px(q.y) + "\" r=\"" +
           Px(radius * 0.85) + "\"><title>" + EscapeXml(ObservationTitle(r, i)) + ": residual " +
           r.residualTexts[static_cast<std::size_t>(i)] + "</title></circle>\n";
  }
  svg += "</g>\n";

  // Each number sits beside its rotated point on the side away from the arrow.
  const double fontSize = 10;
  const Box bounds = PixelsOf(f);
  std::vector<Box> boxes;
  std::vector<std::string> texts;
  for (const int i : drawn) {
    const Point tail = ToPixels(f, Rotated(r, i)), tip = ToPixels(f, Reference(r, i));
    double ax = tail.x - tip.x, ay = tail.y - tip.y;
    const double length = std::hypot(ax, ay);
    // Coinciding points give no direction, so the label goes up and to the right; y grows
    // downwards in pixels.
    if (length < 1e-6)
      ax = 0.7071, ay = -0.7071;
    else
      ax /= length, ay /= length;
    const std::string& text = texts.emplace_back(ObservationLabel(r, i));
    const double reach = radius + 1;
    const Point centre{tail.x + ax * (reach + TextWidth(text, fontSize) / 2),
                       tail.y + ay * (reach + fontSize / 2)};
    boxes.push_back(TextBox(text, fontSize, centre.x, centre.y, bounds));
  }
  // The worst-fitting observations are the ones worth naming first.
  std::vector<std::size_t> order(drawn.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Stable, so ties stay in ascending order of observation, the same rule as in DrawnObservations.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return r.residuals[static_cast<std::size_t>(drawn[a])] >
           r.residuals[static_cast<std::size_t>(drawn[b])];
  });
  // Past a few dozen numbers the panel reads as text rather than as a fit.
  std::vector<std::size_t> kept = KeepNonOverlapping(boxes, order, {}, MaxPointLabels);
  std::sort(kept.begin(), kept.end());

  AppendLabels(svg, "labels", boxes, kept, texts);
  return kept.size();
}

}  // namespace procrustes::plot
