// Series, grids and whole plots: their layout on rows, their counts, and one arrangement of them.
#include "protest/designs.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "protest/permute_rows.h"
#include "protest/random_source.h"
#include "system/run_error.h"
#include "system/termination.h"

namespace procrustes {
namespace {

[[noreturn]] void Refuse(const std::string& words) {
  throw Error(InvalidNumericFormat, "RunProtest", words);
}

// Dividing before multiplying keeps the test itself in range: for a = 2^61 and b = 3 the quotient
// is below a, so the result is the cap. A capped count stays capped through later factors of 1 or
// more.
std::int64_t Times(std::int64_t a, std::int64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > MaxDesignCount / b ? MaxDesignCount : a * b;
}

// 20! is about 2.4e18 and still exact; from 21 on the result is MaxDesignCount. Sizes 0 and 1 both
// give 1.
std::int64_t Factorial(int k) {
  std::int64_t f = 1;
  for (int m = 2; m <= k; ++m) f = Times(f, m);
  return f;
}

// A reversal adds arrangements only past two elements: reversing two is a shift.
int MirrorFactor(bool mirror, int size) { return mirror && size > 2 ? 2 : 1; }

// The factors must match the digits Choices takes for the same slot, or an enumeration would
// repeat or miss arrangements. A mirrored 2 x 5 grid gives 10 * 1 * 2 = 20, as reversing its two
// rows adds nothing.
std::int64_t SlotArrangements(const Design& d, int k) {
  switch (d.within) {
    case WithinType::Free:
      return Factorial(k);
    case WithinType::Series:
      return Times(k, MirrorFactor(d.mirror, k));
    case WithinType::Grid:
      return Times(Times(d.gridRows, d.gridColumns),
                   MirrorFactor(d.mirror, d.gridRows) * MirrorFactor(d.mirror, d.gridColumns));
    case WithinType::None:
      break;
  }
  return 1;
}

// Slots and blocks are arranged independently, so their counts multiply: three free plots of three
// free rows give 3! * 6 * 6 * 6 = 1296.
std::int64_t CountArrangements(const Design& d) {
  std::int64_t count = 1;
  for (const DesignBlock& b : d.blocks) {
    if (d.plotsType == PlotsType::Free) count = Times(count, Factorial(b.plots));
    if (d.plotsType == PlotsType::Series) count = Times(count, b.plots);
    for (int q = 0; q < b.plots; ++q) count = Times(count, SlotArrangements(d, b.plotSize));
  }
  return count;
}

// Counts the random steps ArrangeByDesign takes for one arrangement, and so must change with it:
// size - 1 for an exchange shuffle, one per shift, and one per mirrored direction even where a
// reversal adds nothing.
std::uint64_t CountDraws(const Design& d) {
  std::uint64_t draws = 0;
  const std::uint64_t mirror = d.mirror ? 1 : 0;
  for (const DesignBlock& b : d.blocks) {
    const auto plots = static_cast<std::uint64_t>(b.plots);
    if (d.plotsType == PlotsType::Free) draws += plots - 1;
    if (d.plotsType == PlotsType::Series) draws += 1;
    std::uint64_t slot = 0;
    // For an empty slot the unsigned size - 1 would wrap to a huge number.
    if (d.within == WithinType::Free && b.plotSize > 1) slot = static_cast<std::uint64_t>(b.plotSize) - 1;
    if (d.within == WithinType::Series) slot = 1 + mirror;
    if (d.within == WithinType::Grid) slot = 2 + 2 * mirror;
    draws += plots * slot;
  }
  return draws;
}

// The choices an arrangement is made of: random draws, or the digits of an
// enumerated arrangement's number (digit 0 everywhere is the observed order).
struct Choices {
  bool enumerated;
  std::uint32_t state;
  // What is left of the arrangement's number after the digits taken so far.
  std::uint64_t number;

