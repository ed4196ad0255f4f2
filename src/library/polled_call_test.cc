// The polled call: the work's outcome comes back, and the host's poll stops it.
#include "library/polled_call.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace procrustes {
namespace {

TEST(RunPolled, GivesBackTheWorksOutcome) {
  int value = 0;
  int polls = 0;
  EXPECT_FALSE(RunPolled([&](const std::atomic<bool>*) { value = 7; }, [&] { return ++polls, false; }));
  EXPECT_EQ(value, 7);
  EXPECT_THROW(RunPolled([](const std::atomic<bool>*) { throw std::runtime_error("bad"); },
                         [] { return false; }),
               std::runtime_error);
}

TEST(RunPolled, APollThatSaysStopSetsTheFlagOnceAndTheWorkEnds) {
  int polls = 0;
  bool sawFlag = false;
  const bool stopped = RunPolled(
      [&](const std::atomic<bool>* interrupt) {
        while (!interrupt->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sawFlag = true;
        // Long enough for more polls, which must not come.
        std::this_thread::sleep_for(3 * PollInterval);
      },
      [&] { return ++polls == 2; });
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(sawFlag);
  EXPECT_EQ(polls, 2);
}

}  // namespace
}  // namespace procrustes
