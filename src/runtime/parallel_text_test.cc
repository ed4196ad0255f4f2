// Texts formed in pieces on the workers against one conversion at a time.
#include "runtime/parallel_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "runtime/number_text.h"

namespace procrustes {
namespace {

TEST(RealsToTexts, GivesRealToTextOfEveryValueInOrder) {
  std::mt19937_64 random(5);
  std::normal_distribution<double> normal;
  const Extended specials[] = {0.0L, -0.0L, 1e36L, -1e35L, 0.00005L, 9.99996L,
                               __builtin_infl(), -__builtin_infl(), __builtin_nanl("")};
  // Below and above the size that goes to the workers, with a last piece cut short.
  for (std::size_t size : {std::size_t{7}, std::size_t{5000}}) {
    SCOPED_TRACE(size);
    std::vector<Extended> values;
    for (std::size_t i = 0; i < size; ++i)
      values.push_back(i % 97 < 9 ? specials[i % 97]
                                  : static_cast<Extended>(normal(random)) / 3.0L);
    std::vector<std::string> texts = RealsToTexts(values, 4);
    ASSERT_EQ(texts.size(), values.size());
    for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(texts[i], RealToText(values[i], 4)) << i;
  }
}

}  // namespace
}  // namespace procrustes
