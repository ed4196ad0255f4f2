// Tests of the random source: states and fractions from the start, range, jump-ahead.
#include "protest/random_source.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "test_support.h"

namespace procrustes {
namespace {

using test::ExtendedOf;
using test::HexOf;

// u / 2^32 assembled from its bits, without any arithmetic of the x87.
Extended ExactFraction(std::uint32_t u) {
  if (u == 0) return ExtendedOf(0, 0);
  const int top = 31 - std::countl_zero(u);
  return ExtendedOf(static_cast<unsigned>(0x3FFF + top - 32), static_cast<unsigned long long>(u)
                                                                  << (63 - top));
}

// The generator by its definition, one step at a time.
std::uint32_t PlainStep(std::uint32_t s) { return s * 134775813u + 1u; }

TEST(NextRandomFraction, FirstDrawsFromStart) {
  // The states worked out from 0 in exact integer arithmetic, the digits the
  // leading ones of the exact quotients.
  struct Case {
    std::uint32_t state;
    const char* digits;
  };
  const Case cases[] = {
      {1u, "0.5000000002328306"},
      {134775814u, "0.5313799395225942"},
      {3698175007u, "0.3610484672244638"},
      {870078620u, "0.7025809651240706"},
  };
  RandomState = 0;
  int draw = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("draw " + std::to_string(++draw));
    const Extended r = NextRandomFraction();
    EXPECT_EQ(RandomState, c.state);
    EXPECT_EQ(HexOf(r), HexOf(ExactFraction(c.state ^ 0x80000000u)));
    char text[40];
    std::snprintf(text, sizeof text, "%.20Lf", r);
    EXPECT_EQ(std::string(text).substr(0, 18), c.digits);
  }
}

TEST(RandomFractionOf, ExactOverTheWholeRange) {
  struct Case {
    const char* name;
    std::uint32_t state;
    Extended expected;
  };
  const Case cases[] = {
      {"top state 2^31 gives 0", 0x80000000u, 0.0L},
      {"2^31 - 1 gives the largest, 1 - 2^-32", 0x7FFFFFFFu, 1.0L - 0x1p-32L},
      {"0 reads as 0, so one half", 0u, 0.5L},
      {"-1 gives one half less 2^-32", 0xFFFFFFFFu, 0.5L - 0x1p-32L},
      {"2^31 + 1 gives 2^-32", 0x80000001u, 0x1p-32L},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HexOf(RandomFractionOf(c.state)), HexOf(c.expected));
    EXPECT_EQ(HexOf(RandomFractionOf(c.state)), HexOf(ExactFraction(c.state ^ 0x80000000u)));
  }
  // Every bit of the state reaches the fraction exactly.
  std::uint32_t s = 0x2545F491u;
  for (int i = 0; i < 100000; ++i, s = PlainStep(s)) {
    ASSERT_EQ(HexOf(RandomFractionOf(s)), HexOf(ExactFraction(s ^ 0x80000000u))) << "state " << s;
  }
}

TEST(RandomStateAfter, FirstStatesFromStart) {
  const std::uint32_t states[] = {0u, 1u, 134775814u, 3698175007u, 870078620u};
  for (std::uint64_t k = 0; k < 5; ++k) {
    SCOPED_TRACE("steps " + std::to_string(k));
    EXPECT_EQ(RandomStateAfter(0, k), states[k]);
  }
}

// One plain walk of 2^32 + 5 steps, compared with the jump at every checkpoint
// on the way; the walk also shows the full period 2^32 that the last test uses.
TEST(RandomStateAfter, EqualsRepeatedStepping) {
  const std::uint32_t start = 0xDEADBEEFu;
  const std::vector<std::uint64_t> checkpoints = {0,
                                                  1,
                                                  2,
                                                  3,
                                                  7,
                                                  64,
                                                  1000,
                                                  65535,
                                                  65536,
                                                  123457,
                                                  1u << 24,
                                                  987654321,
                                                  (1ull << 31) + 1,
                                                  (1ull << 32) - 1,
                                                  1ull << 32,
                                                  (1ull << 32) + 5};
  std::uint32_t s = start;
  std::uint64_t walked = 0;
  for (std::uint64_t target : checkpoints) {
    for (; walked < target; ++walked) s = PlainStep(s);
    SCOPED_TRACE("steps " + std::to_string(target));
    EXPECT_EQ(RandomStateAfter(start, target), s);
  }
  EXPECT_EQ(RandomStateAfter(start, 1ull << 32), start);
}

TEST(RandomStateAfter, LargeCountsFollowThePeriod) {
  // Period 2^32 (increment odd, multiplier one more than a multiple of 4), so
  // only the low 32 bits of the count matter; 2^32 - 1 steps lead to the predecessor.
  struct Case {
    const char* name;
    std::uint64_t steps;
    std::uint64_t plainSteps;
  };
  const Case cases[] = {
      {"2^40 + 7", (1ull << 40) + 7, 7},
      {"2^63 + 12345", (1ull << 63) + 12345, 12345},
      {"2^64 - 2^32 + 1000", 0xFFFFFFFF00000000ull + 1000, 1000},
      {"3 * 2^32", 3ull << 32, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint32_t s = 0x13579BDFu;
    const std::uint32_t start = s;
    for (std::uint64_t i = 0; i < c.plainSteps; ++i) s = PlainStep(s);
    EXPECT_EQ(RandomStateAfter(start, c.steps), s);
  }
  const std::uint32_t start = 42u;
  EXPECT_EQ(PlainStep(RandomStateAfter(start, ~0ull)), start);
}

}  // namespace
}  // namespace procrustes
