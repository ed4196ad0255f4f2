// The worker layer: caps on the cores, callers side by side, and the pool's stacks given back.
#include "threads/parallel.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "system/heap.h"
#include "system/startup.h"

namespace procrustes {
namespace {

TEST(ThreadCapScope, CapsTheCoresOfItsThreadWhileInScope) {
  const int cores = UsableCores();
  auto atMost = [&](int cap) { return cap < cores ? cap : cores; };
  struct Case {
    const char* name;
    int outer, inner;
    int expected;
  } cases[] = {
      {"a cap of one", 1, 0, 1},
      {"no cap", 0, 0, cores},
      {"a negative cap is none", -3, 0, cores},
      {"a cap above the cores", cores + 5, 0, cores},
      {"an inner scope without a cap keeps the outer's", 2, 0, atMost(2)},
      {"an inner scope cannot raise the outer's", 2, 5, atMost(2)},
      {"an inner scope lowers it", 5, 2, atMost(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ThreadCapScope outer(c.outer);
    ThreadCapScope inner(c.inner);
    EXPECT_EQ(UsableCores(), c.expected);
    int elsewhere = 0;
    std::thread other([&] { elsewhere = UsableCores(); });
    other.join();
    EXPECT_EQ(elsewhere, cores);
  }
  EXPECT_EQ(UsableCores(), cores);
}

// Pieces claimed by whichever worker is free, each value a function of its
// place and the caller's salt; and which workers took part.
struct Job {
  static constexpr int Pieces = 400, PieceSize = 256;
  std::uint64_t salt;
  std::vector<std::uint64_t> values = std::vector<std::uint64_t>(Pieces * PieceSize);
  std::atomic<int> next{0};
  std::vector<std::atomic<bool>> ran = std::vector<std::atomic<bool>>(256);
  explicit Job(std::uint64_t s) : salt(s) {}
  static std::uint64_t Value(std::uint64_t salt, std::size_t i) {
    std::uint64_t x = salt * 0x9E3779B97F4A7C15ULL + i;
    for (int k = 0; k < 20; ++k) x ^= (x << 13) ^ (x >> 7) ^ (x << 17);
    return x;
  }
  void Work(int worker) {
    ran[static_cast<std::size_t>(worker) % ran.size()] = true;
    for (int piece = next++; piece < Pieces; piece = next++)
      for (int i = piece * PieceSize; i < (piece + 1) * PieceSize; ++i)
        values[static_cast<std::size_t>(i)] = Value(salt, static_cast<std::size_t>(i));
  }
  bool Right() const {
    for (std::size_t i = 0; i < values.size(); ++i)
      if (values[i] != Value(salt, i)) return false;
    return true;
  }
  bool HelpersRan() const {
    for (std::size_t w = 1; w < ran.size(); ++w)
      if (ran[w]) return true;
    return false;
  }
};

// The first caller's job holds the pool, all its workers waiting, until the
// second caller's job is done: the second must neither replace the first's
// job nor wait for the pool, and starts threads of its own.
TEST(RunOnWorkers, ASecondCallerWhileThePoolIsBusyRunsOnThreadsOfItsOwn) {
  const int cores = UsableCores();
  if (cores < 2) GTEST_SKIP() << "one core: nothing runs beside the caller";
  Job first(1), second(2);
  std::atomic<bool> firstStarted{false}, secondDone{false}, timedOut{false};
  std::thread a([&] {
    StartWorkerPool();
    RunOnWorkers(cores, [&](int worker) {
      firstStarted = true;
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!secondDone && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      if (!secondDone) timedOut = true;
      first.Work(worker);
    });
  });
  std::thread b([&] {
    StartWorkerPool();
    while (!firstStarted) std::this_thread::yield();
    RunOnWorkers(cores, [&](int worker) { second.Work(worker); });
    secondDone = true;
  });
  a.join();
  b.join();
  EXPECT_FALSE(timedOut) << "the second caller waited for the first's job";
  EXPECT_TRUE(first.Right());
  EXPECT_TRUE(second.Right());
  EXPECT_TRUE(second.HelpersRan());
}

// Callers at once, each on as many workers as it likes, again and again.
TEST(RunOnWorkers, CallersAtOnceEachGetTheirOwnValues) {
  StartWorkerPool();
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    std::vector<std::unique_ptr<Job>> jobs;
    std::vector<std::thread> callers;
    for (int j = 0; j < 4; ++j) {
      jobs.push_back(std::make_unique<Job>(static_cast<std::uint64_t>(round * 4 + j)));
      callers.emplace_back([job = jobs.back().get()] {
        RunOnWorkers(UsableCores(), [job](int worker) { job->Work(worker); });
      });
    }
    for (std::thread& caller : callers) caller.join();
    for (const auto& job : jobs) EXPECT_TRUE(job->Right());
  }
}

long MappedKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7));
  return -1;
}

int ThreadCount() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

// With the pool's threads started, an address space with room for a block
// only once their stacks are gone: the block is had, and later work goes on
// without the pool.
[[noreturn]] void AllocateWhereOnlyThePoolsStacksMakeRoom(int cores) {
  StartRuntime();
  StartWorkerPool();
  for (int wait = 0; wait < 2000 && ThreadCount() < cores; ++wait) usleep(1000);
  if (ThreadCount() < cores) _exit(2);
  // Room for half of the stacks, 68 KiB each, and a block of three quarters of them.
  const long stacks = 68L * (cores - 1), room = stacks / 2;
  const auto bytes = static_cast<std::size_t>(stacks * 3 / 4) << 10;
  rlimit limit{static_cast<rlim_t>(MappedKiB() + room) << 10,
               static_cast<rlim_t>(MappedKiB() + room) << 10};
  setrlimit(RLIMIT_AS, &limit);
  void* block = AllocateBlock(bytes);
  if (ThreadCount() != 1) _exit(3);
  ReleaseBlock(block, bytes);
  Job job(3);
  RunOnWorkers(cores, [&](int worker) { job.Work(worker); });
  _exit(job.Right() ? 0 : 4);
}

// In a process of its own, whose heap holds no free block of that size. Not
// under AddressSanitizer, whose shadow memory needs more address space.
TEST(StartWorkerPool, AnIdlePoolGivesItsStacksBackToAShortageInTheAddressSpace) {
  const int cores = UsableCores();
  if (cores < 3) GTEST_SKIP() << "too few pool threads to matter";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(AllocateWhereOnlyThePoolsStacksMakeRoom(cores), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace procrustes
