// The whole program at one thread and at several: the same console bytes and the
// same results file, non-convergence messages included.
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdio>
#include <random>
#include <string>

#include "test_support.h"

namespace procrustes::test {
namespace {

// Runs the binary with this process's threads limited to the first `cpus` cores
// (0: all of them); the child inherits the limit.
RunResult RunOnCores(const std::string& binary, const std::string& input, const std::string& folder,
                     int cpus) {
  cpu_set_t saved;
  sched_getaffinity(0, sizeof saved, &saved);
  if (cpus > 0) {
    cpu_set_t limited;
    CPU_ZERO(&limited);
    for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < cpus; ++c)
      if (CPU_ISSET(c, &saved)) {
        CPU_SET(c, &limited);
        ++taken;
      }
    sched_setaffinity(0, sizeof limited, &limited);
  }
  RunResult result = RunBinary(binary, input, folder);
  sched_setaffinity(0, sizeof saved, &saved);
  return result;
}

std::string RandomConfiguration(int n, int p, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal;
  std::string text;
  char field[32];
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < p; ++j) {
      std::snprintf(field, sizeof field, " %.6f", normal(random));
      text += field;
    }
    text += "\r\n";
  }
  return text;
}

TEST(Threads, SameBytesAtAnyThreadCount) {
  const std::string cube = ReadFileBytes(SourcePath("tests/data/cube.txt"));
  const std::string rotated = ReadFileBytes(SourcePath("tests/data/cube-rotated.txt"));
  const std::string far = ReadFileBytes(SourcePath("tests/data/far-scales.txt"));
  const std::string farTarget = ReadFileBytes(SourcePath("tests/data/far-scales-target.txt"));
  struct Case {
    const char* name;
    std::string reference, target, answers;
    int status;
  } cases[] = {
      // A cube against a rotated copy: the 167th permutation decomposes a
      // nearly rank-one cross-product whose tiny singular value has a
      // reciprocal beyond Real48, which ends the run with 205.
      {"a failing permutation", cube, rotated,
       "ref.txt\r\ntgt.txt\r\n8\r\n3\r\n200\r\nres.txt\r\n", 205},
      {"results to standard output", cube, rotated,
       "ref.txt\r\ntgt.txt\r\n8\r\n3\r\n160\r\n\r\n", 0},
      // The 17th shuffle's decomposition does not converge: the message and 207.
      {"a message, then its failure", far, farTarget,
       "ref.txt\r\ntgt.txt\r\n6\r\n2\r\n200\r\nres.txt\r\n", 207},
      {"a message and its failure, results to standard output", far, farTarget,
       "ref.txt\r\ntgt.txt\r\n6\r\n2\r\n200\r\n\r\n", 207},
      {"60 x 4, 999 permutations", RandomConfiguration(60, 4, 1), RandomConfiguration(60, 4, 2),
       "ref.txt\r\ntgt.txt\r\n60\r\n4\r\n999\r\nres.txt\r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("ref.txt", c.reference);
    dir.Write("tgt.txt", c.target);
    RunResult one = RunOnCores(PROCRUSTES_BINARY, c.answers, dir.path, 1);
    std::string oneResults = dir.Read("res.txt");
    ASSERT_EQ(one.status, c.status) << one.output;
    for (const std::string& binary : ProgramBuilds()) {
      for (int cpus : {2, 3, 0}) {
        SCOPED_TRACE(testing::Message() << binary << " on " << cpus << " cores");
        std::remove(dir.File("res.txt").c_str());
        RunResult many = RunOnCores(binary, c.answers, dir.path, cpus);
        EXPECT_EQ(many.status, c.status);
        EXPECT_EQ(many.output, one.output);
        EXPECT_EQ(dir.Read("res.txt"), oneResults);
      }
    }
  }
}

RunResult RunLimited(const std::string& answers, const std::string& folder, int cpus,
                     std::uint64_t addressSpace) {
  RunOptions options;
  options.workingDir = folder;
  options.cpus = cpus;
  options.addressSpace = addressSpace;
  return RunBinary(PROCRUSTES_BINARY, answers, options);
}

// The least address space, to 4 KiB, in which the run on one core gives
// `expected`: its output, status and results file without a limit.
std::uint64_t LeastAddressSpaceOfOneCore(const TempDir& dir, const std::string& answers,
                                         const RunResult& expected, const std::string& results) {
  auto fits = [&](std::uint64_t bytes) {
    std::remove(dir.File("res.txt").c_str());
    RunResult r = RunLimited(answers, dir.path, 1, bytes);
    return r.status == expected.status && r.output == expected.output &&
           dir.Read("res.txt") == results;
  };
  std::uint64_t low = 1 << 20, high = std::uint64_t{256} << 20;
  if (!fits(high)) return 0;
  while (high - low > 4096) {
    std::uint64_t middle = (low + high) / 2 / 4096 * 4096;
    (fits(middle) ? high : low) = middle;
  }
  return high;
}

// Under an address-space limit, the workers take only what is left beyond the
// run's own needs, and an idle pool gives its stacks back before the run would
// fail: wherever one core ends as without a limit, all cores give its bytes.
// Within a few KiB of the least that one core needs, the C library's records
// of the threads (and where they fall in the heap) still count; the margin
// here is below what the pool's stacks take on a machine of several cores.
// Not under AddressSanitizer, whose shadow memory needs more.
TEST(Threads, SameBytesAtAllCoresInAnAddressSpaceOneCoreNeeds) {
  const std::string cube = ReadFileBytes(SourcePath("tests/data/cube.txt"));
  const std::string rotated = ReadFileBytes(SourcePath("tests/data/cube-rotated.txt"));
  const std::string far = ReadFileBytes(SourcePath("tests/data/far-scales.txt"));
  const std::string farTarget = ReadFileBytes(SourcePath("tests/data/far-scales-target.txt"));
  const std::uint64_t margin = 512 << 10;
  struct Case {
    const char* name;
    std::string reference, target, answers;
    std::uint64_t limit;  // 0: the least one core needs, and the margin
  } cases[] = {
      // Ended with 203 on 15 cores: the workers' stacks took the address space.
      {"2000 x 10, 999 permutations, ulimit -v 30000", RandomConfiguration(2000, 10, 3),
       RandomConfiguration(2000, 10, 4), "ref.txt\r\ntgt.txt\r\n2000\r\n10\r\n999\r\nres.txt\r\n",
       30000 << 10},
      {"2000 x 10, 999 permutations", RandomConfiguration(2000, 10, 3),
       RandomConfiguration(2000, 10, 4), "ref.txt\r\ntgt.txt\r\n2000\r\n10\r\n999\r\nres.txt\r\n",
       0},
      // Each worker's storage is 330 KB, more than the memory left gives all of them.
      {"100 x 100, 16 permutations", RandomConfiguration(100, 100, 5),
       RandomConfiguration(100, 100, 6), "ref.txt\r\ntgt.txt\r\n100\r\n100\r\n16\r\nres.txt\r\n",
       0},
      {"a failing permutation", cube, rotated,
       "ref.txt\r\ntgt.txt\r\n8\r\n3\r\n200\r\nres.txt\r\n", 0},
      {"a message, then its failure", far, farTarget,
       "ref.txt\r\ntgt.txt\r\n6\r\n2\r\n200\r\nres.txt\r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("ref.txt", c.reference);
    dir.Write("tgt.txt", c.target);
    RunResult one = RunLimited(c.answers, dir.path, 1, 0);
    const std::string results = dir.Read("res.txt");
    std::uint64_t limit = c.limit;
    if (limit == 0) {
      limit = LeastAddressSpaceOfOneCore(dir, c.answers, one, results);
      ASSERT_GT(limit, 0u) << "one core does not finish in 256 MiB";
      limit += margin;
    }
    for (int repeat = 0; repeat < 3; ++repeat) {
      SCOPED_TRACE(testing::Message() << "in " << (limit >> 10) << " KiB, run " << repeat);
      std::remove(dir.File("res.txt").c_str());
      RunResult all = RunLimited(c.answers, dir.path, 0, limit);
      EXPECT_EQ(all.status, one.status);
      EXPECT_EQ(all.output, one.output);
      EXPECT_EQ(all.errors, one.errors);
      EXPECT_EQ(dir.Read("res.txt"), results);
    }
  }
}

}  // namespace
}  // namespace procrustes::test
