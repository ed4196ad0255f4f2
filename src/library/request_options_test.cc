// The names of the data forms read back, and the limits against the request's own fields.
#include "library/request_options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace procrustes {
namespace {

// Checks by tables of cases how the names of data forms read back, where the limits on a request's
// counts lie, and what CheckFinite and CheckStrata say when they refuse an input. Those two go
// through Refusal, which turns a thrown Error into its message, so a table row can hold the exact
// words expected and an empty string where the check passes. The loops name the current row in a
// SCOPED_TRACE, so a failure points at its case.
TEST(DataFormatNamed, ReadsBackEveryNameItWritesAndNothingElse) {
  struct Case {
    const char* name;
    bool known;
    DataFormat format;
  };
  const Case cases[] = {
      {"csv", true, DataFormat::Csv},       {"csv2", true, DataFormat::Csv2},
      {"tsv", true, DataFormat::Tsv},       {"blank", true, DataFormat::Blank},
      {"detect", true, DataFormat::Detect}, {"CSV", false, DataFormat::Tsv},
      {"", false, DataFormat::Tsv},         {"xlsx", false, DataFormat::Tsv},
      {"csv ", false, DataFormat::Tsv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as Tsv, the value that the refused rows expect afterwards: an unknown name must leave
    // the caller's variable as it was.
    DataFormat format = DataFormat::Tsv;
    EXPECT_EQ(DataFormatNamed(c.name, &format), c.known);
    EXPECT_EQ(format, c.format);
    // Only known names make the trip back. After a refusal the format is still Tsv, whose name is
    // not the one that was asked for.
    if (c.known) {
      EXPECT_STREQ(DataFormatName(format), c.name);
    }
  }
}

TEST(CountLimits, FitTheRequestsFields) {
  // N = shuffles + 1 arrangements must fit AnalysisRequest's int32, the seed its uint32.
  EXPECT_EQ(LimitOf(RequestCount::Permutations).high + 1, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(LimitOf(RequestCount::Arrangements).high, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(LimitOf(RequestCount::Seed).high, std::numeric_limits<std::uint32_t>::max());
  EXPECT_LE(LimitOf(RequestCount::Threads).high, std::numeric_limits<int>::max());
  struct Case {
    RequestCount count;
    const char* name;
    // Wider than the request's own fields, so that a row can hold 4294967296, one past the largest
    // uint32 seed.
    std::int64_t value;
    bool within;
  };
  const Case cases[] = {
      {RequestCount::Permutations, "permutations", -1, false},
      {RequestCount::Permutations, "permutations", 0, true},
      {RequestCount::Permutations, "permutations", 2147483647, false},
      {RequestCount::Seed, "seed", 4294967296, false},
      {RequestCount::Threads, "threads", 0, false},
      {RequestCount::Threads, "threads", 1, true},
      {RequestCount::Threads, "threads", 65536, false},
      {RequestCount::Size, "size", 0, false},
      {RequestCount::Size, "size", 6553, true},
      {RequestCount::Size, "size", 2147483647, true},
      {RequestCount::Size, "size", 2147483648, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
    EXPECT_STREQ(LimitOf(c.count).name, c.name);
    EXPECT_EQ(WithinLimit(c.count, c.value), c.within);
  }
}

// The words a caller gets, or "" when the check passes.
template <typename Check>
std::string Refusal(Check check) {
  try {
    check();
    return "";
  } catch (const Error& e) {
    // The refusals tested here share one code and carry the procedure name passed in. An exception
    // of another type is not caught and fails the test.
    EXPECT_EQ(e.code, InvalidNumericFormat);
    EXPECT_EQ(e.procedure, "Here");
    return e.message;
  }
}

TEST(CheckFinite, NamesTheFirstValueThatIsNotFiniteRowByRow) {
  const Extended inf = __builtin_infl(), nan = __builtin_nanl("");
  struct Case {
    const char* name;
    std::vector<Extended> values;
    std::vector<std::string> rowNames;
    std::string words;
  };
  // The product 1e600 is finite in Extended but beyond a double, so the check may not narrow the
  // values. Positions count from 1, row by row: index 3 of a 2 x 2 is row 2, column 2.
  const Case cases[] = {
      {"finite", {1, -2, 0, 1e300L * 1e300L}, {}, ""},
      {"nan", {1, 2, 3, nan}, {}, "X holds nan in row 2, column 2: not a finite number"},
      {"row by row", {1, -inf, nan, 4}, {"a", "b"}, "X holds -inf in row 1 (\"a\"), column 2: not a finite number"},
      {"inf", {1, 2, inf, 4}, {}, "X holds inf in row 2, column 1: not a finite number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Configuration x;
    x.rows = 2;
    x.columns = 2;
    x.values = c.values;
    x.rowNames = c.rowNames;
    EXPECT_EQ(Refusal([&] { CheckFinite(x, "X", "Here"); }), c.words);
  }
  Configuration x;
  x.rows = x.columns = 1;
  x.values = {nan};
  // The last argument supplies the text for the offending value, here "NA" in place of "nan".
  EXPECT_EQ(Refusal([&] { CheckFinite(x, "X", "Here", [](Extended) { return std::string("NA"); }); }),
            "X holds NA in row 1, column 1: not a finite number");
}

TEST(CheckStrata, WantsOneLabelARowAndNoneMissing) {
  struct Case {
    const char* name;
    std::vector<std::string> labels;
    std::vector<std::string> rowNames;
    std::string words;
  };
  // A label of nothing but spaces counts as missing, while "0" and "-" are ordinary labels. The
  // row's name is added to the message only where row names are given.
  const Case cases[] = {
      {"good", {"a", "b", "a"}, {}, ""},
      {"any text but a mark", {"0", "x y", "-"}, {}, ""},
      {"too few", {"a", "b"}, {}, "there are 2 stratum labels for 3 observations: one label per row is needed"},
      {"none", {}, {}, "there are 0 stratum labels for 3 observations: one label per row is needed"},
      {"NA", {"a", "NA", "b"}, {"r1", "r2", "r3"},
       "the stratum of row 2 (\"r2\") is \"NA\", a missing value: every observation needs its stratum"},
      {"blank", {"a", "b", "  "}, {}, "the stratum of row 3 is \"  \", a missing value: every observation needs its stratum"},
      {"None", {"None", "b", "c"}, {}, "the stratum of row 1 is \"None\", a missing value: every observation needs its stratum"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Refusal([&] { CheckStrata(c.labels, 3, c.rowNames, "Here"); }), c.words);
  }
}

}  // namespace
}  // namespace procrustes
