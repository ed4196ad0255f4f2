// Shuffles within strata: rows stay in their stratum, one stratum is the plain shuffle.
#include "protest/strata.h"

#include <gtest/gtest.h>

#include <vector>

#include "protest/permute_rows.h"
#include "protest/random_source.h"

namespace procrustes {
namespace {

TEST(StrataOfLabels, StrataInTheOrderOfTheirFirstRow) {
  Strata s = StrataOfLabels({"b", "a", "b", "c", "a", "b"});
  EXPECT_EQ(s.Count(), 3u);
  EXPECT_EQ(s.rows, (std::vector<std::int32_t>{1, 3, 6, 2, 5, 4}));
  EXPECT_EQ(s.starts, (std::vector<std::int32_t>{0, 3, 5, 6}));
  EXPECT_EQ(DrawsPerArrangement(6, s), 3u);
  EXPECT_EQ(DrawsPerArrangement(6, Strata{}), 5u);
  EXPECT_EQ(DrawsPerArrangement(1, Strata{}), 0u);
}

// One stratum of every row draws and exchanges exactly as the plain shuffle.
TEST(ShuffleWithinStrata, OneStratumIsThePlainShuffle) {
  for (int size : {1, 2, 3, 7, 64, 200}) {
    const auto n = static_cast<int>(size);
    SCOPED_TRACE(n);
    Strata all = StrataOfLabels(std::vector<std::string>(static_cast<std::size_t>(n), "one"));
    std::uint32_t plainState = 99, strataState = 99;
    for (int arrangement = 0; arrangement < 50; ++arrangement) {
      std::vector<int> idx(static_cast<std::size_t>(n) + 1);
      ShuffleIndices(plainState, n, idx.data());
      std::vector<RowOffset> offsets(static_cast<std::size_t>(n));
      ShuffleWithinStrata(strataState, all, n, 10, offsets.data());
      ASSERT_EQ(strataState, plainState);
      for (int k = 1; k <= n; ++k)
        ASSERT_EQ(offsets[static_cast<std::size_t>(k - 1)], (idx[static_cast<std::size_t>(k)] - 1) * 10);
    }
  }
}

// Every arrangement is a permutation that keeps each row in its stratum,
// takes its fixed number of draws, and leaves single rows where they are.
TEST(ShuffleWithinStrata, RowsStayInTheirStratum) {
  std::vector<std::string> labels;
  for (int i = 0; i < 40; ++i) labels.push_back(std::to_string((i * 7) % 5 == 0 ? 9 : i % 3));
  labels.push_back("alone");
  const auto n = static_cast<int>(labels.size());
  Strata strata = StrataOfLabels(labels);
  std::uint32_t state = 5;
  bool moved = false;
  for (int arrangement = 0; arrangement < 200; ++arrangement) {
    std::uint32_t before = state;
    std::vector<RowOffset> offsets(static_cast<std::size_t>(n));
    ShuffleWithinStrata(state, strata, n, 1, offsets.data());
    EXPECT_EQ(state, RandomStateAfter(before, DrawsPerArrangement(n, strata)));
    std::vector<bool> seen(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
      std::size_t row = static_cast<std::size_t>(offsets[static_cast<std::size_t>(k)]);
      ASSERT_LT(row, seen.size());
      EXPECT_FALSE(seen[row]) << "a row twice";
      seen[row] = true;
      EXPECT_EQ(labels[row], labels[static_cast<std::size_t>(k)]) << "position " << k;
      moved = moved || row != static_cast<std::size_t>(k);
    }
    EXPECT_EQ(offsets[static_cast<std::size_t>(n - 1)], n - 1) << "a stratum of one never moves";
  }
  EXPECT_TRUE(moved);
}

}  // namespace
}  // namespace procrustes
