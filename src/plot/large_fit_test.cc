// Tests of the picture of a large fit, from documents written here in the command line's layout:
// the sample of points is the one the README gives, and the residual panel still summarises
// every observation.
#include "large_fit.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <set>
#include <sstream>

#include "plot/plot_document.h"
#include "plot/results_json.h"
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

Results FromJson(const std::string& text) {
  std::istringstream in(text);
  Results r;
  ReadFailure failure;
  EXPECT_TRUE(ReadJsonResults(in, r, failure)) << failure.line << ": " << failure.reason;
  return r;
}

// The observations (from 1) the README says are drawn: all up to 3000; past it the first and
// every k-th after it, k the least with k · 3000 >= n, and the 30 largest residuals, of equal
// ones the first.
std::set<int> SampleOf(const std::vector<double>& residuals) {
  const int n = static_cast<int>(residuals.size());
  int k = 1;
  while (k * 3000 < n) ++k;
  std::set<int> drawn;
  for (int i = 0; i < n; i += k) drawn.insert(i + 1);
  if (k == 1) return drawn;
  std::vector<int> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    const double x = residuals[static_cast<std::size_t>(a)];
    const double y = residuals[static_cast<std::size_t>(b)];
    return x != y ? x > y : a < b;
  });
  for (int w = 0; w < 30; ++w) drawn.insert(order[static_cast<std::size_t>(w)] + 1);
  return drawn;
}

// The observation numbers of the drawn points, from their tooltips ("17: residual 0.0123").
std::set<int> DrawnNumbers(const XMLElement* panel) {
  std::set<int> numbers;
  for (const XMLElement* c : ElementsOf(panel, "circle", "rotated"))
    numbers.insert(std::stoi(TextOf(c->FirstChildElement("title"))));
  return numbers;
}

double MedianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t m = values.size() / 2;
  return values.size() % 2 == 1 ? values[m] : (values[m - 1] + values[m]) / 2;
}

// Across the boundary every observation is drawn, then the sample: the same points, arrows and
// numbers of observations in it, and none of another.
TEST(LargeFit, DrawsTheDocumentedSampleOfPointsPastThreeThousand) {
  for (const int n : {3000, 3001, 20000}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    const test::LargeFit fit = test::MakeLargeFit(n, 2);
    const Results r = FromJson(test::JsonOf(fit));
    ASSERT_EQ(r.n, n);
    XMLDocument doc;
    ASSERT_EQ(doc.Parse(DrawPlot(r, "fit.json").c_str()), tinyxml2::XML_SUCCESS);
    const XMLElement* left = ElementById(doc.RootElement(), "superimposition");
    ASSERT_NE(left, nullptr);
    const std::set<int> expected = SampleOf(fit.residuals);
    EXPECT_EQ(DrawnNumbers(left), expected);
    EXPECT_EQ(ElementsOf(left, "circle", "reference").size(), expected.size());
    EXPECT_EQ(ElementsOf(left, "path", "arrow").size(), expected.size());
    const std::vector<const XMLElement*> labels = ElementsOf(left, "text", "label");
    EXPECT_FALSE(labels.empty());
    for (const XMLElement* label : labels) EXPECT_EQ(expected.count(std::stoi(TextOf(label))), 1u);

    const XMLElement* note = ElementById(doc.RootElement(), "sample-note");
    if (n <= 3000) {
      EXPECT_EQ(note, nullptr);
      EXPECT_EQ(expected.size(), static_cast<std::size_t>(n));
    } else {
      ASSERT_NE(note, nullptr);
      EXPECT_NE(TextOf(note).find(std::to_string(expected.size()) + " of " + std::to_string(n) +
                                  " observations"),
                std::string::npos)
          << TextOf(note);
    }
  }
}

