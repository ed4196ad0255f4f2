// The messages of a call told once each, in order, counted.
#include "library/warnings.h"

#include <gtest/gtest.h>

namespace procrustes {
namespace {

TEST(DistinctWarnings, TellsEachMessageOnceInTheOrderFirstSaid) {
  struct Case {
    const char* name;
    std::vector<std::string> messages;
    std::vector<std::string> words;
    std::vector<int> counts;
  };
  // In the interleaved case b is said before a, so sorting by text would fail it. Its second b
  // must raise the first entry's count and not add an entry.
  const Case cases[] = {
      {"none", {}, {}, {}},
      {"once", {"a"}, {"a"}, {1}},
      {"one repeated", {"a", "a", "a"}, {"a (3 times)"}, {3}},
      {"interleaved", {"b", "a", "b"}, {"b (2 times)", "a"}, {2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SaidWarning> said = DistinctWarnings(c.messages);
    // An ASSERT, because the loop indexes the expected words and counts by the size of said.
    ASSERT_EQ(said.size(), c.words.size());
    for (std::size_t k = 0; k < said.size(); ++k) {
      EXPECT_EQ(said[k].words, c.words[k]);
      EXPECT_EQ(said[k].count, c.counts[k]);
    }
  }
}

}  // namespace
}  // namespace procrustes
