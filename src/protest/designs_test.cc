// Designs: every arrangement drawn or enumerated is one the design allows, and the two agree.
#include "protest/designs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "protest/random_source.h"
#include "system/run_error.h"

namespace procrustes {
namespace {

using Arrangement = std::vector<int>;  // position k (0-based) holds row a[k] (0-based)

// One request with the rows and blocks it applies to. Empty strata mean a single block; otherwise
// there is one label per row.
struct Case {
  const char* name;
  int n;
  PermutationDesign design;
  std::vector<std::string> strata;
};

// Labels "0", "1", ... in runs of `size`.
std::vector<std::string> Runs(int n, int size) {
  std::vector<std::string> labels;
  for (int i = 0; i < n; ++i) labels.push_back(std::to_string(i / size));
  return labels;
}

PermutationDesign Within(WithinType type, bool mirror = false, int rows = 0, int columns = 0) {
  PermutationDesign d;
  d.within = type;
  d.mirror = mirror;
  d.gridRows = rows;
  d.gridColumns = columns;
  return d;
}

PermutationDesign Plots(std::vector<std::string> plots, PlotsType type, WithinType within,
                        bool mirror = false) {
  PermutationDesign d = Within(within, mirror);
  d.plots = std::move(plots);
  d.plotsType = type;
  return d;
}

// Whether map (0 .. size - 1 onto itself) is a cyclic shift, or, when mirrored,
// a shift of the reversed order.
bool IsShift(const std::vector<int>& map, bool mirror) {
  const int size = static_cast<int>(map.size());
  // Of two elements either order is a shift, so only distinctness is left to check.
  if (size <= 2) return std::set<int>(map.begin(), map.end()).size() == map.size();
  // A shifted order climbs by 1 and a reversed one by size - 1, both modulo size, from any start.
  for (int step : {1, size - 1}) {
    if (step == size - 1 && !mirror) break;
    bool all = true;
    // Adding size keeps the remainder from being negative: 2 3 0 1 has (0 - 3 + 4) % 4 = 1 at its
    // wrap, and 3 2 1 0 gives 3 throughout.
    for (int j = 0; j + 1 < size; ++j) all = all && (map[j + 1] - map[j] + size) % size == step;
    if (all) return true;
  }
  return false;
}

// g[j] is the index, within the source unit, of the row now at the unit's place j. The check calls
// none of the code under test, so a mistake in the shuffles is not repeated here.
bool IsWithin(const PermutationDesign& d, const std::vector<int>& g) {
  const int k = static_cast<int>(g.size());
  switch (d.within) {
    case WithinType::Free:
      return std::set<int>(g.begin(), g.end()).size() == g.size();
    case WithinType::None:
      for (int j = 0; j < k; ++j)
        if (g[j] != j) return false;
      return true;
    case WithinType::Series:
      return IsShift(g, d.mirror);
    case WithinType::Grid: {
      const int rows = d.gridRows, columns = d.gridColumns;
      std::vector<int> rowMap(rows), columnMap(columns);
      // The first column gives the row map and the first cell of each column the column map; the
      // loops below then require every cell to follow both. For 2 x 3, g = 3 2 5 4 1 0 gives the
      // row map 1 0 and the column map 1 2 0.
      for (int i = 0; i < rows; ++i) rowMap[i] = g[i] % rows;
      for (int c = 0; c < columns; ++c) columnMap[c] = g[c * rows] / rows;
      for (int c = 0; c < columns; ++c)
        for (int i = 0; i < rows; ++i)
          if (g[c * rows + i] != columnMap[c] * rows + rowMap[i]) return false;
      return IsShift(rowMap, d.mirror) && IsShift(columnMap, d.mirror);
    }
  }
  return false;
}

// The design's rule, written from its definition: rows stay in their block;
// with plots that move, each plot's rows land together in one plot's places,
// the plots in an order the plots' type allows; within each, an arrangement
// the rows' type allows.
bool IsValid(const Case& c, const Arrangement& a) {
  const int n = c.n;
  // No row may appear twice. Later checks lean on this: with plots of equal size, two plots cannot
  // then both be filled from one source.
  if (std::set<int>(a.begin(), a.end()).size() != static_cast<std::size_t>(n)) return false;
  std::vector<std::string> block(static_cast<std::size_t>(n), "");
  if (!c.strata.empty()) block = c.strata;
  const bool moving = !c.design.plots.empty() && c.design.plotsType != PlotsType::None;
  std::vector<std::string> unit(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    unit[i] = block[i] + "/" + (c.design.plots.empty() ? "" : c.design.plots[i]);
  // The rows of each unit (plot within block) in order.
  std::map<std::string, std::vector<int>> members;
  // Units in order of first appearance. The map sorts its keys as text, with "10" before "2", and
  // the check of a series of plots needs their order on the rows.
  std::vector<std::string> order;
  for (int i = 0; i < n; ++i) {
    if (members[unit[i]].empty()) order.push_back(unit[i]);
    members[unit[i]].push_back(i);
  }
  std::map<std::string, std::vector<std::string>> plotsOfBlock;
  for (const std::string& u : order) plotsOfBlock[block[members[u][0]]].push_back(u);
  for (const auto& [b, plots] : plotsOfBlock) {
    std::vector<int> source;  // the plot whose rows fill plot q's places
    for (const std::string& u : plots) {
      const std::vector<int>& places = members[u];
      // The row at the first place names the source unit; every other place must then hold a row
      // of that same unit.
      const std::string& from = unit[a[places[0]]];
      if (!moving && from != u) return false;
      const std::vector<int>& rows = members[from];
      if (block[rows[0]] != b || rows.size() != places.size()) return false;
      std::vector<int> g;
      for (int place : places) {
        auto at = std::find(rows.begin(), rows.end(), a[place]);
        if (at == rows.end()) return false;
        g.push_back(static_cast<int>(at - rows.begin()));
      }
      if (!IsWithin(c.design, g)) return false;
      source.push_back(static_cast<int>(std::find(plots.begin(), plots.end(), from) - plots.begin()));
    }
    // The sources of a series of plots must follow on by 1 modulo their count: 2 0 1 of three
    // gives (0 - 2 + 3) % 3 = 1, then 1 again. Free plots need no test here, since any order is
    // allowed.
    if (moving && c.design.plotsType == PlotsType::Series) {
      const int count = static_cast<int>(source.size());
      for (int q = 0; q + 1 < count; ++q)
        if ((source[q + 1] - source[q] + count) % count != 1) return false;
    }
  }
  return true;
}

// Stride 1 makes an offset the row's 0-based number, so the offsets are the arrangement itself.
// `state` is advanced for the caller, who can check by how much.
Arrangement Arrange(const Design& d, std::uint32_t& state, int n) {
  std::vector<RowOffset> offsets(static_cast<std::size_t>(n));
  std::vector<std::int32_t> scratch(offsets.size());
  ArrangeByDesign(d, state, 1, offsets.data(), scratch.data());
  return Arrangement(offsets.begin(), offsets.end());
}

// Sizes are kept small so that each case can be listed in full: the largest, plots within blocks,
// has (3! * 2 * 2 * 2)^2 = 2304 arrangements, under the limit of 5000 in the test below. Every
// case must come out active.
std::vector<Case> Cases() {
  std::vector<Case> cases = {
      {"series", 24, Within(WithinType::Series), {}},
      {"series, mirrored", 9, Within(WithinType::Series, true), {}},
      {"series of two, mirrored", 2, Within(WithinType::Series, true), {}},
      {"grid 4 x 6", 24, Within(WithinType::Grid, false, 4, 6), {}},
      {"grid 3 x 4, mirrored", 12, Within(WithinType::Grid, true, 3, 4), {}},
      {"grid 2 x 5, mirrored", 10, Within(WithinType::Grid, true, 2, 5), {}},
      {"series within unequal blocks", 11, Within(WithinType::Series, true), Runs(11, 4)},
      {"grid within blocks", 12, Within(WithinType::Grid, false, 2, 3), Runs(12, 6)},
      {"free within, complete", 5, Within(WithinType::Free), {}},
      {"plots free, rows free", 9, Plots(Runs(9, 3), PlotsType::Free, WithinType::Free), {}},
      {"plots free, rows fixed", 12, Plots(Runs(12, 3), PlotsType::Free, WithinType::None), {}},
      {"plots series, rows series", 12, Plots(Runs(12, 4), PlotsType::Series, WithinType::Series), {}},
      {"plots series, rows fixed", 10, Plots(Runs(10, 2), PlotsType::Series, WithinType::None), {}},
      {"plots in place, rows series", 10,
       Plots(Runs(10, 5), PlotsType::None, WithinType::Series, true), {}},
      {"plots within blocks", 12, Plots(Runs(12, 2), PlotsType::Free, WithinType::Series),
       Runs(12, 6)},
  };
  // Index 8 is "free within, complete"; a case inserted before it shifts the index. Without the
  // flag a free design is neither active nor enumerated.
  cases[8].design.complete = true;
  return cases;
}

Strata StrataOf(const Case& c) { return c.strata.empty() ? Strata{} : StrataOfLabels(c.strata); }

// The enumeration lists distinct valid arrangements, the observed one first;
// random draws are valid, take the design's fixed draws, and reach every one.
TEST(Designs, EveryArrangementIsOneTheDesignAllows) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    Design random = MakeDesign(c.design, StrataOf(c), c.n);
    ASSERT_TRUE(random.active);
    ASSERT_LE(random.arrangements, 5000);
    // PlanEnumeration marks only this copy, so `random` still draws in the second loop.
    Design listed = random;
    ASSERT_TRUE(PlanEnumeration(c.design, listed, 5000));
    std::set<Arrangement> all;
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(listed.arrangements); ++i) {
      std::uint32_t number = i;
      Arrangement a = Arrange(listed, number, c.n);
      ASSERT_EQ(number, i + 1);
      ASSERT_TRUE(IsValid(c, a)) << "arrangement " << i;
      if (i == 0) {
        for (int k = 0; k < c.n; ++k) ASSERT_EQ(a[k], k) << "the observed order comes first";
      }
      all.insert(a);
    }
    // Finding as many distinct arrangements as were counted ties CountArrangements to the digits
    // Choices takes.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(listed.arrangements)) << "repeats";
    std::set<Arrangement> seen;
    std::uint32_t state = 12345;
    // With N equally likely arrangements, 20 N draws miss a given one with a chance of about
    // e^-20, and the 200 more help the smallest designs. That is what lets the comparison of
    // `seen` with `all` be exact.
    for (int draw = 0; draw < 20 * random.arrangements + 200; ++draw) {
      std::uint32_t before = state;
      Arrangement a = Arrange(random, state, c.n);
      // Ties CountDraws to the random steps really taken: the state must stand exactly
      // random.draws steps further on.
      ASSERT_EQ(state, RandomStateAfter(before, random.draws));
      ASSERT_TRUE(all.count(a)) << "a drawn arrangement the enumeration lacks";
      seen.insert(a);
    }
    // The exchange shuffle's partners are not equally likely (its draw is the
    // plain test's), so a free design's rarest arrangements may go unseen.
    const bool uniform = c.design.within != WithinType::Free &&
                         (c.design.plots.empty() || c.design.plotsType != PlotsType::Free);
    if (uniform) {
      EXPECT_EQ(seen.size(), all.size()) << "arrangements never drawn";
    }
  }
}

