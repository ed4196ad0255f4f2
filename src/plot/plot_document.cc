// Layout of the picture and its title, legend and notes.
#include "plot/plot_document.h"

#include "plot/distribution_panel.h"
#include "plot/residual_bars.h"
#include "plot/superimposition.h"
#include "plot/svg_text.h"

namespace procrustes::plot {
namespace {

// Both picture widths share this height. The panels end at 340, which leaves 60 units below them
// for the axis text and the two note lines at 380 and 392.
constexpr double Height = 400;
// Room on the left of each frame for the tick numbers and the turned axis title.
const Box LeftPanel{60, 52, 382, 340};
// The right edge at 784 leaves a margin of 16 in the 800-wide picture, as 1184 does in the
// 1200-wide one.
const Box RightPanel{470, 52, 784, 340};
// The distribution's panel, when there is one, to the right of the residuals.
const Box DistributionPanel{870, 52, 1184, 340};

// y is the baseline of the words; the symbols are centred 4 above it. `drawn` is the number of
// points in the picture, so the legend's circles follow their size, but with a radius of at least
// 3.
void DrawLegend(std::string& svg, double x, double y, int drawn) {
  const double radius = PointRadius(drawn) < 3 ? 3 : PointRadius(drawn);
  svg += "<g class=\"legend\" font-size=\"11\" fill=\"#222\">\n";
  svg += "<circle cx=\"" + Px(x + 4) + "\" cy=\"" + Px(y - 4) + "\" r=\"" + Px(radius) +
         "\" fill=\"#ffffff\" stroke=\"#1f5fa8\" stroke-width=\"1.2\"/>\n";
  svg += "<text x=\"" + Px(x + 12) + "\" y=\"" + Px(y) + "\">reference</text>\n";
  svg += "<circle cx=\"" + Px(x + 80) + "\" cy=\"" + Px(y - 4) + "\" r=\"" + Px(radius * 0.85) +
         "\" fill=\"#d9541e\"/>\n";
  svg += "<text x=\"" + Px(x + 88) + "\" y=\"" + Px(y) + "\">rotated target</text>\n";
  // With x = 60 the arrow's shaft runs from 240 to 262. Its head is two strokes meeting at the
  // tip, each starting 5 back and 2.5 above or below, and the words begin at 267.
  const double a = x + 180;
  svg += "<path d=\"M" + Px(a) + " " + Px(y - 4) + "L" + Px(a + 22) + " " + Px(y - 4) + "M" +
         Px(a + 17) + " " + Px(y - 6.5) + "L" + Px(a + 22) + " " + Px(y - 4) + "L" + Px(a + 17) +
         " " + Px(y - 1.5) + "\" fill=\"none\" stroke=\"#7a7a7a\" stroke-width=\"1\"/>\n";
  svg += "<text x=\"" + Px(a + 27) + "\" y=\"" + Px(y) + "\">to its reference</text>\n";
  svg += "</g>\n";
}

// "every 2nd", "every 334th".
std::string Ordinal(int k) {
  // The last two digits are looked at first because 11, 12 and 13 take "th": 112 gives "112th",
  // while 22 gives "22nd".
  const int last = k % 10, tens = k % 100;
  const char* suffix = tens >= 11 && tens <= 13 ? "th"
                       : last == 1              ? "st"
                       : last == 2              ? "nd"
                       : last == 3              ? "rd"
                                                : "th";
  return "every " + std::to_string(k) + suffix;
}

}  // namespace

// The line is returned unescaped; DrawPlot escapes it before it goes into the SVG.
std::string TitleLine(const Results& r) {
  // SVG folds runs of blanks into one, so the parts are set apart by a centred dot.
  return "n = " + std::to_string(r.n) + ", p = " + std::to_string(r.p) +
         "  ·  residual sum of squares " + r.sumOfSquaresText + "  ·  m12 " + r.m12Text + "  ·  " +
         (r.probability ? "probability of rejection " + r.probabilityText
                        : std::string("no permutation test"));
}

// Builds the document by appending in order. SVG paints later elements over earlier ones, so the
// white background has to come before everything visible.
std::string DrawPlot(const Results& r, const std::string& name) {
  const bool distribution = HasDistribution(r);
  const double Width = distribution ? 1200 : 800;
  // One selection serves the points, the legend's radius and the captions. A count below r.n means
  // that some observations are not drawn as points.
  const std::vector<int> drawn = DrawnObservations(r);
  const int count = static_cast<int>(drawn.size());
  std::string svg;
  // An XML declaration is only allowed at the very start of a document, so nothing may be appended
  // before it.
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Px(Width) + "\" height=\"" +
         Px(Height) + "\" viewBox=\"0 0 " + Px(Width) + " " + Px(Height) +
         "\" font-family=\"Helvetica, Arial, 'DejaVu Sans', sans-serif\">\n";
  // A file name may hold markup characters or bytes that are not UTF-8, so it must pass through
  // EscapeXml for the document to stay well formed.
  svg += "<title>Procrustes fit: " + EscapeXml(name) + "</title>\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  svg += "<text id=\"title\" x=\"" + Px(Width / 2) +
         "\" y=\"20\" font-size=\"13\" font-weight=\"bold\" "
         "fill=\"#111\" text-anchor=\"middle\">" +
         EscapeXml(TitleLine(r)) + "</text>\n";

  DrawLegend(svg, LeftPanel.left, 43, count);
  svg += "<text id=\"residuals-caption\" x=\"" + Px(RightPanel.left) +
         "\" y=\"43\" font-size=\"11\" fill=\"#222\">" +
         (count < r.n ? "runs: largest light, median dark; " : "residual of each observation; ") +
         "<tspan fill=\"#c0392b\">dashed: the median, " + MedianText(r) + "</tspan></text>\n";

  svg += "<g id=\"superimposition\">\n";
  // The frame is computed from all the results and not from `drawn`. The number of labels that
  // DrawSuperimposition returns words the note at the bottom.
  const Frame left = SuperimpositionFrame(r, LeftPanel);
  const std::size_t labelled = DrawSuperimposition(svg, r, left, drawn);
  svg += "</g>\n";
  svg += "<g id=\"residuals\">\n";
  DrawResidualBars(svg, r, ResidualFrame(r, RightPanel));
  svg += "</g>\n";
  if (distribution) {
    svg += "<g id=\"distribution\">\n";
    DrawDistribution(svg, r, DistributionPanel);
    svg += "</g>\n";
  }

  if (count < r.n)
    svg +=
        "<text id=\"sample-note\" x=\"" + Px(LeftPanel.left) +
        "\" y=\"380\" font-size=\"10\" fill=\"#555\">points and arrows: " + std::to_string(count) +
        " of " + std::to_string(r.n) + " observations, " + Ordinal(SampleStride(r.n)) +
        " from the first and the " + std::to_string(MaxPointLabels) +
        " worst fitting; frame, bars and median: every observation</text>\n";
  // With p = 2 there is no prefix. With p = 3, no row names and all observations labelled, the
  // note reads "dimensions 1 and 2 of 3; numbers: observations".
  std::string note;
  if (r.p > 2) note = "dimensions 1 and 2 of " + std::to_string(r.p) + "; ";
  if (r.p == 1) note = "one dimension, against the observation number; ";
  if (r.names.empty())
    note += labelled == static_cast<std::size_t>(r.n)
                ? "numbers: observations"
                : "numbers: " + std::to_string(labelled) + " of " + std::to_string(r.n) +
                      " observations, the worst fitting first";
  else
    note += labelled == static_cast<std::size_t>(r.n)
                ? "labels: row names"
                : "labels: the row names of " + std::to_string(labelled) + " of " +
                      std::to_string(r.n) + " observations, the worst fitting first";
  svg += "<text id=\"note\" x=\"" + Px(LeftPanel.left) +
         "\" y=\"392\" font-size=\"10\" fill=\"#555\">" + EscapeXml(note) + "</text>\n";
  svg += "</svg>\n";
  return svg;
}

}  // namespace procrustes::plot
