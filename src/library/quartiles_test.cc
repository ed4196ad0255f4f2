// The quartiles against hand derivations of R's default quantile().
#include "library/quartiles.h"

#include <gtest/gtest.h>

namespace procrustes {
namespace {

TEST(Quartiles, InterpolateBetweenOrderStatisticsAsRDoes) {
  struct Case {
    const char* name;
    std::vector<Extended> values, expected;
  } cases[] = {
      {"one value is every quartile", {2.5L}, {2.5L, 2.5L, 2.5L, 2.5L, 2.5L}},
      // n = 5: h = 0, 1, 2, 3, 4, each an order statistic, whatever the given order.
      {"five values, unsorted", {9, 1, 4, 16, 0}, {0, 1, 4, 9, 16}},
      // n = 4: h = 0, 0.75, 1.5, 2.25, 3 of 1, 2, 4, 8: 1 + 0.75, 2 + 0.5 * 2, 4 + 0.25 * 4.
      {"four values", {8, 4, 2, 1}, {1, 1.75L, 3, 5, 8}},
      // n = 2: h = 0, 0.25, 0.5, 0.75, 1; ties and negatives sort as numbers.
      {"two values", {3, -1}, {-1, 0, 1, 2, 3}},
      {"ties", {5, 5, 5, 1}, {1, 4, 5, 5, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Quartiles(c.values), c.expected);
  }
  EXPECT_TRUE(Quartiles({}).empty());
}

}  // namespace
}  // namespace procrustes
