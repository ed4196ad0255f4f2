// Tick steps and the frame, grid, ticks and titles of a panel.
#include "plot/axes.h"

#include <cmath>

#include "plot/svg_text.h"

namespace procrustes::plot {

// Chooses round tick steps and appends a panel's axes to an SVG string. A caller can get a step
// from the data span, and drawing turns each axis's step into tick positions and a decimal count.
// The same positions then place grid lines, tick marks and labels, so the three line up. SVG
// paints in document order, so the grid comes first and the frame and ticks lie over it.
double NiceStep(double span, int count) {
  // Written as a negation so that NaN, as well as zero and negative spans, gives 1 and never
  // reaches the logarithm.
  if (!(span > 0)) return 1;
  const double raw = span / count;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  // Takes the first round factor not below the raw step: span 7 with count 5 gives raw 1.4, power
  // 1 and step 2. The slack keeps a raw step that rounding left just above 2 from jumping to 5.
  for (double factor : {1.0, 2.0, 5.0, 10.0})
    if (factor * power >= raw * (1 - 1e-9)) return factor * power;
  return 10 * power;
}

// Tries more decimals until the scaled step is whole, at most 8: 0.25 goes to 2.5, then 25, giving
// 2.
int DecimalsFor(double step) {
  int decimals = 0;
  while (decimals < 8 && std::fabs(step * std::pow(10.0, decimals) -
                                   std::round(step * std::pow(10.0, decimals))) > 1e-6)
    ++decimals;
  return decimals;
}

// The step must be positive. The slack of a billionth of a step keeps ticks that fall on either
// limit.
std::vector<double> TicksWithin(double lo, double hi, double step) {
  std::vector<double> ticks;
  // Multiples by index, not by repeated addition, so that 0.1 · 3 is not 0.30000000000000004
  // drifting on.
  const double first = std::ceil(lo / step - 1e-9);
  for (double k = first; k * step <= hi + step * 1e-9; k += 1) ticks.push_back(k * step);
  return ticks;
}

void DrawAxes(std::string& svg, const Frame& f, const Axis& x, const Axis& y) {
  const std::vector<double> xTicks = TicksWithin(f.xMin, f.xMax, x.step);
  const std::vector<double> yTicks = TicksWithin(f.yMin, f.yMax, y.step);
  const int xDecimals = DecimalsFor(x.step), yDecimals = DecimalsFor(y.step);

  svg += "<g class=\"grid\" stroke-width=\"1\">\n";
  // The line at zero is darker; its test is relative to the step because a computed tick may miss
  // zero slightly.
  for (double t : xTicks)
    if (x.grid)
      svg += "<line x1=\"" + Px(X(f, t)) + "\" y1=\"" + Px(f.top) + "\" x2=\"" + Px(X(f, t)) +
             "\" y2=\"" + Px(Bottom(f)) + "\" stroke=\"" +
             (std::fabs(t) < x.step * 1e-6 ? "#b8b8b8" : "#ececec") + "\"/>\n";
  for (double t : yTicks)
    if (y.grid)
      svg += "<line x1=\"" + Px(f.left) + "\" y1=\"" + Px(Y(f, t)) + "\" x2=\"" + Px(Right(f)) +
             "\" y2=\"" + Px(Y(f, t)) + "\" stroke=\"" +
             (std::fabs(t) < y.step * 1e-6 ? "#b8b8b8" : "#ececec") + "\"/>\n";
  svg += "</g>\n";

  svg += "<rect class=\"frame\" x=\"" + Px(f.left) + "\" y=\"" + Px(f.top) + "\" width=\"" +
         Px(f.width) + "\" height=\"" + Px(f.height) +
         "\" fill=\"none\" stroke=\"#555\" stroke-width=\"1\"/>\n";

  svg += "<g class=\"ticks\" stroke=\"#555\" stroke-width=\"1\">\n";
  for (double t : xTicks)
    svg += "<line x1=\"" + Px(X(f, t)) + "\" y1=\"" + Px(Bottom(f)) + "\" x2=\"" + Px(X(f, t)) +
           "\" y2=\"" + Px(Bottom(f) + 4) + "\"/>\n";
  for (double t : yTicks)
    svg += "<line x1=\"" + Px(f.left - 4) + "\" y1=\"" + Px(Y(f, t)) + "\" x2=\"" + Px(f.left) +
           "\" y2=\"" + Px(Y(f, t)) + "\"/>\n";
  svg += "</g>\n";

  svg += "<g class=\"tick-labels\" font-size=\"10\" fill=\"#333\">\n";
  for (double t : xTicks)
    svg += "<text class=\"x-tick\" x=\"" + Px(X(f, t)) + "\" y=\"" + Px(Bottom(f) + 14) +
           "\" text-anchor=\"middle\">" + Fixed(t, xDecimals) + "</text>\n";
  // The y of SVG text is its baseline, so 3.5 more roughly centres the digits on the tick.
  for (double t : yTicks)
    svg += "<text class=\"y-tick\" x=\"" + Px(f.left - 6) + "\" y=\"" + Px(Y(f, t) + 3.5) +
           "\" text-anchor=\"end\">" + Fixed(t, yDecimals) + "</text>\n";
  svg += "</g>\n";

  svg += "<g class=\"axis-titles\" font-size=\"11\" fill=\"#222\">\n";
  svg += "<text x=\"" + Px(f.left + f.width / 2) + "\" y=\"" + Px(Bottom(f) + 29) +
         "\" text-anchor=\"middle\">" + EscapeXml(x.title) + "</text>\n";
  // The title turns about its own anchor point, so it stays centred on the frame's height.
  const double yTitleX = f.left - 44, yTitleY = f.top + f.height / 2;
  svg += "<text x=\"" + Px(yTitleX) + "\" y=\"" + Px(yTitleY) +
         "\" text-anchor=\"middle\" transform=\"rotate(-90 " + Px(yTitleX) + " " + Px(yTitleY) +
         ")\">" + EscapeXml(y.title) + "</text>\n";
  svg += "</g>\n";
}

}  // namespace procrustes::plot
