// The names of the data forms read back, and the limits against the request's own fields.
#include "library/request_options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace procrustes {
namespace {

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
    DataFormat format = DataFormat::Tsv;
    EXPECT_EQ(DataFormatNamed(c.name, &format), c.known);
    EXPECT_EQ(format, c.format);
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
    EXPECT_STREQ(LimitOf(c.count).name, c.name);
    EXPECT_EQ(WithinLimit(c.count, c.value), c.within);
  }
}

}  // namespace
}  // namespace procrustes