// A design of many rows is drawn alike: valid on every draw (no enumeration).
TEST(Designs, LargeDesignsDrawValidArrangements) {
  std::vector<Case> cases = {
      {"series of 500, mirrored", 500, Within(WithinType::Series, true), {}},
      {"grid 20 x 30, mirrored", 600, Within(WithinType::Grid, true, 20, 30), {}},
      {"plots of 7, both free", 700, Plots(Runs(700, 7), PlotsType::Free, WithinType::Free), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // PlanEnumeration is not called, so the design stays in random mode. With 100 free plots of 7
    // its count is capped at MaxDesignCount, while its draws are 99 + 100 * 6 = 699.
    Design d = MakeDesign(c.design, StrataOf(c), c.n);
    std::uint32_t state = 0;
    for (int draw = 0; draw < 300; ++draw) ASSERT_TRUE(IsValid(c, Arrange(d, state, c.n)));
  }
}

// The enumeration starts by itself only for restricted designs; the free
// test keeps its draws unless asked.
TEST(Designs, EnumeratesRestrictedDesignsOfFewArrangements) {
  struct Enumeration {
    const char* name;
    PermutationDesign design;
    int n;
    // Includes the observed arrangement, hence 1000 for the 999 in the name.
    std::int32_t asked;
    bool enumerates;
  } cases[] = {
      {"series of 24, 999 asked", Within(WithinType::Series), 24, 1000, true},
      {"series of 24, 10 asked", Within(WithinType::Series), 24, 10, false},
      {"free of 5, 999 asked", Within(WithinType::Free), 5, 1000, false},
  };
  for (const Enumeration& c : cases) {
    SCOPED_TRACE(c.name);
    Design d = MakeDesign(c.design, Strata{}, c.n);
    // The series has 24 arrangements, which fit in 1000 but not in 10. The free design of 5 has
    // only 120 and is still drawn, as it is not marked complete.
    EXPECT_EQ(PlanEnumeration(c.design, d, c.asked), c.enumerates);
    EXPECT_EQ(d.enumerated, c.enumerates);
    if (c.enumerates) {
      EXPECT_EQ(d.draws, 0u);
    }
  }
  PermutationDesign huge = Within(WithinType::Free);
  huge.complete = true;
  // 30! is far beyond 2^62, so the count is capped. Laying the design out succeeds; the refusal
  // comes from PlanEnumeration.
  Design d = MakeDesign(huge, Strata{}, 30);
  try {
    PlanEnumeration(huge, d, 1000);
    ADD_FAILURE() << "30! arrangements enumerated";
  } catch (const Error& e) {
    EXPECT_EQ(e.code, InvalidNumericFormat);
    EXPECT_NE(e.message.find("more than 2^62 arrangements"), std::string::npos) << e.message;
  }
}

TEST(Designs, RefusesDesignsThatCannotBeLaidOut) {
  struct Refusal {
    const char* name;
    Case c;
    // A piece of the expected message, so the test also fixes which rows and sizes are named.
    const char* words;
  } cases[] = {
      {"grid of the wrong size", {"", 10, Within(WithinType::Grid, false, 3, 4), {}},
       "a grid of 3 x 4 needs 12 observations in each block, but the one of row 1 has 10"},
      {"plots of unequal size",
       {"", 5, Plots({"a", "a", "b", "b", "b"}, PlotsType::Free, WithinType::Free), {}},
       "the plot of row 3 has 3 rows, the plot of row 1 has 2"},
      {"a plot across blocks",
       {"", 4, Plots({"a", "b", "a", "b"}, PlotsType::Free, WithinType::Free), {"x", "x", "y", "y"}},
       "the plot \"a\" (row 3) lies in two blocks"},
      {"nothing moves", {"", 4, Plots(Runs(4, 2), PlotsType::None, WithinType::None), {}},
       "arrange nothing"},
  };
  for (const Refusal& r : cases) {
    SCOPED_TRACE(r.name);
    try {
      // The refusal must come while laying out, before anything is arranged. In the unequal case
      // the first plot, with 2 rows, sets the size the second is held to.
      MakeDesign(r.c.design, StrataOf(r.c), r.c.n);
      ADD_FAILURE() << "laid out";
    } catch (const Error& e) {
      EXPECT_EQ(e.code, InvalidNumericFormat);
      EXPECT_NE(e.message.find(r.words), std::string::npos) << e.message;
    }
  }
}

}  // namespace
}  // namespace procrustes
