// The quantiles of the fit's summary, by hand.
#include "procrustes/target_fit.h"

#include <gtest/gtest.h>

#include <vector>

namespace procrustes {
namespace {

TEST(ResidualQuantiles, AreRsDefaultQuantiles) {
  // By hand: type 7 at h = (n - 1) q between the sorted values.
  struct Case {
    const char* name;
    std::vector<Extended> values;
    Extended expected[5];
  } cases[] = {
      {"one value", {2.5L}, {2.5L, 2.5L, 2.5L, 2.5L, 2.5L}},
      {"four, unsorted", {4, 1, 3, 2}, {1, 1.75L, 2.5L, 3.25L, 4}},
      {"five: the quartiles on values", {9, 7, 5, 3, 1}, {1, 3, 5, 7, 9}},
      {"ties", {1, 1, 1, 2, 2, 2}, {1, 1, 1.5L, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Extended quantiles[5];
    ResidualQuantiles(c.values.data(), static_cast<int>(c.values.size()), quantiles);
    for (int q = 0; q < 5; ++q) EXPECT_EQ(quantiles[q], c.expected[q]) << q;
  }
}

}  // namespace
}  // namespace procrustes
