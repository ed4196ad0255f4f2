// Tests of the results file's rounding as the plot repeats it: the main program's own number text
// is the definition, compared at the values where a rounding could go either way.
#include "plot/figure_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "runtime/number_text.h"
#include "test_support.h"

namespace procrustes::plot {
namespace {

TEST(ResultsFileFigure, GivesTheResultsFilesTextByHand) {
  struct Case {
    const char* name;
    long double value;
    const char* text;
  } cases[] = {
      {"the example's m12", 0.010541776463412588782L, "0.0105"},
      {"zero", 0.0L, "0.0000"},
      {"negative zero keeps its sign, as in the results file", -0.0L, "-0.0000"},
      {"a tiny negative", -1e-12L, "-0.0000"},
      {"half up at a decimal tie", 0.00005L, "0.0001"},
      {"just below a tie", 0.0000499999L, "0.0000"},
      {"a carry through the nines", 0.99995L, "1.0000"},
      {"above one", 2.34567L, "2.3457"},
      {"the least normal value, below the table's powers", 0x8000000000000000p-16445L, "0.0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ResultsFileFigure(c.value), c.text);
  }
}

// Every figure the picture prints must be the results file's: values a few units in the last
// place from each side of ties (where a correctly rounded text and the results file's half-up
// rounding of an 18-digit string can part), and a spread of arbitrary 64-bit significands.
TEST(ResultsFileFigure, AgreesWithTheMainProgramsNumberText) {
  std::vector<long double> values;
  for (const long double tie : {0.00005L, 0.00015L, 0.01235L, 0.02275L, 0.10565L, 0.49995L,
                                0.99995L, 1.23455L, 3.99995L, 999.99995L}) {
    long double below = tie, above = tie;
    for (int k = 0; k < 4; ++k) {
      values.push_back(below);
      values.push_back(above);
      values.push_back(-above);
      below = std::nextafterl(below, 0.0L);
      above = std::nextafterl(above, 2000.0L);
    }
  }
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  auto next = [&state] {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 200000; ++i) {
    // A random significand at a random scale from 2^-24 to 2^9, and a random odd five-decimal
    // tie nudged by a few units in the last place.
    const std::uint64_t bits = next() | 0x8000000000000000u;
    values.push_back(
        std::ldexp(static_cast<long double>(bits), -63 - static_cast<int>(next() % 24)) *
        (next() % 2 ? 1 : 512));
    long double tie = (2.0L * static_cast<long double>(next() % 100000) + 1.0L) * 0.00005L;
    for (std::uint64_t k = next() % 5; k > 0; --k) tie = std::nextafterl(tie, 0.0L);
    values.push_back(tie);
  }
  int differ = 0;
  for (const long double v : values) {
    const std::string expected = RealToText(v, 4);
    const std::string got = ResultsFileFigure(v);
    if (got != expected && ++differ <= 5)
      ADD_FAILURE() << test::HexOf(v) << ": " << got << ", the results file " << expected;
  }
  EXPECT_EQ(differ, 0);
}

}  // namespace
}  // namespace procrustes::plot
