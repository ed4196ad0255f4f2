// Tests of what marks an observation in labels and tooltips: numbers, row names, and names too
// long or too strange to print as they are.
#include "plot/labels.h"

#include <gtest/gtest.h>

namespace procrustes::plot {
namespace {

const std::string Ellipsis = "\xe2\x80\xa6";  // U+2026
const std::string Replacement = "\xef\xbf\xbd";  // U+FFFD

TEST(ObservationLabel, IsTheNameShortenedInTheMiddleOrElseTheNumber) {
  const std::string a300 = std::string(300, 'a') + "end";
  struct Case {
    const char* name;
    std::vector<std::string> names;  // the rows' names, or none
    std::string label, title;        // of the second observation
  } cases[] = {
      {"no names: the number", {}, "2", "2"},
      {"a short name", {"site1", "site2"}, "site2", "site2 (observation 2)"},
      {"twelve characters fit", {"", "abcdefghijkl"}, "abcdefghijkl", "abcdefghijkl (observation 2)"},
      {"thirteen do not: six, the ellipsis, the last five",
       {"", "sample_2019_B"},
       "sample" + Ellipsis + "019_B",
       "sample_2019_B (observation 2)"},
      {"counted in characters, not bytes",
       {"", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3"
            "\xa9\xc3\xa9\xc3\xa9"},
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9" + Ellipsis +
           "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3"
       "\xa9\xc3\xa9 (observation 2)"},
      {"a tooltip shortens past 120",
       {"", a300},
       "aaaaaa" + Ellipsis + "aaend",
       std::string(60, 'a') + Ellipsis + std::string(56, 'a') + "end (observation 2)"},
      {"an empty name: the number", {"x", ""}, "2", "2"},
      {"blanks show nothing: the number", {"x", " \t "}, "2", "2"},
      // Replaced before counting, so that a cut never splits a sequence and a run of stray bytes
      // counts as the characters it will show.
      {"bytes that are not UTF-8 and a control byte",
       {"", "a\xff\xc0\xaf\x01z"},
       "a" + Replacement + Replacement + Replacement + "?z",
       "a" + Replacement + Replacement + Replacement + "?z (observation 2)"},
      {"markup stays text until it is escaped", {"", "<b>&"}, "<b>&", "<b>& (observation 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Results r;
    r.n = 2;
    r.names = c.names;
    EXPECT_EQ(ObservationLabel(r, 1), c.label);
    EXPECT_EQ(ObservationTitle(r, 1), c.title);
  }
}

TEST(TextWidth, CountsCharactersAndWidensCjk) {
  struct Case {
    const char* name;
    std::string text;
    double width;  // at 10 px: 6 a narrow character, 10 a wide one
  } cases[] = {
      {"digits", "123", 18},
      {"two-byte letters are narrow", "\xc3\xa9t\xc3\xa9", 18},
      {"CJK is wide", "\xe6\x97\xa5\xe6\x9c\xac", 20},
      {"so is a four-byte emoji", "\xf0\x9f\xa6\x86", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(TextWidth(c.text, 10), c.width);
  }
}

}  // namespace
}  // namespace procrustes::plot
