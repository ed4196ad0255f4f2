// Texts formed in pieces by helpers, taken in order, against one conversion at a time.
#include "threads/parallel_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>

#include "system/heap.h"
#include "arithmetic/number_text.h"

namespace procrustes {
namespace {

TEST(NumberTexts, GiveRealToTextOfEveryValueInOrder) {
  std::mt19937_64 random(5);
  std::normal_distribution<double> normal;
  const Extended specials[] = {0.0L,
                               -0.0L,
                               1e36L,
                               -1e35L,
                               0.00005L,
                               9.99996L,
                               __builtin_infl(),
                               -__builtin_infl(),
                               __builtin_nanl("")};
  // Pieces hold 256 values, so size 0 makes no piece, 7 makes one short piece, and 5000 makes 20,
  // the last with 136 values.
  struct Case {
    std::size_t size;
    int helpers;
  } cases[] = {{0, 0}, {7, 0}, {7, 3}, {5000, 0}, {5000, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " values, " + std::to_string(c.helpers) + " helpers");
    std::vector<Extended> values;
    // The nine specials come back every 97 values, so each full piece holds every one of them at
    // least twice.
    for (std::size_t i = 0; i < c.size; ++i)
      values.push_back(i % 97 < 9 ? specials[i % 97]
                                  : static_cast<Extended>(normal(random)) / 3.0L);
    NumberTexts texts;
    StartNumberTexts(texts, values, 4);
    std::vector<std::thread> helpers;
    for (int h = 0; h < c.helpers; ++h)
      helpers.emplace_back([&texts] { HelpWithNumberTexts(texts); });
    // Reading starts while helpers may still be converting; with no helpers, NumberText claims and
    // forms the pieces itself.
    for (std::size_t i = 0; i < c.size; ++i)
      ASSERT_EQ(NumberText(texts, i), RealToText(values[i], 4)) << i;
    for (std::thread& helper : helpers) helper.join();
  }
}

// A text longer than a string keeps in place needs storage: a helper that
// cannot have it leaves the piece, and the writer forms it at its turn.
TEST(NumberTexts, APieceAHelperCannotStoreIsFormedByTheWriter) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "operator new is AddressSanitizer's, and the heap's limit does not count it";
#endif
  std::vector<Extended> values;
  // Three pieces, starting at 0, 256 and 512; each has long texts, first at 0, 258 and 513.
  for (int i = 0; i < 700; ++i) values.push_back(i % 3 == 0 ? 1e30L * (i + 1) : 0.25L * i);
  ASSERT_GT(RealToText(values[0], 4).size(), std::string().capacity());
  NumberTexts texts;
  StartNumberTexts(texts, values, 4);
  // The helper is held back until the limit is set, because starting a thread under that limit
  // would itself need memory.
  std::atomic<bool> go{false};
  std::thread helper([&] {
    while (!go) std::this_thread::yield();
    HelpWithNumberTexts(texts);
  });
  SetHeapLimit(HeapBytesInUse());
  go = true;
  helper.join();
  // Lifted before the writer's turn, since it forms a piece marked Left without TryToAllocate.
  SetHeapLimit(UINT64_MAX);
  // Read directly, as NumberText would form the piece first; the join makes this safe.
  EXPECT_TRUE(texts.texts[0].empty()) << "the helper formed a text it had no storage for";
  for (std::size_t i = 0; i < values.size(); ++i)
    ASSERT_EQ(NumberText(texts, i), RealToText(values[i], 4)) << i;
}

}  // namespace
}  // namespace procrustes
