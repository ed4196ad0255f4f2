// Tests of the SVG text pieces: character data stays well-formed XML whatever the bytes of a name.
#include "plot/svg_text.h"

#include <gtest/gtest.h>

#include "xml_text.h"

namespace procrustes::plot {
namespace {

const std::string R = "\xef\xbf\xbd";  // U+FFFD

TEST(EscapeXml, KeepsUtf8AndReplacesWhatXmlCannotHold) {
  struct Case {
    const char* name;
    std::string text, escaped;
  } cases[] = {
      {"plain", "fit.txt", "fit.txt"},
      {"markup", "a<b>&\"c\".txt", "a&lt;b&gt;&amp;&quot;c&quot;.txt"},
      {"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e",
       "\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e"},
      {"a stray byte", "bad\xff.txt", "bad" + R + ".txt"},
      // The example of Unicode's table 3-8: one U+FFFD per maximal subpart.
      {"Unicode's example", "\x61\xf1\x80\x80\xe1\x80\xc2\x62\x80\x63\x80\xbf\x64",
       "a" + R + R + R + "b" + R + "c" + R + R + "d"},
      {"overlong '/'", "\xc0\xaf", R + R},
      {"an encoded surrogate", "\xed\xa0\x80", R + R + R},
      {"above U+10FFFF", "\xf4\x90\x80\x80", R + R + R + R},
      {"a sequence cut by the end", "x\xe2\x82", "x" + R},
      {"U+FFFE and U+FFFF", "\xef\xbf\xbe\xef\xbf\xbf", R + R},
      {"control bytes", std::string("a\x01z\nc\td\0e", 9), "a?z?c\td?e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string escaped = EscapeXml(c.text);
    EXPECT_EQ(escaped, c.escaped);
    EXPECT_TRUE(test::IsXmlText(escaped));
  }
}

}  // namespace
}  // namespace procrustes::plot