// Runs whose largest residual is last, first, or tied, of one length and of two: each bar is the
// largest of its run (of equal ones the first, whose number its tooltip gives) and its median.
TEST(LargeFit, EachRunsBarsAreItsLargestAndItsMedianResidual) {
  struct Case {
    const char* name;
    int n;
    double (*residual)(int i);
  } cases[] = {
      {"rising in each run of 10", 3140, [](int i) { return 0.01 * (i % 10 + 1); }},
      {"falling across runs of 9 and 10", 3001, [](int i) { return 0.5 - 0.01 * (i % 7); }},
      {"all equal", 4000, [](int) { return 0.25; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LargeFit fit = test::MakeLargeFit(c.n, 2);
    for (int i = 0; i < c.n; ++i) fit.residuals[static_cast<std::size_t>(i)] = c.residual(i);
    const Results r = FromJson(test::JsonOf(fit));
    XMLDocument doc;
    ASSERT_EQ(doc.Parse(DrawPlot(r, "fit.json").c_str()), tinyxml2::XML_SUCCESS);
    const XMLElement* right = ElementById(doc.RootElement(), "residuals");
    const int runs = static_cast<int>(NumberOf(ElementsOf(right, "rect", "frame")[0], "width"));
    const std::vector<const XMLElement*> bars = ElementsOf(right, "rect", "bar");
    const std::vector<const XMLElement*> medians = ElementsOf(right, "rect", "run-median");
    ASSERT_EQ(bars.size(), static_cast<std::size_t>(runs));
    ASSERT_EQ(medians.size(), static_cast<std::size_t>(runs));
    const test::AxisMap y = test::MapOfTicks(right, "y-tick");
    for (int j = 0; j < runs; ++j) {
      const int first = static_cast<int>(std::int64_t{j} * c.n / runs);
      const int end = static_cast<int>(std::int64_t{j + 1} * c.n / runs);
      int top = first;
      for (int i = first; i < end; ++i)
        if (c.residual(i) > c.residual(top)) top = i;
      std::vector<double> run;
      for (int i = first; i < end; ++i) run.push_back(c.residual(i));
      const std::size_t k = static_cast<std::size_t>(j);
      EXPECT_NEAR(NumberOf(bars[k], "y"), y(c.residual(top)), 0.02) << j;
      EXPECT_NEAR(NumberOf(medians[k], "y"), y(MedianOf(run)), 0.02) << j;
      const std::string title = TextOf(bars[k]->FirstChildElement("title"));
      EXPECT_NE(title.find("the largest " + std::to_string(top + 1) + ": "), std::string::npos)
          << title;
    }
  }
}

// A million observations: a picture of some hundreds of kilobytes, each bar the largest and the
// median residual of its run of observations, the median line that of all of them, and no
// number of the axis off the picture.
TEST(LargeFit, AMillionObservationsGiveASmallPictureOfEveryResidual) {
  const int n = 1000000;
  const test::LargeFit fit = test::MakeLargeFit(n, 2, 0.001);
  const Results r = FromJson(test::JsonOf(fit));
  ASSERT_EQ(r.n, n);
  const std::string svg = DrawPlot(r, "fit.json");
  EXPECT_LT(svg.size(), std::size_t{1} << 20);
  EXPECT_TRUE(test::IsXmlText(svg));
  XMLDocument doc;
  ASSERT_EQ(doc.Parse(svg.c_str()), tinyxml2::XML_SUCCESS) << doc.ErrorStr();
  EXPECT_EQ(DrawnNumbers(ElementById(doc.RootElement(), "superimposition")),
            SampleOf(fit.residuals));

  const XMLElement* right = ElementById(doc.RootElement(), "residuals");
  ASSERT_NE(right, nullptr);
  const std::vector<const XMLElement*> frame = ElementsOf(right, "rect", "frame");
  ASSERT_EQ(frame.size(), 1u);
  const int runs = static_cast<int>(NumberOf(frame[0], "width"));
  const std::vector<const XMLElement*> bars = ElementsOf(right, "rect", "bar");
  const std::vector<const XMLElement*> medians = ElementsOf(right, "rect", "run-median");
  ASSERT_EQ(bars.size(), static_cast<std::size_t>(runs));
  ASSERT_EQ(medians.size(), static_cast<std::size_t>(runs));
  const test::AxisMap y = test::MapOfTicks(right, "y-tick");
  for (int j = 0; j < runs; ++j) {
    const std::size_t first = static_cast<std::size_t>(std::int64_t{j} * n / runs);
    const std::size_t end = static_cast<std::size_t>(std::int64_t{j + 1} * n / runs);
    const std::vector<double> run(fit.residuals.begin() + static_cast<std::ptrdiff_t>(first),
                                  fit.residuals.begin() + static_cast<std::ptrdiff_t>(end));
    const std::size_t k = static_cast<std::size_t>(j);
    EXPECT_NEAR(NumberOf(bars[k], "y"), y(*std::max_element(run.begin(), run.end())), 0.02) << j;
    EXPECT_NEAR(NumberOf(medians[k], "y"), y(MedianOf(run)), 0.02) << j;
    const std::string title = TextOf(bars[k]->FirstChildElement("title"));
    EXPECT_EQ(title.rfind("observations " + std::to_string(first + 1) + "–" + std::to_string(end) +
                              ": median ",
                          0),
              0u)
        << title;
  }

  const double median = MedianOf(fit.residuals);
  const std::vector<const XMLElement*> line = ElementsOf(right, "line", "median");
  ASSERT_EQ(line.size(), 1u);
  EXPECT_NEAR(NumberOf(line[0], "y1"), y(median), 0.02);
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", median);
  const std::string caption = TextOf(ElementById(doc.RootElement(), "residuals-caption"));
  EXPECT_NE(caption.find(std::string("the median, ") + text), std::string::npos) << caption;

  // 10 pixels a character is more than any digit of the 10-pixel face takes.
  for (const XMLElement* tick : ElementsOf(right, "text", "x-tick"))
    EXPECT_LE(NumberOf(tick, "x") + 3.0 * static_cast<double>(TextOf(tick).size()), 800.0)
        << TextOf(tick);
}

}  // namespace
}  // namespace procrustes::plot
