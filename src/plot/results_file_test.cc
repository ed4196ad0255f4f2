// Tests of reading results files: the numbers come back, and any damaged line is refused at its
// place.
#include "plot/results_file.h"

#include <gtest/gtest.h>

#include <sstream>

#include "plot_fixtures.h"

namespace procrustes::plot {
namespace {

using test::Joined;
using test::Lines;

// Wraps a string in a stream so that each test can hand the reader a text built in memory. Without
// `limits` the defaults of FitLimits apply. The result and the located failure go into the
// caller's objects, so a test can check either after the call.
bool ReadText(const std::string& text, Results& results, ReadFailure& failure,
              const FitLimits& limits = {}) {
  std::istringstream in(text);
  return ReadResults(in, results, failure, limits);
}

// Doubles are compared without a tolerance: the reader must turn "0.1118" into the same double as
// the compiler makes of the literal 0.1118. The vectors are flat and row-major, so with p = 2 the
// second reference row (-0.25, 0.5) is elements 2 and 3.
TEST(ReadResults, ReadsEveryBlockOfTheHandWrittenFit) {
  Results r;
  ReadFailure failure;
  ASSERT_TRUE(ReadText(test::SmallFit(), r, failure)) << failure.line << ": " << failure.reason;
  EXPECT_EQ(r.n, 3);
  EXPECT_EQ(r.p, 2);
  EXPECT_EQ(r.rotation, (std::vector<double>{0.8, -0.6, 0.6, 0.8}));
  EXPECT_EQ(r.reference, (std::vector<double>{0.5, 0.25, -0.25, 0.5, -0.25, -0.75}));
  EXPECT_EQ(r.rotated, (std::vector<double>{0.4, 0.3, -0.3, 0.4, -0.1, -0.7}));
  EXPECT_EQ(r.residualsPerDimension, (std::vector<double>{0.1, 0.05, 0.05, 0.1, 0.15, 0.05}));
  EXPECT_EQ(r.residuals, (std::vector<double>{0.1118, 0.1118, 0.1581}));
  EXPECT_EQ(r.residualSumOfSquares, 0.05);
  EXPECT_EQ(r.m12, 0.2236);
  // An ASSERT, since it must end the test before the next line dereferences an optional that may
  // be empty.
  ASSERT_TRUE(r.probability.has_value());
  EXPECT_EQ(*r.probability, 0.01);
}

TEST(ReadResults, ReadsOneDimensionWithoutATest) {
  Results r;
  ReadFailure failure;
  ASSERT_TRUE(ReadText(test::OneDimensionFit(), r, failure))
      << failure.line << ": " << failure.reason;
  EXPECT_EQ(r.n, 4);
  EXPECT_EQ(r.p, 1);
  EXPECT_EQ(r.rotated, (std::vector<double>{-0.5, -0.2, 0.1, 0.6}));
  // -0.0 compares equal to 0.0, so this line alone would pass for either sign; the signbit check
  // below tells them apart.
  EXPECT_EQ(r.residualsPerDimension[1], 0.0);
  EXPECT_TRUE(std::signbit(r.residualsPerDimension[1]));  // "-0.0000" read, not refused
  EXPECT_FALSE(r.probability.has_value());
}

// Runs one generated fit through both line ends and expects the same numbers, with n and p found
// from the text alone.
TEST(ReadResults, ReadsLargeFilesAndBareLineFeeds) {
  const test::GeneratedFit fit = test::Generated(2000, 3);
  std::string bare = fit.text;
  // Each pass finds the first CR left and erases it, until none is; `at` gets its value in the
  // condition, before the body uses it.
  for (std::size_t at; (at = bare.find('\r')) != std::string::npos;) bare.erase(at, 1);
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {{"CR LF", fit.text}, {"LF", bare}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Results r;
    ReadFailure failure;
    ASSERT_TRUE(ReadText(c.text, r, failure)) << failure.line << ": " << failure.reason;
    EXPECT_EQ(r.n, 2000);
    EXPECT_EQ(r.p, 3);
    // H takes p lines and the four other blocks n lines each; the 20 others are 6 headings, 11
    // empty lines and 3 summary lines. Here that is 3 + 8000 + 20 = 8023, and for SmallFit (n = 3,
    // p = 2) it is 34.
    EXPECT_EQ(Lines(fit.text).size(), static_cast<std::size_t>(r.p + 4 * r.n + 20));
    EXPECT_EQ(r.reference, fit.reference);
    EXPECT_EQ(r.rotated, fit.rotated);
    EXPECT_EQ(r.residuals, fit.residuals);
  }
}

// Each kind of damage, with the line a reader must be sent to (lines of SmallFit: H rows 3-4,
// reference 8-10, rotated 14-16, per dimension 20-22, all dimensions 26-28, summary 32-34).
TEST(ReadResults, NamesTheLineOfEachKindOfDamage) {
  struct Case {
    const char* name;
    int index;            // 0-based line to change; -1 for none
    const char* replace;  // nullptr deletes the line
    const char* insert;   // inserted before line `index`, or appended when index = -1
    int line;
    // A part of the expected reason, not the whole of it, so the wording around it may change.
    const char* reason;
  } cases[] = {
      {"heading without its leading blank", 0, "rotational matrix H: ", nullptr, 1,
       "expected the line"},
      {"heading without its trailing blank", 11, " coordinates for the rotated matrix:", nullptr,
       12, "coordinates for the rotated matrix"},
      {"summary heading misspelt", 29, " Summery: ", nullptr, 30, "Summary"},
      {"missing empty line after a heading", 6, nullptr, nullptr, 7, "expected an empty line"},
      {"a row of the rotated target missing", 14, nullptr, nullptr, 16,
       "row 3 of 3 of the rotated target"},
      {"a residual too many", 27, nullptr, "  0.1000", 29,
       "after the 3 rows of the residuals for all"},
      {"file cut before the probability", 33, nullptr, nullptr, 34, "the file ends after line 33"},
      {"a line after the probability", -1, nullptr, "", 35, "has 34 lines"},
      {"H row one character short", 3, "  0.6000 0.8000", nullptr, 4,
       "has 15 characters, expected 16"},
      {"rows wider than H says", 8, " -0.2500  0.5000  0.0000", nullptr, 9, "expected 16"},
      {"a letter in a number", 7, "  0.5x00  0.2500", nullptr, 8, "characters 1-8"},
      {"a blank field", 20, "  0.0500        ", nullptr, 21, "characters 9-16"},
      {"a number without its point", 25, "  1118  ", nullptr, 26, "characters 1-8"},
      {"NAN where a number must be", 31, " residual sum of squares :      NAN", nullptr, 32,
       "cannot read"},
      {"summary number unreadable", 32, " m12                     :      abc", nullptr, 33,
       "cannot read"},
      {"summary number too wide", 32, " m12                     :   0.22361", nullptr, 33,
       "expected 8"},
      {"summary label changed", 31, " residual sum of square  :   0.0500", nullptr, 32, "starting"},
      {"H with no rows", 2, nullptr, "", 3, "no rows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = Lines(test::SmallFit());
    // An index of -1 must come with an `insert`, as the string is built from that pointer. For the
    // other cases `insert` is looked at before `replace`, and a case with neither deletes its
    // line.
    if (c.index < 0) {
      lines.push_back(c.insert);
    } else if (c.insert != nullptr) {
      lines.insert(lines.begin() + c.index, c.insert);
    } else if (c.replace != nullptr) {
      lines[static_cast<std::size_t>(c.index)] = c.replace;
    } else {
      lines.erase(lines.begin() + c.index);
    }
    Results r;
    ReadFailure failure;
    ASSERT_FALSE(ReadText(Joined(lines), r, failure));
    EXPECT_EQ(failure.line, c.line) << failure.reason;
    EXPECT_NE(failure.reason.find(c.reason), std::string::npos) << failure.reason;
    // Comparing the position with 0 requires the message to begin with the quoted name and the
    // line, not merely to contain them.
    EXPECT_EQ(FailureMessage("fit.txt", failure)
                  .find("\"fit.txt\", line " + std::to_string(c.line) + ": "),
              0u);
  }
}

// What no results file drawn has ends the reading at its line: a line wider than a row of 8192
// numbers (so that /dev/zero or a binary file costs no more than a line), or a block of more rows
// than the limit of values allows in p dimensions (small limits stand for the real one here).
TEST(ReadResults, StopsAtTheFirstLineNoResultsFileHas) {
  // 8192 fields of 8 characters make 65536, the widest line still read as a line. It is then
  // refused for what it says, while one character more is refused for its length.
  const std::string widest(8192 * 8, 'x');
  std::vector<std::string> wideAmongGood = Lines(test::SmallFit());
  wideAmongGood[7] = std::string(70000, '1');
  // Rows of p = 1, or with `wide` of p = 2.
  auto withReferenceRows = [](int rows, bool wide = false) {
    std::string text =
        wide ? " rotational matrix H: \r\n\r\n  1.0000  0.0000\r\n  0.0000  1.0000\r\n\r\n"
             : " rotational matrix H: \r\n\r\n  1.0000\r\n\r\n";
    text += " coordinates for the reference matrix: \r\n\r\n";
    for (int i = 0; i < rows; ++i) text += wide ? "  0.0000  0.0000\r\n" : "  0.0000\r\n";
    return text;
  };
  // Six values allow 6 / 1 = 6 rows in one dimension and 6 / 2 = 3 rows in two.
  FitLimits six;
  six.values = 6;
  struct Case {
    const char* name;
    // A std::string and not a character pointer, because one case holds 200000 NUL characters, the
    // first of which would end a C string.
    std::string text;
    int line;
    const char* reason;
    // Cases that give no limits get the defaults. The last case fills its limits by position, so
    // it depends on the order of the members of FitLimits.
    FitLimits limits = {};
  } cases[] = {
      {"as wide as a row can be, CR LF", widest + "\r\n", 1, "expected the line"},
      {"as wide as a row can be, LF", widest + "\n", 1, "expected the line"},
      {"as wide with its CR, at the end", widest + "\r", 1, "expected the line"},
      {"a character wider", widest + "x\r\n", 1, "longer than 65536 characters"},
      {"a character wider, at the end", widest + "x", 1, "longer than 65536 characters"},
      {"NUL bytes and no line end", std::string(200000, '\0'), 1, "longer than 65536"},
      {"a wide line among good ones", Joined(wideAmongGood), 8, "longer than 65536"},
      // Lines 1-6 come before the rows, so row k is line k + 6 (k + 7 for p = 2).
      {"6 reference rows of 1", withReferenceRows(6), 13, "the file ends after line 12", six},
      {"7 reference rows of 1", withReferenceRows(7), 13,
       "the reference goes on past 6 rows, the most drawn in 1 dimension", six},
      {"3 reference rows of 2", withReferenceRows(3, true), 11, "the file ends after line 10", six},
      {"4 reference rows of 2", withReferenceRows(4, true), 11,
       "goes on past 3 rows, the most drawn in 2 dimensions", six},
      {"3 reference rows, 2 observations at most", withReferenceRows(3), 9, "goes on past 2 rows",
       FitLimits{100, 100, 100, 100, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Results r;
    ReadFailure failure;
    ASSERT_FALSE(ReadText(c.text, r, failure, c.limits));
    EXPECT_EQ(failure.line, c.line) << failure.reason;
    EXPECT_NE(failure.reason.find(c.reason), std::string::npos) << failure.reason;
    // Refused content must not be reported as a failure of reading itself.
    EXPECT_FALSE(failure.systemError);
  }
}

// Sweeps every line: whatever the line, losing it or a character more on it leaves no results file.
TEST(ReadResults, RefusesEveryOneLineDamage) {
  const std::vector<std::string> original = Lines(test::SmallFit());
  for (std::size_t i = 0; i < original.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1));
    for (bool remove : {true, false}) {
      std::vector<std::string> lines = original;
      if (remove) {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        // One blank is enough even on an empty line, or on a heading that already ends in a blank.
        lines[i] += ' ';
      }
      Results r;
      ReadFailure failure;
      EXPECT_FALSE(ReadText(Joined(lines), r, failure)) << (remove ? "removed" : "widened");
      EXPECT_GE(failure.line, 1);
      EXPECT_LE(failure.line, static_cast<int>(lines.size()) + 1);
      // The reason becomes part of a one-line message, so it may not hold a line break.
      EXPECT_EQ(failure.reason.find('\n'), std::string::npos);
    }
  }
  Results r;
  ReadFailure failure;
  EXPECT_FALSE(ReadText("", r, failure));
  EXPECT_EQ(failure.line, 1);
}

}  // namespace
}  // namespace procrustes::plot
