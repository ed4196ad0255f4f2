// Quoted: control bytes and stray bytes made visible, long texts cut in the middle.
#include "system/shown_text.h"

#include <gtest/gtest.h>

namespace procrustes {
namespace {

// n copies of `unit`, for the expected texts of the long cases.
std::string Times(std::size_t n, const std::string& unit) {
  // The repeat constructor of std::string takes a single char, and the units here are several
  // bytes long.
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += unit;
  return text;
}

// The long cases follow from the cut: 160 / 2 = 80 characters of the start, the ellipsis, then 160
// - 80 - 1 = 79 of the end. An escape such as \x1B counts as one character though it fills four
// bytes, so none is split.
TEST(Quoted, EscapesWhatWouldActOnATerminalAndCutsLongTexts) {
  // U+2026 in UTF-8: three bytes, yet one of the 160 characters shown.
  const std::string ellipsis = "\xE2\x80\xA6";
  struct Case {
    const char* name;
    // std::string rather than const char*, so a text can hold a NUL; that case passes its length,
    // 5, since the literal alone would stop there.
    std::string text, shown;
  } cases[] = {
      {"plain", "site 7.csv", "\"site 7.csv\""},
      {"an ESC sequence", "\x1B[2J\x1B[31mred", "\"\\x1B[2J\\x1B[31mred\""},
      {"line ends and a tab", "a\nb\r\nc\td", "\"a\\nb\\r\\nc\\td\""},
      {"NUL, BEL and DEL", std::string("a\0b\a\x7F", 5), "\"a\\x00b\\x07\\x7F\""},
      {"UTF-8 kept", "\xC3\x85lesund \xE7\xAB\x99 \xF0\x9F\x8C\xB2",
       "\"\xC3\x85lesund \xE7\xAB\x99 \xF0\x9F\x8C\xB2\""},
      {"a C1 control (CSI)",
       "\xC2\x9B"
       "31m",
       "\"\\xC2\\x9B31m\""},
      {"bytes that are not UTF-8", "\xFF\x80 \xC0\xAF \xED\xA0\x80 \xE2\x82",
       "\"\\xFF\\x80 \\xC0\\xAF \\xED\\xA0\\x80 \\xE2\\x82\""},
      {"exactly the length shown whole", std::string(ShownTextLength, 'a'),
       "\"" + std::string(ShownTextLength, 'a') + "\""},
      {"10 kB: its start and end", std::string(5000, 'a') + std::string(5000, 'b'),
       "\"" + std::string(80, 'a') + ellipsis + std::string(79, 'b') + "\""},
      {"10 kB of ESC: whole escapes", std::string(10000, '\x1B'),
       "\"" + Times(80, "\\x1B") + ellipsis + Times(79, "\\x1B") + "\""},
      {"10 kB of two-byte characters: whole characters", Times(5000, "\xC3\xA9"),
       "\"" + Times(80, "\xC3\xA9") + ellipsis + Times(79, "\xC3\xA9") + "\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Quoted(c.text), c.shown);
  }
}

}  // namespace
}  // namespace procrustes
