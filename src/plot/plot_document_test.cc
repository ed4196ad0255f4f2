// Tests of the SVG picture, read back as XML: what is drawn where, against the numbers of the
// results file.
#include "plot/plot_document.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>

#include "plot_fixtures.h"

namespace procrustes::plot {
namespace {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

// Renders fits with DrawPlot, parses the SVG as XML and compares positions and texts in it with
// the numbers of the fit. A results text goes through Read and DrawPlot into an XMLDocument; Find
// and ById then pick elements out of the tree by class or id, and Num, PathPoints and AllText turn
// them into values to compare. The element pointers belong to the XMLDocument, so it has to
// outlive them. Checks that pair element k with observation k rely on circles, arrows and bars
// standing in observation order in the SVG.
struct Fixture {
  const char* name;
  std::string text;
};

// The sizes matter: one observation still has to get one bar, so n must not exceed
// MostPointsDrawn, past which ResidualGroups may return fewer bars than observations.
std::vector<Fixture> AllFixtures() {
  return {{"3 x 2 by hand", test::SmallFit()},
          {"4 x 1 without a test", test::OneDimensionFit()},
          {"40 x 2 generated", test::Generated(40, 2).text},
          {"2000 x 3 generated", test::Generated(2000, 3).text}};
}

Results Read(const std::string& text) {
  Results r;
  ReadFailure failure;
  std::istringstream in(text);
  // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void. A
  // text that fails to parse is reported with its line and reason, and the test goes on with
  // whatever was read.
  EXPECT_TRUE(ReadResults(in, r, failure)) << failure.line << ": " << failure.reason;
  return r;
}

// Depth first, an element before its children, which is document order and so also the order of
// painting. It visits the given element and the siblings after it, so a caller passes a first
// child to cover a whole level. Null, as from an element without children, visits nothing.
void Walk(const XMLElement* element, const std::function<void(const XMLElement*)>& visit) {
  for (; element != nullptr; element = element->NextSiblingElement()) {
    visit(element);
    Walk(element->FirstChildElement(), visit);
  }
}

// Elements of the given name and class under `root`, in document order.
std::vector<const XMLElement*> Find(const XMLElement* root, const char* name, const char* cls) {
  std::vector<const XMLElement*> found;
  // Starting at the first child leaves out `root` itself and its siblings, so a search in one
  // panel cannot stray into the other.
  Walk(root->FirstChildElement(), [&](const XMLElement* e) {
    const char* c = e->Attribute("class");
    // The whole class attribute has to match: "run-median" is not found as "median", and neither
    // would an element carrying two classes be.
    if (std::strcmp(e->Name(), name) == 0 && c != nullptr && std::strcmp(c, cls) == 0)
      found.push_back(e);
  });
  return found;
}

// Unlike Find, this considers `root` too. Null means that no element has the id; if several had
// it, the last in document order would be returned.
const XMLElement* ById(const XMLElement* root, const char* id) {
  const XMLElement* found = nullptr;
  Walk(root, [&](const XMLElement* e) {
    // With a second argument, Attribute returns null unless the value is equal to it, so this
    // tests for presence and value at once.
    if (e->Attribute("id", id)) found = e;
  });
  return found;
}

// Text of nested elements is joined in reading order with nothing put between the pieces, so a
// phrase split over child elements is still found whole. The parser has already decoded entities:
// "&lt;" in the file is "<" here.
std::string AllText(const XMLElement* e) {
  std::string text;
  for (const tinyxml2::XMLNode* node = e->FirstChild(); node != nullptr;
       node = node->NextSibling()) {
    if (node->ToText() != nullptr) text += node->Value();
    if (node->ToElement() != nullptr) text += AllText(node->ToElement());
  }
  return text;
}

double Num(const XMLElement* e, const char* attribute) {
  // NAN for a missing or unreadable attribute makes the EXPECT comparisons fail, where a default
  // of 0 could pass for a real position.
  return e->DoubleAttribute(attribute, NAN);
}

struct Xy {
  double x, y;
};

// The points of a path as it is written here: "M x y L x y ...".
std::vector<Xy> PathPoints(const char* d) {
  std::vector<Xy> points;
  std::string text = d;
  // Blanking the letters leaves plain numbers: "M 10 20 L 30 40" becomes the points (10, 20) and
  // (30, 40).
  for (char& c : text)
    if (c == 'M' || c == 'L') c = ' ';
  std::istringstream in(text);
  // Reading stops at the first thing that is not a pair of numbers, so another path command would
  // cut the list short. Callers check the size before using the points.
  for (Xy q; in >> q.x >> q.y;) points.push_back(q);
  return points;
}

TEST(DrawPlot, DrawsTwoPointsAnArrowAndABarPerObservationInsideTheFrames) {
  for (const Fixture& fixture : AllFixtures()) {
    SCOPED_TRACE(fixture.name);
    const Results r = Read(fixture.text);
    XMLDocument doc;
    ASSERT_EQ(doc.Parse(DrawPlot(r, "fit.txt").c_str()), tinyxml2::XML_SUCCESS) << doc.ErrorStr();
    const XMLElement* svg = doc.RootElement();
    ASSERT_STREQ(svg->Name(), "svg");
    const XMLElement* left = ById(svg, "superimposition");
    const XMLElement* right = ById(svg, "residuals");
    // Fatal, since Find dereferences the panel it is given.
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    const std::size_t n = static_cast<std::size_t>(r.n);
    EXPECT_EQ(Find(left, "circle", "reference").size(), n);
    EXPECT_EQ(Find(left, "circle", "rotated").size(), n);
    EXPECT_EQ(Find(left, "path", "arrow").size(), n);
    EXPECT_EQ(Find(right, "rect", "bar").size(), n);
    EXPECT_EQ(Find(right, "line", "median").size(), 1u);
    // Nothing of the fit outside the other panel's frame or in the wrong one.
    EXPECT_TRUE(Find(right, "circle", "reference").empty());
    EXPECT_TRUE(Find(left, "rect", "bar").empty());

    // Both panels go through the same checks; the loops below simply run empty for a class that
    // the panel does not hold.
    for (const XMLElement* panel : {left, right}) {
      const std::vector<const XMLElement*> frames = Find(panel, "rect", "frame");
      ASSERT_EQ(frames.size(), 1u);
      const double x0 = Num(frames[0], "x"), y0 = Num(frames[0], "y");
      const double x1 = x0 + Num(frames[0], "width"), y1 = y0 + Num(frames[0], "height");
      EXPECT_GE(x0, 0);
      EXPECT_LE(x1, 800);
      EXPECT_LE(y1, 400);
      for (const char* cls : {"reference", "rotated"})
        for (const XMLElement* c : Find(panel, "circle", cls)) {
          // The bounds are strict and apply to the centre of a marker, without its radius.
          EXPECT_GT(Num(c, "cx"), x0);
          EXPECT_LT(Num(c, "cx"), x1);
          EXPECT_GT(Num(c, "cy"), y0);
          EXPECT_LT(Num(c, "cy"), y1);
        }
      for (const XMLElement* bar : Find(panel, "rect", "bar")) {
        // Bars in slots narrower than a pixel are still drawn 1 pixel wide and centred, so the
        // outermost ones overhang the frame by less than half a pixel. With 2000 bars on 300
        // pixels a slot is 0.15, and the first bar starts 0.5 - 0.075 = 0.425 left of the frame.
        EXPECT_GE(Num(bar, "x"), x0 - 0.5);
        EXPECT_LE(Num(bar, "x") + Num(bar, "width"), x1 + 0.5);
        // Top and height are rounded to 0.01 separately, for the bar and for the frame, so each
        // sum can be off by 0.01.
        EXPECT_NEAR(Num(bar, "y") + Num(bar, "height"), y1, 0.02);  // bars stand on the axis
        EXPECT_GE(Num(bar, "y"), y0);
      }
    }
  }
}

// Screen positions must be one affine map of the data with the same pixels per unit across and up
// (up is minus y on the screen); the map is taken from the two points farthest apart on each axis.
TEST(DrawPlot, PlacesPointsOnEqualScalesWithArrowsFromRotatedToReference) {
  for (const Fixture& fixture : AllFixtures()) {
    const Results r = Read(fixture.text);
    // There is no second coordinate to read at p = 1; that layout has its own test below.
    if (r.p == 1) continue;
    SCOPED_TRACE(fixture.name);
    XMLDocument doc;
    ASSERT_EQ(doc.Parse(DrawPlot(r, "fit.txt").c_str()), tinyxml2::XML_SUCCESS);
    const XMLElement* left = ById(doc.RootElement(), "superimposition");
    const std::vector<const XMLElement*> refs = Find(left, "circle", "reference");
    const std::vector<const XMLElement*> rots = Find(left, "circle", "rotated");
    const std::vector<const XMLElement*> arrows = Find(left, "path", "arrow");
    ASSERT_EQ(refs.size(), static_cast<std::size_t>(r.n));
    ASSERT_EQ(rots.size(), refs.size());
    ASSERT_EQ(arrows.size(), refs.size());

    // A point in data units, x and y, beside the pixels it was drawn at, cx and cy.
    struct Pair {
      double x, y, cx, cy;
    };
    // Reference and rotated points go into one list, so a panel that scaled the two sets
    // differently would fail the fit below.
    std::vector<Pair> all;
    for (int i = 0; i < r.n; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      all.push_back({At(r.reference, r.p, i, 0), At(r.reference, r.p, i, 1), Num(refs[k], "cx"),
                     Num(refs[k], "cy")});
      all.push_back({At(r.rotated, r.p, i, 0), At(r.rotated, r.p, i, 1), Num(rots[k], "cx"),
                     Num(rots[k], "cy")});
    }
    // Returns the pixels per unit along one axis, together with a copy of the lowest point to
    // serve as the origin of the map. The widest span makes the rounding of the two pixel
    // positions count least in the quotient. The coordinate must not be the same for all points,
    // or the span would be zero.
    auto scaleAlong = [&](auto coordinate, auto pixel) {
      auto [lo, hi] = std::minmax_element(
          all.begin(), all.end(),
          [&](const Pair& a, const Pair& b) { return coordinate(a) < coordinate(b); });
      return std::pair{(pixel(*hi) - pixel(*lo)) / (coordinate(*hi) - coordinate(*lo)), *lo};
    };
    // x0 and y0 are whole points, not numbers: x0 is the leftmost one in the data and y0 the
    // lowest one.
    const auto [sx, x0] =
        scaleAlong([](const Pair& q) { return q.x; }, [](const Pair& q) { return q.cx; });
    // Negating cy turns screen down into data up, so that sy comes out positive for an upright
    // picture and can be compared with sx.
    const auto [sy, y0] =
        scaleAlong([](const Pair& q) { return q.y; }, [](const Pair& q) { return -q.cy; });
    // Together with the ratio near 1 below, this makes sy positive as well: neither axis is
    // mirrored.
    EXPECT_GT(sx, 0);
    // Pixel positions are written to 0.01, data to 0.0001 over spans of tenths: 1e-3 is that noise.
    EXPECT_NEAR(sx / sy, 1.0, 1e-3);
    // The scales came from the extreme points alone; here the points in between have to lie on the
    // same straight map.
    for (const Pair& q : all) {
      EXPECT_NEAR(q.cx, x0.cx + sx * (q.x - x0.x), 0.05);
      EXPECT_NEAR(q.cy, y0.cy - sy * (q.y - y0.y), 0.05);
    }

    for (std::size_t k = 0; k < refs.size(); ++k) {
      // The first point is the start of the shaft and the second its end. Points after these two
      // are not checked.
      const std::vector<Xy> path = PathPoints(arrows[k]->Attribute("d"));
      ASSERT_GE(path.size(), 2u);
      const Xy tail{Num(rots[k], "cx"), Num(rots[k], "cy")},
          tip{Num(refs[k], "cx"), Num(refs[k], "cy")};
      // One rounding step of 0.01 and a little room for floating point.
      EXPECT_NEAR(path[0].x, tail.x, 0.011);
      EXPECT_NEAR(path[0].y, tail.y, 0.011);
      // The shaft ends on the way to the reference point, at most one marker radius short of it.
      const double length = std::hypot(tip.x - tail.x, tip.y - tail.y);
      const double along = std::hypot(path[1].x - tail.x, path[1].y - tail.y);
      // The cross product is the length of the arrow times the distance of the shaft's end from
      // the line between the two markers.
      const double cross =
          (tip.x - tail.x) * (path[1].y - tail.y) - (tip.y - tail.y) * (path[1].x - tail.x);
      // Scaling the bound by the length therefore allows 0.05 pixel sideways: for an arrow 40 long
      // the product may reach 2. The floor of 1 keeps the bound from shrinking to nothing when the
      // two points nearly coincide.
      EXPECT_LE(std::fabs(cross), 0.05 * std::max(length, 1.0));
      EXPECT_LE(along, length + 0.02);
      // For a length of 40 and a radius of 3, the shaft has to end between 36.98 and 40.02 from
      // its start. For an arrow shorter than the radius this lower bound is negative, so a shaft
      // of no length is accepted too.
      EXPECT_GE(along, length - Num(refs[k], "r") - 0.02);
    }
  }
}

// With p = 1 the observation number goes across and the value goes up, so the two axes have
// unrelated scales and are measured separately.
TEST(DrawPlot, OneDimensionRunsAlongTheObservationNumbers) {
  const Results r = Read(test::OneDimensionFit());
  XMLDocument doc;
  ASSERT_EQ(doc.Parse(DrawPlot(r, "fit.txt").c_str()), tinyxml2::XML_SUCCESS);
  const XMLElement* left = ById(doc.RootElement(), "superimposition");
  const std::vector<const XMLElement*> refs = Find(left, "circle", "reference");
  const std::vector<const XMLElement*> rots = Find(left, "circle", "rotated");
  const std::vector<const XMLElement*> arrows = Find(left, "path", "arrow");
  ASSERT_EQ(refs.size(), 4u);
  const double step = Num(refs[1], "cx") - Num(refs[0], "cx");
  // Reference -0.6 at the bottom and 0.6 at the top: pixels per unit from those two.
  const double perUnit = (Num(refs[0], "cy") - Num(refs[3], "cy")) / 1.2;
  EXPECT_GT(step, 0);
  EXPECT_GT(perUnit, 0);
  // Reference and rotated value of observations 1 to 4. The distances are 0.1, 0, 0.1 and 0, which
  // agrees with the sum of squares 0.0200 and the median 0.05 that the tests below expect of this
  // fit.
  const double values[4][2] = {{-0.6, -0.5}, {-0.2, -0.2}, {0.2, 0.1}, {0.6, 0.6}};
  for (std::size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE("observation " + std::to_string(k + 1));
    EXPECT_NEAR(Num(refs[k], "cx"), Num(refs[0], "cx") + step * static_cast<double>(k), 0.02);
    EXPECT_NEAR(Num(rots[k], "cx"), Num(refs[k], "cx"), 0.01);
    // Heights are counted from the first reference point at -0.6: observation 2 at -0.2 has to
    // stand 0.4 units above it.
    EXPECT_NEAR(Num(refs[k], "cy"), Num(refs[0], "cy") - perUnit * (values[k][0] + 0.6), 0.02);
    // Measured from the same reference point, not from the first rotated one, so both sets have to
    // share one vertical scale.
    EXPECT_NEAR(Num(rots[k], "cy"), Num(refs[0], "cy") - perUnit * (values[k][1] + 0.6), 0.02);
    const std::vector<Xy> path = PathPoints(arrows[k]->Attribute("d"));
    ASSERT_GE(path.size(), 2u);
    EXPECT_NEAR(path[0].y, Num(rots[k], "cy"), 0.011);
    EXPECT_NEAR(path[0].x, Num(refs[k], "cx"), 0.011);  // the shaft is upright
    EXPECT_NEAR(path[1].x, Num(refs[k], "cx"), 0.011);
  }
}

TEST(DrawPlot, TitleGivesNPAndTheSummaryFigures) {
  const test::GeneratedFit big = test::Generated(2000, 3);
  const std::vector<std::string> lines = test::Lines(big.text);
  // Takes a figure of the generated fit from its own text, counting lines from the end: 3 is the
  // sum of squares, 2 is m12 and 1 the probability. The label fills 27 characters and the number
  // is padded on the left to 8, so the blanks go: "  0.0500" gives "0.0500". The last entry of
  // `lines` has to be the probability line.
  auto summary = [&](std::size_t fromEnd) {
    const std::string field = lines[lines.size() - fromEnd].substr(27);
    return field.substr(field.find_first_not_of(' '));
  };
  // Every string in `present` has to occur in the title and none in `absent` may. A fit without a
  // test has NAN in its file, which the reader turns into an empty optional; the title has to say
  // so in words and not print the marker.
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> present, absent;
  } cases[] = {
      {"3 x 2 with a test",
       test::SmallFit(),
       {"n = 3", "p = 2", "residual sum of squares 0.0500", "m12 0.2236",
        "probability of rejection 0.0100"},
       {"no permutation test"}},
      {"4 x 1 without a test",
       test::OneDimensionFit(),
       {"n = 4", "p = 1", "residual sum of squares 0.0200", "m12 0.1414", "no permutation test"},
       {"probability", "NAN", "nan"}},
      {"2000 x 3",
       big.text,
       {"n = 2000", "p = 3", "residual sum of squares " + summary(3), "m12 " + summary(2),
        "probability of rejection " + summary(1)},
       {"no permutation test"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XMLDocument doc;
    ASSERT_EQ(doc.Parse(DrawPlot(Read(c.text), "fit.txt").c_str()), tinyxml2::XML_SUCCESS);
    // Found by its id among the drawn elements; the last test looks for an element named "title"
    // instead.
    const XMLElement* title = ById(doc.RootElement(), "title");
    ASSERT_NE(title, nullptr);
    const std::string text = AllText(title);
    for (const std::string& part : c.present)
      EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
    for (const std::string& part : c.absent)
      EXPECT_EQ(text.find(part), std::string::npos) << part << " in " << text;
  }
}

// The median line must cross the bars at the median of the residuals, read off the bars' own scale.
TEST(DrawPlot, MarksTheMedianResidual) {
  const test::GeneratedFit big = test::Generated(2000, 2);
  // Sorted in a copy, from the generator's own residuals and not those read back from the text, so
  // the expected median does not depend on the reader. Of 2000 values the middle two are at 999
  // and 1000.
  std::vector<double> sorted = big.residuals;
  std::sort(sorted.begin(), sorted.end());
  // A null `shown` leaves the printed figure in the caption unchecked.
  struct Case {
    const char* name;
    std::string text;
    double median;
    const char* shown;
  } cases[] = {
      {"odd n: the middle one", test::SmallFit(), 0.1118, "0.1118"},
      {"even n: halfway between 0 and 0.1", test::OneDimensionFit(), 0.05, "0.0500"},
      {"2000 residuals", big.text, (sorted[999] + sorted[1000]) / 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Results r = Read(c.text);
    XMLDocument doc;
    ASSERT_EQ(doc.Parse(DrawPlot(r, "fit.txt").c_str()), tinyxml2::XML_SUCCESS);
    const XMLElement* right = ById(doc.RootElement(), "residuals");
    const std::vector<const XMLElement*> bars = Find(right, "rect", "bar");
    const std::vector<const XMLElement*> medians = Find(right, "line", "median");
    ASSERT_EQ(medians.size(), 1u);
    // The tallest bar gives the scale, because rounding its height to 0.01 changes the quotient
    // least. Its index in the residuals serves for the bars as well, since there is one bar per
    // observation.
    const std::size_t tallest = static_cast<std::size_t>(
        std::max_element(r.residuals.begin(), r.residuals.end()) - r.residuals.begin());
    const double bottom = Num(bars[tallest], "y") + Num(bars[tallest], "height");
    // For the 4 x 1 fit the tallest bar stands for 0.1, so a median of 0.05 has to put the line at
    // half that bar's height.
    const double perUnit = Num(bars[tallest], "height") / r.residuals[tallest];
    EXPECT_NEAR(Num(medians[0], "y1"), bottom - perUnit * c.median, 0.02);
    // Exact equality is right here: both ends are written from one number, and the line has to be
    // level.
    EXPECT_EQ(Num(medians[0], "y1"), Num(medians[0], "y2"));
    if (c.shown != nullptr) {
      const XMLElement* caption = ById(doc.RootElement(), "residuals-caption");
      ASSERT_NE(caption, nullptr);
      EXPECT_NE(AllText(caption).find(c.shown), std::string::npos) << AllText(caption);
    }
  }
}

// Null means that no paint was set, which SVG draws as no stroke or a black fill, so it does not
// count as white.
bool IsWhite(const char* paint) {
  if (paint == nullptr) return false;
  std::string p = paint;
  // Colours may be written in either case. The lambda takes an unsigned char because tolower is
  // undefined for negative values.
  std::transform(p.begin(), p.end(), p.begin(), [](unsigned char c) { return std::tolower(c); });
  return p == "#fff" || p == "#ffffff" || p == "white";
}

// The paint of an element, its own or the nearest group's.
const char* Paint(const XMLElement* e, const char* attribute) {
  // Climbs from the element to the root and stops at the document node, which is not an element.
  // The nearest value wins, as in SVG's own inheritance, so a white group does not count for a
  // child with its own colour.
  for (const tinyxml2::XMLNode* n = e; n != nullptr && n->ToElement() != nullptr; n = n->Parent()) {
    const char* value = n->ToElement()->Attribute(attribute);
    if (value != nullptr) return value;
  }
  return nullptr;
}

// Whatever is drawn over the bars must let them show: a white line or box painted after them
// cuts a band through every bar it crosses, the median line's underlay once did.
TEST(DrawPlot, PaintsNothingWhiteAcrossTheBars) {
  for (const Fixture& fixture : AllFixtures()) {
    SCOPED_TRACE(fixture.name);
    XMLDocument doc;
    ASSERT_EQ(doc.Parse(DrawPlot(Read(fixture.text), "fit.txt").c_str()), tinyxml2::XML_SUCCESS);
    const XMLElement* right = ById(doc.RootElement(), "residuals");
    const std::vector<const XMLElement*> bars = Find(right, "rect", "bar");
    // Fatal, because bars.back() below needs at least one bar.
    ASSERT_FALSE(bars.empty());
    bool afterBars = false;
    int crossings = 0;
    Walk(right->FirstChildElement(), [&](const XMLElement* e) {
      // SVG paints in document order, so what comes after the last bar lies on top of them all.
      if (e == bars.back()) afterBars = true;
      const bool line = std::strcmp(e->Name(), "line") == 0,
                 box = std::strcmp(e->Name(), "rect") == 0;
      if (!afterBars || !(line || box) || e->Attribute("class", "bar")) return;
      // A line has no area to fill, so a fill inherited from its group is ignored; a box can cover
      // bars with either paint.
      const bool white = IsWhite(Paint(e, "stroke")) || (box && IsWhite(Paint(e, "fill")));
      if (!white) return;
      // 1 is SVG's own default stroke width. A level line at y = 100 with a width of 2 covers 99
      // to 101.
      const double half = e->DoubleAttribute("stroke-width", 1) / 2;
      // The painted box: a line's ends widened by half its stroke.
      const double x0 = line ? std::min(Num(e, "x1"), Num(e, "x2")) - half : Num(e, "x");
      const double x1 =
          line ? std::max(Num(e, "x1"), Num(e, "x2")) + half : Num(e, "x") + Num(e, "width");
      const double y0 = line ? std::min(Num(e, "y1"), Num(e, "y2")) - half : Num(e, "y");
      const double y1 =
          line ? std::max(Num(e, "y1"), Num(e, "y2")) + half : Num(e, "y") + Num(e, "height");
      // Strict comparisons: a shape that merely touches the edge of a bar does not cover it.
      for (const XMLElement* bar : bars)
        if (x0 < Num(bar, "x") + Num(bar, "width") && x1 > Num(bar, "x") &&
            y0 < Num(bar, "y") + Num(bar, "height") && y1 > Num(bar, "y")) {
          ++crossings;
          // One bar is enough, so the count is of white shapes and not of bars hidden.
          break;
        }
    });
    EXPECT_EQ(crossings, 0);
  }
}

// Numbers are thinned, not stacked: at n = 2000 some are drawn, none overlaps another even with
// boxes of real glyph size (digits of a sans-serif face are about 0.55 em wide), and the worst
// fitting observation is always named.
TEST(DrawPlot, ThinsObservationNumbersSoThatNoneOverlap) {
  const test::GeneratedFit big = test::Generated(2000, 2);
  struct Case {
    const char* name;
    std::string text;
    bool all;
  } cases[] = {{"3 points: every number", test::SmallFit(), true},
               {"2000 points: thinned", big.text, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Results r = Read(c.text);
    XMLDocument doc;
    ASSERT_EQ(doc.Parse(DrawPlot(r, "fit.txt").c_str()), tinyxml2::XML_SUCCESS);
    const XMLElement* left = ById(doc.RootElement(), "superimposition");
    const std::vector<const XMLElement*> labels = Find(left, "text", "label");
    std::set<int> named;
    // Labels have to be plain observation numbers here; stoi would throw on a row name.
    for (const XMLElement* label : labels) named.insert(std::stoi(label->GetText()));
    EXPECT_EQ(named.size(), labels.size()) << "an observation named twice";
    if (c.all) {
      EXPECT_EQ(named, (std::set<int>{1, 2, 3}));
    } else {
      EXPECT_GT(labels.size(), 0u);
      EXPECT_LT(labels.size(), 2000u);
    }
    // Index from 0, while labels count from 1, hence the + 1 below. Of equal residuals the first
    // is taken.
    const int worst = static_cast<int>(std::max_element(r.residuals.begin(), r.residuals.end()) -
                                       r.residuals.begin());
    EXPECT_EQ(named.count(worst + 1), 1u);
    // Compares each pair once.
    for (std::size_t a = 0; a < labels.size(); ++a)
      for (std::size_t b = a + 1; b < labels.size(); ++b) {
        // Taking x as the middle of the label, two labels are clear of each other once their
        // distance reaches half the sum of their widths. "1234" and "567" are 22 and 16.5 wide and
        // need 19.25.
        const double wa = 5.5 * static_cast<double>(std::strlen(labels[a]->GetText()));
        const double wb = 5.5 * static_cast<double>(std::strlen(labels[b]->GetText()));
        const bool apartAcross =
            std::fabs(Num(labels[a], "x") - Num(labels[b], "x")) >= (wa + wb) / 2;
        const bool apartUp = std::fabs(Num(labels[a], "y") - Num(labels[b], "y")) >= 7.5;
        // Being clear in one direction is enough: labels on the same height may stand side by
        // side, and labels in one column may be stacked.
        EXPECT_TRUE(apartAcross || apartUp)
            << labels[a]->GetText() << " on " << labels[b]->GetText();
      }
    const XMLElement* note = ById(doc.RootElement(), "note");
    ASSERT_NE(note, nullptr);
    if (!c.all) {
      // The note has to give the number of labels really drawn, so it must be written from the
      // thinned list and not from an estimate.
      EXPECT_NE(AllText(note).find(std::to_string(labels.size()) + " of 2000"), std::string::npos)
          << AllText(note);
    }
  }
}

// No scripts, no links to files or fonts, fixed 800 x 400, and a hostile file name kept as text.
TEST(DrawPlot, IsOneSelfContainedDocument) {
  for (const Fixture& fixture : AllFixtures()) {
    SCOPED_TRACE(fixture.name);
    XMLDocument doc;
    // The name holds characters with a meaning in XML. Written as they are, "<b>" would open an
    // element that is not closed, and parsing would fail.
    ASSERT_EQ(doc.Parse(DrawPlot(Read(fixture.text), "a<b>&\"c\".txt").c_str()),
              tinyxml2::XML_SUCCESS)
        << doc.ErrorStr();
    const XMLElement* svg = doc.RootElement();
    EXPECT_STREQ(svg->Attribute("xmlns"), "http://www.w3.org/2000/svg");
    EXPECT_EQ(Num(svg, "width"), 800);
    EXPECT_EQ(Num(svg, "height"), 400);
    std::istringstream viewBox(svg->Attribute("viewBox"));
    // Numbers missing from the viewBox leave their -1 in place and fail the checks below.
    double box[4] = {-1, -1, -1, -1};
    viewBox >> box[0] >> box[1] >> box[2] >> box[3];
    EXPECT_EQ(box[0], 0);
    EXPECT_EQ(box[1], 0);
    EXPECT_EQ(box[2], 800);
    EXPECT_EQ(box[3], 400);
    // Starts at the root, so its own attributes are checked along with those of everything inside.
    Walk(svg, [](const XMLElement* e) {
      for (const char* banned :
           {"script", "image", "use", "foreignObject", "style", "a", "font-face"})
        EXPECT_STRNE(e->Name(), banned);
      for (const tinyxml2::XMLAttribute* at = e->FirstAttribute(); at != nullptr; at = at->Next()) {
        // Searching for a part of the name also catches prefixed forms such as xlink:href.
        EXPECT_EQ(std::string(at->Name()).find("href"), std::string::npos) << at->Name();
        EXPECT_EQ(std::string(at->Value()).find("url("), std::string::npos) << at->Value();
        // Attributes starting with "on" are event handlers, which would run script without a
        // script element.
        EXPECT_NE(std::strncmp(at->Name(), "on", 2), 0) << at->Name();
      }
    });
    const XMLElement* title = svg->FirstChildElement("title");
    ASSERT_NE(title, nullptr);
    // Compared after decoding, so the name has to come back exactly. Escaping it twice would still
    // parse, but would read back as "a&lt;b&gt;" and fail here.
    EXPECT_NE(AllText(title).find("a<b>&\"c\".txt"), std::string::npos);
  }
}

}  // namespace
}  // namespace procrustes::plot
