// The pairs' table: the header, names quoted as CSV needs, the JSON's numbers, NA for none.
#include "cli/pairs_table.h"

#include <gtest/gtest.h>

namespace procrustes {
namespace {

TEST(CsvField, QuotesOnlyWhatCsvNeeds) {
  struct Case {
    const char* text;
    const char* field;
  };
  const Case cases[] = {
      {"ord.csv", "ord.csv"},           {"a b/ord 1.txt", "a b/ord 1.txt"},
      {"ord,1.csv", "\"ord,1.csv\""},   {"say \"x\".csv", "\"say \"\"x\"\".csv\""},
      {"two\nlines", "\"two\nlines\""}, {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CsvField(c.text), c.field);
  }
}

TEST(PairsCsv, OneRowAPairInTheLibrarysOrder) {
  const Extended nan = __builtin_nanl("");
  PairsResult result;
  result.count = 3;
  // Values exact in binary, so their shortest texts are known by hand.
  result.pairs = {{0, 1, 0.25L, 0.75L, 0.5L, 0.001953125L, 0, 0.005859375L, 0.005859375L, 0, 0, 0, {}},
                  {0, 2, 1.0L, 0.0L, 2.0L, nan, 0, nan, nan, 0, 0, 0, {}},
                  {1, 2, -0.0L, 1.0L, 0.0L, 1.0L, 999, 1.0L, 1.0L, 0, 0, 0, {}}};
  EXPECT_EQ(PairsCsv({"a.csv", "b,1.csv", "c.csv"}, result),
            "reference,target,m12,r,rss,probability,holm,bh\n"
            "a.csv,\"b,1.csv\",0.25,0.75,0.5,0.001953125,0.005859375,0.005859375\n"
            "a.csv,c.csv,1.0,0.0,2.0,NA,NA,NA\n"
            "\"b,1.csv\",c.csv,-0.0,1.0,0.0,1.0,1.0,1.0\n");
}

}  // namespace
}  // namespace procrustes
