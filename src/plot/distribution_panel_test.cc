// Tests of the distribution's panel, read back as XML: the bars against counts made here from the
// statistics, the observed line against the axis, P, and a picture without it left as it was.
#include "plot/distribution_panel.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstdio>
#include <sstream>

#include "plot/plot_document.h"
#include "plot_fixtures.h"
#include "svg_reading.h"
#include "xml_text.h"

namespace procrustes::plot {
namespace {

using test::ElementById;
using test::ElementsOf;
using test::NumberOf;
using test::TextOf;
using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

Results SmallFit() {
  Results r;
  std::istringstream in(test::SmallFit());
  ReadFailure failure;
  EXPECT_TRUE(ReadResults(in, r, failure)) << failure.reason;
  return r;
}

// The fit with these statistics (the observed one first) and the counts a test of them has.
Results WithDistribution(std::vector<double> statistics) {
  Results r = SmallFit();
  r.distribution = std::move(statistics);
  r.arrangements = static_cast<std::int64_t>(r.distribution.size());
  r.asGood = 0;
  for (std::size_t i = 1; i < r.distribution.size(); ++i)
    r.asGood += r.distribution[i] <= r.distribution[0];
  const double p = (1.0 + static_cast<double>(r.asGood)) / static_cast<double>(r.arrangements);
  r.probability = p;
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", p);
  r.probabilityText = text;
  return r;
}

// Sturges' count of bins for m values, in whole numbers: the least k with 2^k >= m, plus 1.
std::size_t SturgesBins(std::size_t m) {
  std::size_t k = 0;
  while ((std::size_t{1} << k) < m) ++k;
  return k + 1;
}

struct Bar {
  double from, to;  // pixels
  double top;
  long count;
};

// The panel's bars, each with the count its tooltip gives.
std::vector<Bar> BarsOf(const XMLElement* panel) {
  std::vector<Bar> bars;
  for (const XMLElement* rect : ElementsOf(panel, "rect", "distribution-bar")) {
    const std::string title = TextOf(rect->FirstChildElement("title"));
    const std::size_t colon = title.rfind(": ");
    bars.push_back({NumberOf(rect, "x"), NumberOf(rect, "x") + NumberOf(rect, "width"),
                    NumberOf(rect, "y"), std::stol(title.substr(colon + 2))});
  }
  return bars;
}

// Cases that each hold a fault a histogram can have: values on the edges of bins (a bin is
// closed on its left, the last on both sides), one shuffle, every shuffle alike, the observed
// value inside the shuffles' range and above it.
TEST(DrawDistribution, CountsEachShuffleInOneBarAndMarksTheObservedOnTheAxis) {
  std::vector<double> onEdges{0.5};
  for (int v = 1; v <= 16; ++v) onEdges.push_back(v);
  std::vector<double> spread{0.9};
  for (int i = 0; i < 999; ++i) spread.push_back(0.5 + 0.9 * ((i * 37) % 1000) / 1000.0);
  struct Case {
    const char* name;
    std::vector<double> statistics;
  } cases[] = {
      {"16 whole values, on the edges of the bins", onEdges},
      {"one shuffle", {0.05, 0.7}},
      {"every shuffle alike", std::vector<double>(51, 0.25)},
      {"999 shuffles, the observed among them", spread},
      {"the observed above every shuffle", {1.5, 0.2, 0.4, 0.45, 0.9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Results r = WithDistribution(c.statistics);
    const std::string svg = DrawPlot(r, "fit.json");
    EXPECT_TRUE(test::IsXmlText(svg));
    XMLDocument doc;
    ASSERT_EQ(doc.Parse(svg.c_str()), tinyxml2::XML_SUCCESS) << doc.ErrorStr();
    const XMLElement* panel = ElementById(doc.RootElement(), "distribution");
    ASSERT_NE(panel, nullptr);

    // The bins as the README gives them, counted here by comparison with each edge.
    const std::vector<double> shuffles(c.statistics.begin() + 1, c.statistics.end());
    double low = *std::min_element(shuffles.begin(), shuffles.end());
    double high = *std::max_element(shuffles.begin(), shuffles.end());
    std::size_t bins = SturgesBins(shuffles.size());
    if (low == high) {
      const double reach = std::max(std::fabs(low) * 0.01, 1e-6);
      low -= reach, high += reach, bins = 1;
    }
    auto edge = [&](std::size_t j) {
      return low + (high - low) * static_cast<double>(j) / static_cast<double>(bins);
    };
    const std::vector<Bar> bars = BarsOf(panel);
    ASSERT_EQ(bars.size(), bins);
    const test::AxisMap x = test::MapOfTicks(panel, "x-tick"),
                        y = test::MapOfTicks(panel, "y-tick");
    long total = 0;
    for (std::size_t j = 0; j < bins; ++j) {
      SCOPED_TRACE("bar " + std::to_string(j + 1));
      long expected = 0;
      for (const double v : shuffles)
        expected += v >= edge(j) && (v < edge(j + 1) || (j + 1 == bins && v <= high));
      EXPECT_EQ(bars[j].count, expected);
      EXPECT_NEAR(bars[j].from, x(edge(j)), 0.02);
      EXPECT_NEAR(bars[j].to, x(edge(j + 1)), 0.02);
      EXPECT_NEAR(bars[j].top, y(static_cast<double>(expected)), 0.02);
      total += bars[j].count;
    }
    EXPECT_EQ(total, static_cast<long>(shuffles.size()));

    const std::vector<const XMLElement*> observed = ElementsOf(panel, "line", "observed");
    ASSERT_EQ(observed.size(), 1u);
    EXPECT_NEAR(NumberOf(observed[0], "x1"), x(c.statistics[0]), 0.02);
    EXPECT_EQ(NumberOf(observed[0], "x1"), NumberOf(observed[0], "x2"));
    const XMLElement* p = ElementById(panel, "distribution-p");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(TextOf(p), "P = (1 + " + std::to_string(r.asGood) + ") / " +
                             std::to_string(c.statistics.size()) + " = " + r.probabilityText);
  }
}

// The panel only adds: the rest of the picture is the same bytes as without it, on a canvas 400
// pixels wider, and statistics that hold no shuffle draw no panel at all.
TEST(DrawDistribution, LeavesTheRestOfThePictureAsItWas) {
  const Results tested = WithDistribution({0.05, 0.3, 0.4, 0.2});
  Results plain = tested;
  plain.distribution.clear();
  const std::string without = DrawPlot(plain, "fit.json");
  EXPECT_EQ(without.find("distribution"), std::string::npos);
  EXPECT_NE(without.find("width=\"800.00\""), std::string::npos);

  std::string with = DrawPlot(tested, "fit.json");
  const std::size_t start = with.find("<g id=\"distribution\">");
  const std::size_t end = with.find("</g>\n<text id=\"note\"");
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  with.erase(start, end + 5 - start);
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{"width=\"1200.00\"", "width=\"800.00\""},
        {"viewBox=\"0 0 1200.00 400.00\"", "viewBox=\"0 0 800.00 400.00\""},
        {"<text id=\"title\" x=\"600.00\"", "<text id=\"title\" x=\"400.00\""}}) {
    const std::size_t at = with.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    with.replace(at, from.size(), to);
  }
  EXPECT_EQ(with, without);

  for (const std::vector<double>& none : {std::vector<double>{}, std::vector<double>{0.05}}) {
    Results r = plain;
    r.distribution = none;
    EXPECT_EQ(DrawPlot(r, "fit.json"), without);
  }
}

}  // namespace
}  // namespace procrustes::plot
