// Restricted permutation designs beyond strata: cyclic series, toroidal grids and whole plots,
// drawn from the random source or enumerated one by one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protest/permute_rows.h"
#include "protest/strata.h"

namespace procrustes {

// How the rows of a block (or of each plot) are arranged: every order (the
// exchange shuffle), a cyclic shift, a toroidal shift of a grid, or not at all.
enum class WithinType { Free, Series, Grid, None };
// How whole plots are arranged as units within their block.
enum class PlotsType { None, Free, Series };

// A design as a caller asks for it; blocks are the test's strata.
struct PermutationDesign {
  WithinType within = WithinType::Free;
  bool mirror = false;                 // series and grids may also be reversed
  int gridRows = 0, gridColumns = 0;   // a grid's shape, rows filled column by column
  std::vector<std::string> plots;      // one plot label per observation; none when empty
  PlotsType plotsType = PlotsType::Free;
  bool complete = false;               // enumerate every arrangement
};

// Today's test: every order within the whole set or each stratum.
bool IsFreeDesign(const PermutationDesign& design);

// The design laid out on rows: every block's rows one after another in
// `layout`, each block's plots in slots of equal size, plot q's rows (1 .. n,
// ascending) at layout[start + q * plotSize] ..
struct DesignBlock {
  int plots = 1, plotSize = 0, start = 0;
};
struct Design {
  WithinType within = WithinType::Free;
  PlotsType plotsType = PlotsType::None;
  bool mirror = false;
  int gridRows = 0, gridColumns = 0;
  std::vector<DesignBlock> blocks;
  std::vector<std::int32_t> layout;
  bool active = false;       // arranged by ArrangeByDesign rather than the plain shuffles
  bool enumerated = false;   // arrangement i is the i-th of the enumeration, drawing nothing
  std::uint64_t draws = 0;   // per random arrangement, the same for every one
  std::int64_t arrangements = 0;  // distinct ones, the observed included; saturates at MaxCount
};

constexpr std::int64_t MaxDesignCount = std::int64_t{1} << 62;
// The arrangements of one test, the observed one included.
constexpr std::int64_t MaxEnumerated = 2147483647;

// The design of n rows in the given strata (none: one block). Fails with 106,
// in words, where the design cannot be laid out: a grid not the size of its
// block or plot, plots of unequal size where they move, a plot across blocks.
Design MakeDesign(const PermutationDesign& request, const Strata& strata, int n);

// Whether a test of `asked` arrangements enumerates this design: when asked
// to, or for a restricted design with no more arrangements than asked (the
// free test and strata keep their draws). An enumerated design is marked so
// and draws nothing. Fails (106) when asked to enumerate more arrangements
// than a test can hold.
bool PlanEnumeration(const PermutationDesign& request, Design& design, std::int32_t asked);

// offsets[k - 1] = (row at position k) - 1, times stride, for one arrangement:
// drawn from `state` (which advances by design.draws), or, when the design is
// enumerated, the arrangement numbered `state` (0 the observed one; it then
// advances by 1). scratch holds n values; nothing is allocated.
void ArrangeByDesign(const Design& design, std::uint32_t& state, RowOffset stride,
                     RowOffset* offsets, std::int32_t* scratch);

}  // namespace procrustes
