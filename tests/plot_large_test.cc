// procrustes-plot run whole on a large fit and on a test's distribution: a million rows of a
// results file through a pipe in a small address space, and the command line's --distribution
// drawn as its third panel.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <set>

#include "json_reader.h"
#include "large_fit.h"
#include "plot_run.h"
#include "svg_reading.h"
#include "test_support.h"
#include "xml_text.h"

namespace procrustes::plot {
namespace {

using procrustes::test::SourcePath;
using procrustes::test::TempDir;
using test::ElementById;
using test::ElementsOf;
using test::NumberOf;
using test::TextOf;
using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

// Read once from a pipe, a million rows (88 MB of text) take some 100 MB: the picture is written
// to standard output with a point for each observation of the sample.
TEST(PlotLarge, DrawsAMillionRowsFromAPipeInASmallAddressSpace) {
  const int n = 1000000;
  test::LargeFit written;
  test::Setting setting;
  setting.pipedInput = true;
  setting.input = test::ResultsTextOf(test::MakeLargeFit(n, 2), &written);
  setting.addressSpace = rlim_t{384} << 20;
  TempDir folder;
  const test::PlotRun run = test::RunPlotBinary({"/dev/stdin"}, folder.path, setting);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(test::IsXmlText(run.out));
  XMLDocument doc;
  ASSERT_EQ(doc.Parse(run.out.c_str()), tinyxml2::XML_SUCCESS) << doc.ErrorStr();
  EXPECT_NE(TextOf(ElementById(doc.RootElement(), "title")).find("n = 1000000, p = 2"),
            std::string::npos);
  // Every 334th and the 30 largest of the written residuals, of equal ones the first.
  std::vector<int> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return written.residuals[static_cast<std::size_t>(a)] >
           written.residuals[static_cast<std::size_t>(b)];
  });
  std::set<int> expected(order.begin(), order.begin() + 30);
  for (int i = 0; i < n; i += 334) expected.insert(i);
  std::set<int> drawn;
  for (const XMLElement* c : ElementsOf(doc.RootElement(), "circle", "rotated"))
    drawn.insert(std::stoi(TextOf(c->FirstChildElement("title"))) - 1);
  EXPECT_EQ(drawn, expected);
}

// The command line's test of the example with --distribution: its 999 shuffles in Sturges' 11
// bins, counted here from the document, the observed statistic on the axis where its value is,
// and P as the shuffles at least as good give it.
TEST(PlotLarge, DrawsTheDistributionOfTheCommandLinesTest) {
  TempDir dir;
  const procrustes::test::CommandRun analysis = procrustes::test::RunCommand(
      PROCRUSTES_BINARY,
      {"--json", dir.File("fit.json"), "--distribution", SourcePath("examples/ordination.txt"),
       SourcePath("examples/survey.txt")});
  ASSERT_EQ(analysis.status, 0) << analysis.errors;
  procrustes::test::JsonValue json;
  ASSERT_EQ(procrustes::test::ParseJson(dir.Read("fit.json"), json), "");
  std::vector<double> statistics;
  for (const Extended e : json["results"]["distribution"].Reals())
    statistics.push_back(static_cast<double>(e));
  ASSERT_EQ(statistics.size(), 1000u);

  ASSERT_EQ(test::RunPlotBinary({"fit.json"}, dir.path).status, 0);
  const std::string svg = dir.Read("fit.svg");
  EXPECT_TRUE(test::IsXmlText(svg));
  XMLDocument doc;
  ASSERT_EQ(doc.Parse(svg.c_str()), tinyxml2::XML_SUCCESS) << doc.ErrorStr();
  const XMLElement* panel = ElementById(doc.RootElement(), "distribution");
  ASSERT_NE(panel, nullptr);

  const auto first = statistics.begin() + 1;
  const double low = *std::min_element(first, statistics.end());
  const double high = *std::max_element(first, statistics.end());
  const std::vector<const XMLElement*> bars = ElementsOf(panel, "rect", "distribution-bar");
  ASSERT_EQ(bars.size(), 11u);  // 2^10 >= 999 > 2^9
  for (std::size_t j = 0; j < bars.size(); ++j) {
    const double from = low + (high - low) * static_cast<double>(j) / 11;
    const double to = low + (high - low) * static_cast<double>(j + 1) / 11;
    const long count = std::count_if(first, statistics.end(), [&](double v) {
      return v >= from && (v < to || (j == 10 && v <= high));
    });
    const std::string title = TextOf(bars[j]->FirstChildElement("title"));
    EXPECT_EQ(std::stol(title.substr(title.rfind(": ") + 2)), count) << title;
  }

  const test::AxisMap x = test::MapOfTicks(panel, "x-tick");
  const std::vector<const XMLElement*> observed = ElementsOf(panel, "line", "observed");
  ASSERT_EQ(observed.size(), 1u);
  EXPECT_NEAR(NumberOf(observed[0], "x1"), x(statistics[0]), 0.02);
  const long asGood =
      std::count_if(first, statistics.end(), [&](double v) { return v <= statistics[0]; });
  char p[32];
  std::snprintf(p, sizeof p, "%.4f", (1.0 + static_cast<double>(asGood)) / 1000);
  EXPECT_EQ(TextOf(ElementById(panel, "distribution-p")),
            "P = (1 + " + std::to_string(asGood) + ") / 1000 = " + p);
}

}  // namespace
}  // namespace procrustes::plot
