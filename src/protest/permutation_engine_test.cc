// The permutation loop on every core against the plain sequential loop: the same
// count, the same console bytes, the same end of the run, at any thread count.
#include "protest/permutation_engine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <string>
#include <thread>

#include "matrix/products.h"
#include "procrustes/standardize.h"
#include "protest/permute_rows.h"
#include "protest/protest.h"
#include "protest/random_source.h"
#include "protest/reference.h"
#include "system/heap.h"
#include "threads/parallel.h"
#include "system/startup.h"
#include "system/termination.h"
#include "system/text_file.h"
#include "svd/svdcmp.h"
#include "test_support.h"

namespace procrustes {
namespace {

// The loop as written without threads: shuffle a copy, refit, count.
std::int32_t SequentialCount(Matrix a, Matrix b, int n, int p, Real48 observed,
                             std::int32_t permutations) {
  std::int32_t count = 0;
  for (std::int32_t i = 1; i <= permutations - 1; ++i) {
    Matrix z;
    AllocMatrix(z, n, p);
    PermuteRows(b, p, n, z);
    Real48 permuted = FitStatistic(a, z, n, p);
    if (observed >= permuted) ++count;
    FreeMatrix(z, n, p);
  }
  return count;
}

std::int64_t EngineCount(Matrix a, Matrix b, int n, int p, Real48 observed,
                         std::int32_t permutations) {
  Matrix t;
  AllocMatrix(t, p, n);
  TransposeRect(a, t, n, p);
  ProtestData data = MakeProtestData(t, b, n, p);
  FreeMatrix(t, p, n);
  return CountAsGoodFits(data, observed, permutations);
}

struct Pair {
  int n, p;
  Matrix a = nullptr, b = nullptr;
  Pair(int rows, int cols, unsigned seed) : n(rows), p(cols) {
    Matrix x, y;
    AllocMatrix(x, n, p);
    AllocMatrix(y, n, p);
    std::mt19937 random(seed);
    std::normal_distribution<double> normal;
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= p; ++j) {
        x[i][j] = static_cast<Extended>(normal(random));
        // A target that follows the reference, so counts are neither 0 nor all.
        y[i][j] = x[i][j] * 0.3L + static_cast<Extended>(normal(random));
      }
    AllocMatrix(a, n, p);
    AllocMatrix(b, n, p);
    Standardize(x, a, n, p);
    Standardize(y, b, n, p);
    FreeMatrix(x, n, p);
    FreeMatrix(y, n, p);
  }
  ~Pair() {
    FreeMatrix(a, n, p);
    FreeMatrix(b, n, p);
  }
};

TEST(CountAsGoodFits, EqualsTheSequentialLoopAndLeavesTheSameRandomState) {
  struct Case {
    int n, p;
    std::int32_t permutations;
  } cases[] = {{2, 1, 40}, {5, 2, 300}, {30, 3, 500}, {12, 5, 200}, {40, 9, 60}, {7, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "n=" << c.n << " p=" << c.p << " N=" << c.permutations);
    Pair pair(c.n, c.p, static_cast<unsigned>(c.n * 100 + c.p));
    Real48 observed = FitStatistic(pair.a, pair.b, c.n, c.p);
    RandomState = 12345;
    std::int32_t expected = SequentialCount(pair.a, pair.b, c.n, c.p, observed, c.permutations);
    std::uint32_t expectedState = RandomState;
    RandomState = 12345;
    EXPECT_EQ(EngineCount(pair.a, pair.b, c.n, c.p, observed, c.permutations), expected);
    EXPECT_EQ(RandomState, expectedState);
  }
}

struct ChildRun {
  std::string output;
  int status;
};

// Runs body in a child with the given standard input, standard output to a file,
// the run-time services started as in the program, and `cpus` usable cores
// (0: all), as the dialogue runs the analysis; the body ends the run itself or
// the child ends with 0.
ChildRun InChild(const std::function<void()>& body, const std::string& input, int cpus) {
  test::TempDir dir;
  dir.Write("in", input);
  pid_t pid = fork();
  if (pid == 0) {
    if (cpus > 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (int c = 0; c < cpus; ++c) CPU_SET(c, &set);
      sched_setaffinity(0, sizeof set, &set);
    }
    int in = open(dir.File("in").c_str(), O_RDONLY);
    int out = open(dir.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    StartRuntime();
    test::AsTheDialogue(body);
    TerminateProgram(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return {dir.Read("out"), WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

// n = 3, p = 2, with the reference's third observation at zero: a shuffle that
// keeps target row 3 in place gives the cross-product (1 1; 2 3) · 2^-124, on
// which svdcmp does not converge in 60 passes (svd/svdcmp_test.cc has its
// kin); one that moves the huge row 3 to a used place overflows the narrowing
// in svdcmp. From state 0 the shuffles are (1, 2, 3), then (1, 3, 2): the
// message and failure 207, while a worker meets 205 further on.
struct Crafted {
  Matrix a = nullptr, b = nullptr;
  Crafted() {
    AllocMatrix(a, 3, 2);
    AllocMatrix(b, 3, 2);
    a[1][1] = 1.0L;
    a[2][2] = 1.0L;
    b[1][1] = 0x1p-124L;
    b[1][2] = 0x1p-124L;
    b[2][1] = 0x2p-124L;
    b[2][2] = 0x3p-124L;
    b[3][1] = 1e4000L;
  }
  ~Crafted() {
    FreeMatrix(a, 3, 2);
    FreeMatrix(b, 3, 2);
  }
};

TEST(CountAsGoodFits, MessagesAndFailureComeInPermutationOrder) {
  auto sequential = [] {
    Crafted c;
    RandomState = 0;
    SequentialCount(c.a, c.b, 3, 2, Real48(1.0L), 200);
  };
  auto engine = [] {
    Crafted c;
    RandomState = 0;
    Matrix t;
    AllocMatrix(t, 2, 3);
    TransposeRect(c.a, t, 3, 2);
    ProtestData data = MakeProtestData(t, c.b, 3, 2);
    CountAsGoodFits(data, Real48(1.0L), 200);
  };
  ChildRun expected = InChild(sequential, "", 0);
  ASSERT_EQ(expected.status, 207);
  ASSERT_EQ(expected.output,
            "no convergence in 60 svdcmp iterations\r\nRuntime error 207 at svdcmp.\r\n");
  for (int cpus : {1, 2, 0}) {
    SCOPED_TRACE(testing::Message() << "cpus " << cpus);
    ChildRun got = InChild(engine, "", cpus);
    EXPECT_EQ(got.status, expected.status);
    EXPECT_EQ(got.output, expected.output);
  }
}

// Two callers at once, as a library's may run analyses side by side: one
// has the pool, the other starts threads of its own, and each gets the count
// and the random state of its run alone.
TEST(CountAsGoodFits, TwoCallersAtOnceEachGetTheirLoneRunsCount) {
  StartWorkerPool();
  struct Job {
    Pair pair;
    Real48 observed;
    std::int64_t count = 0;
    std::uint32_t state = 0;
    Job(int n, int p, unsigned seed)
        : pair(n, p, seed), observed(FitStatistic(pair.a, pair.b, n, p)) {}
    void Run() {
      RandomState = 99;
      count = EngineCount(pair.a, pair.b, pair.n, pair.p, observed, 2000);
      state = RandomState;
    }
  } first(30, 3, 41), second(25, 4, 42);
  first.Run();
  second.Run();
  const std::int64_t firstCount = first.count, secondCount = second.count;
  const std::uint32_t firstState = first.state, secondState = second.state;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    first.count = second.count = -1;
    std::thread a([&] {
      StartWorkerPool();
      first.Run();
    });
    std::thread b([&] {
      StartWorkerPool();
      second.Run();
    });
    a.join();
    b.join();
    EXPECT_EQ(first.count, firstCount);
    EXPECT_EQ(first.state, firstState);
    EXPECT_EQ(second.count, secondCount);
    EXPECT_EQ(second.state, secondState);
  }
}

// Workers take storage only from what the heap's limit leaves beyond the
// calling thread's own: from the least limit at which one core counts, a
// limit gives all cores the same count. The containers' storage is not
// counted under AddressSanitizer, whose operators new stay.
TEST(CountAsGoodFits, FromTheLeastHeapOneCoreNeedsAllCoresCountTheSame) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "operator new is AddressSanitizer's";
#endif
  Pair pair(40, 9, 43);
  Real48 observed = FitStatistic(pair.a, pair.b, 40, 9);
  Matrix t;
  AllocMatrix(t, 9, 40);
  TransposeRect(pair.a, t, 40, 9);
  const ProtestData data = MakeProtestData(t, pair.b, 40, 9);
  FreeMatrix(t, 9, 40);
  RandomState = 0;
  const std::int64_t expected = CountAsGoodFits(data, observed, 300);
  const std::string counted = std::to_string(expected) + " " + std::to_string(RandomState);
  auto within = [&](std::uint64_t extra, bool pool, int cpus) {
    return InChild(
        [&] {
          // The runs below the least each say so on standard error.
          dup2(open("/dev/null", O_WRONLY), 2);
          if (pool) StartWorkerPool();
          SetHeapLimit(HeapBytesInUse() + extra);
          RandomState = 0;
          std::int64_t count = CountAsGoodFits(data, observed, 300);
          WriteString(StandardOutput, std::to_string(count) + " " + std::to_string(RandomState), 0);
        },
        "", cpus);
  };
  std::uint64_t least = 0;
  while (least < (256 << 10) && within(least, false, 1).status != 0) least += 1024;
  ASSERT_EQ(within(least, false, 1).output, counted);
  for (bool pool : {false, true})
    for (std::uint64_t extra = least; extra <= least + (48 << 10); extra += 2048) {
      SCOPED_TRACE(testing::Message() << (pool ? "the pool, " : "own threads, ") << extra
                                      << " bytes over what the heap held");
      ChildRun got = within(extra, pool, 0);
      EXPECT_EQ(got.status, 0);
      EXPECT_EQ(got.output, counted);
    }
}

}  // namespace
}  // namespace procrustes

namespace procrustes {
namespace {

// The chunks of the largest count cover 1 .. last once each, in order, with
// no 32-bit sum overflowing on the way.
TEST(PlanChunks, CoverTheLargestCountsExactly) {
  struct Case {
    const char* name;
    std::int32_t first, last;
    int workers;
  } cases[] = {
      {"the top of the range on one core", 1, 2147483646, 1},
      {"the top of the range on 15 cores", 1, 2147483646, 15},
      {"the top on 1024 cores", 1, 2147483646, 1024},
      {"one below a whole chunk", 1, 2147483631, 4},
      {"a small count", 1, 7, 15},
      {"a slice ending at the top", 2000000000, 2147483646, 15},
      {"a slice of one", 99, 99, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChunkPlan plan = PlanChunks(c.first, c.last, c.workers);
    ASSERT_GE(plan.chunkSize, 1);
    ASSERT_GE(plan.chunks, 1);
    EXPECT_EQ(FirstOf(plan, 0), c.first);
    EXPECT_EQ(LastOf(plan, plan.chunks - 1), c.last);
    EXPECT_GE(LastOf(plan, plan.chunks - 1), FirstOf(plan, plan.chunks - 1));
    // Neighbouring chunks meet without a gap, at the start, the middle and the end.
    for (std::int32_t chunk : {0, plan.chunks / 2, plan.chunks - 2}) {
      if (chunk < 0 || chunk + 1 >= plan.chunks) continue;
      EXPECT_EQ(FirstOf(plan, chunk + 1), LastOf(plan, chunk) + 1);
    }
  }
}

// (1 + k) / N with the count and N at the top of the range: exact operands.
TEST(ProtestProbability, HoldsAtTheTopOfTheRange) {
  EXPECT_EQ(static_cast<Extended>(ProtestProbability(2147483646, 2147483647)), 1.0L);
  EXPECT_EQ(test::HexOf(ProtestProbability(0, 2147483647)), test::HexOf(Real48(1.0L / 2147483647.0L)));
  EXPECT_EQ(test::HexOf(ProtestProbability(1073741823, 2147483647)),
            test::HexOf(Real48(1073741824.0L / 2147483647.0L)));
}

}  // namespace
}  // namespace procrustes
