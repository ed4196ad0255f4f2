// The results file's figures as the plot prints them, worked out by hand.
#include "plot/figure_text.h"

#include <gtest/gtest.h>


namespace procrustes::plot {
namespace {

// Compares ResultsFileFigure's text with expected strings where rounding to four decimals is
// delicate: a tie, a carry into the whole part, the sign of zero and values too small to show. One
// loop runs all the cases, so SCOPED_TRACE puts the case's name into a failure's message.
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

}  // namespace
}  // namespace procrustes::plot