  // The partner, 0 .. m - 1, of position m - 1 in an exchange shuffle.
  int Partner(int m) {
    if (!enumerated) {
      state = NextRandomState(state);
      return ExchangeIndex(m, state) - 1;
    }
    // Digit 0 names position m - 1 itself, so number 0 exchanges nothing.
    return m - 1 - Digit(m);
  }
  // 0 .. m - 1, each equally likely: floor(m * fraction), in exact integers.
  int Uniform(int m) {
    if (!enumerated) {
      state = NextRandomState(state);
      // State 0 becomes 2^31, half the range, and m = 5 then gives floor(2.5) = 2. The product
      // needs 64 bits.
      return static_cast<int>(((state ^ 0x80000000u) * static_cast<std::uint64_t>(m)) >> 32);
    }
    return Digit(m);
  }
  // A reversal: always drawn when mirrored, so every arrangement draws alike,
  // but a digit of the enumeration only where it makes new arrangements.
  bool Flip(bool mirror, int size) {
    if (!mirror) return false;
    if (!enumerated) return Uniform(2) == 1;
    // The size test comes first so that no digit is used up on a reversal MirrorFactor does not
    // count.
    return size > 2 && Digit(2) == 1;
  }
  // Takes the lowest digit of a number in mixed radix, where each call brings its own base. Number
  // 7 read with bases 3 and 4 gives 1 and then 2; base 1 gives 0 and uses nothing up.
  int Digit(int m) {
    const int d = static_cast<int>(number % static_cast<std::uint64_t>(m));
    number /= static_cast<std::uint64_t>(m);
    return d;
  }
};

void ExchangeShuffle(Choices& c, std::int32_t* first, int size, int unit) {
  for (int m = size; m >= 2; --m) {
    const int k = c.Partner(m);
    // swap_ranges must not be given overlapping ranges, so a unit is not exchanged with itself.
    if (k != m - 1) std::swap_ranges(first + (m - 1) * unit, first + m * unit, first + k * unit);
  }
}

// Position j of the slot gets what stood at (j + shift) mod size; then, when
// flipped, the order is reversed.
void Series(Choices& c, bool mirror, std::int32_t* first, int size) {
  // The shift is chosen before the flip, and that order fixes which arrangement a seed or number
  // means. With four rows, shift 1 gives 1 2 3 0 and the flip then 0 3 2 1.
  const int shift = c.Uniform(size);
  const bool flip = c.Flip(mirror, size);
  std::rotate(first, first + shift, first + size);
  if (flip) std::reverse(first, first + size);
}

// The slot as a rows x columns grid, filled column by column: each column
// shifted (and reversed), then the columns shifted (and reversed) as units.
void Grid(Choices& c, bool mirror, std::int32_t* first, int rows, int columns) {
  const int rowShift = c.Uniform(rows);
  const int columnShift = c.Uniform(columns);
  const bool flipRows = c.Flip(mirror, rows);
  const bool flipColumns = c.Flip(mirror, columns);
  for (int j = 0; j < columns; ++j) {
    std::int32_t* column = first + j * rows;
    // Every column turns by the same shift, which keeps the grid's rows together. In a 2 x 3 grid,
    // row shift 1 makes 0 1 2 3 4 5 into 1 0 3 2 5 4, and column shift 1 then gives 3 2 5 4 1 0.
    std::rotate(column, column + rowShift, column + rows);
    if (flipRows) std::reverse(column, column + rows);
  }
  std::rotate(first, first + columnShift * rows, first + rows * columns);
  if (flipColumns)
    for (int j = 0; j < columns / 2; ++j)
      std::swap_ranges(first + j * rows, first + (j + 1) * rows, first + (columns - 1 - j) * rows);
}

void AddBlock(Design& d, int plots, const std::vector<std::int32_t>& rows) {
  DesignBlock b;
  b.plots = plots;
  b.plotSize = static_cast<int>(rows.size()) / plots;
  // Read before the insert, while the layout's end is still this block's beginning.
  b.start = static_cast<int>(d.layout.size());
  d.layout.insert(d.layout.end(), rows.begin(), rows.end());
  d.blocks.push_back(b);
}

}  // namespace

bool IsFreeDesign(const PermutationDesign& design) {
  return design.within == WithinType::Free && design.plots.empty();
}

Design MakeDesign(const PermutationDesign& request, const Strata& strata, int n) {
  Design d;
  d.within = request.within;
  d.mirror = request.mirror && (request.within == WithinType::Series ||
                                request.within == WithinType::Grid);
  d.gridRows = request.gridRows;
  d.gridColumns = request.gridColumns;
  // Without labels there are no plots to move, whatever plotsType the request holds; its default
  // is Free.
  d.plotsType = request.plots.empty() ? PlotsType::None : request.plotsType;
  // The blocks' rows, the strata's or every row.
  std::vector<std::vector<std::int32_t>> blockRows;
  if (strata.Count() == 0) {
    blockRows.emplace_back();
    for (int r = 1; r <= n; ++r) blockRows.back().push_back(r);
  } else {
    for (std::size_t s = 0; s < strata.Count(); ++s)
      blockRows.emplace_back(strata.rows.begin() + strata.starts[s],
                             strata.rows.begin() + strata.starts[s + 1]);
  }
  if (!request.plots.empty() && request.plots.size() != static_cast<std::size_t>(n))
    Refuse("the plots hold " + std::to_string(request.plots.size()) + " labels for " +
           std::to_string(n) + " observations");
  // Remembers the block of each label across all blocks, while `index` below starts anew in each
  // one.
  std::unordered_map<std::string, std::size_t> blockOfPlot;
  for (std::size_t b = 0; b < blockRows.size(); ++b) {
    if (request.plots.empty()) {
      AddBlock(d, 1, blockRows[b]);
      continue;
    }
    std::unordered_map<std::string, std::size_t> index;
    std::vector<std::vector<std::int32_t>> plots;
    for (std::int32_t r : blockRows[b]) {
      const std::string& label = request.plots[static_cast<std::size_t>(r - 1)];
      auto [seen, added] = blockOfPlot.emplace(label, b);
      if (!added && seen->second != b)
        Refuse("the plot \"" + label + "\" (row " + std::to_string(r) +
               ") lies in two blocks; plots must lie within one");
      auto [at, fresh] = index.emplace(label, plots.size());
      if (fresh) plots.emplace_back();
      plots[at->second].push_back(r);
    }
    // Plots that stay in place only bound the rows' arrangements: blocks of their own.
    if (d.plotsType == PlotsType::None) {
      // Each plot becomes a block with a single slot, so its rows cannot leave it.
      for (const std::vector<std::int32_t>& rows : plots) AddBlock(d, 1, rows);
      continue;
    }
    std::vector<std::int32_t> rows;
    for (const std::vector<std::int32_t>& plot : plots) {
      if (plot.size() != plots[0].size())
        Refuse("whole plots move as units only when they are of one size: the plot of row " +
               std::to_string(plot[0]) + " has " + std::to_string(plot.size()) +
               " rows, the plot of row " + std::to_string(plots[0][0]) + " has " +
               std::to_string(plots[0].size()));
      rows.insert(rows.end(), plot.begin(), plot.end());
    }
    AddBlock(d, static_cast<int>(plots.size()), rows);
  }
  if (d.within == WithinType::Grid) {
    if (d.gridRows < 1 || d.gridColumns < 1)
      Refuse("a grid needs its rows and columns, each 1 or more");
    for (const DesignBlock& b : d.blocks)
      if (b.plotSize != d.gridRows * d.gridColumns)
        Refuse("a grid of " + std::to_string(d.gridRows) + " x " + std::to_string(d.gridColumns) +
               " needs " + std::to_string(d.gridRows * d.gridColumns) +
               " observations in each " + (request.plots.empty() ? "block" : "plot") +
               ", but the one of row " + std::to_string(d.layout[static_cast<std::size_t>(b.start)]) + " has " +
               std::to_string(b.plotSize));
  }
  // Also reached by a request of type None without plot labels, since plotsType is then None too.
  if (d.within == WithinType::None && d.plotsType == PlotsType::None)
    Refuse("rows kept in place within plots that do not move arrange nothing");
  d.active = !IsFreeDesign(request) || request.complete;
  d.draws = CountDraws(d);
  d.arrangements = CountArrangements(d);
  return d;
}

bool PlanEnumeration(const PermutationDesign& request, Design& design, std::int32_t asked) {
  // A series of 24 arrangements is enumerated when 1000 are asked and drawn when 10 are. On a
  // false return the design is left as it was.
  if (!request.complete && (IsFreeDesign(request) || design.arrangements > asked)) return false;
  // Only a complete request can exceed this limit: otherwise the count is at most `asked`, whose
  // 32-bit maximum is MaxEnumerated itself.
  if (design.arrangements > MaxEnumerated)
    Refuse("the design has " +
           (design.arrangements >= MaxDesignCount ? std::string("more than 2^62")
                                                  : std::to_string(design.arrangements)) +
           " arrangements, more than the " + std::to_string(MaxEnumerated) +
           " a complete enumeration can hold");
  design.enumerated = true;
  design.active = true;
  design.draws = 0;
  return true;
}

void ArrangeByDesign(const Design& d, std::uint32_t& state, RowOffset stride,
                     RowOffset* offsets, std::int32_t* scratch) {
  Choices c{d.enumerated, state, state};
  const std::size_t n = d.layout.size();
  std::copy(d.layout.begin(), d.layout.end(), scratch);
  for (const DesignBlock& b : d.blocks) {
    std::int32_t* block = scratch + b.start;
    // Plots move before the rows within them, block after block. Random steps and digits are used
    // up in this sequence, so reordering it changes what a seed or number yields.
    if (d.plotsType == PlotsType::Free) ExchangeShuffle(c, block, b.plots, b.plotSize);
    if (d.plotsType == PlotsType::Series)
      std::rotate(block, block + c.Uniform(b.plots) * b.plotSize, block + b.plots * b.plotSize);
    for (int q = 0; q < b.plots; ++q) {
      std::int32_t* slot = block + q * b.plotSize;
      if (d.within == WithinType::Free) ExchangeShuffle(c, slot, b.plotSize, 1);
      if (d.within == WithinType::Series) Series(c, d.mirror, slot, b.plotSize);
      if (d.within == WithinType::Grid) Grid(c, d.mirror, slot, d.gridRows, d.gridColumns);
    }
  }
  // The place of row layout[j] receives row scratch[j]. With layout 1 3 2 4 and scratch 3 1 2 4,
  // offsets[0] is 2 * stride and offsets[2] is 0.
  for (std::size_t j = 0; j < n; ++j) offsets[d.layout[j] - 1] = (scratch[j] - 1) * stride;
  state = d.enumerated ? state + 1 : c.state;
}

}  // namespace procrustes
