// The test reuses the analysis's fit of the real arrangement, but the console
// still shows what fitting it again would print.
#include <gtest/gtest.h>

#include "console.h"
#include "test_support.h"

namespace procrustes::test {
namespace {

// A regular octagon against a copy turned by 1.193 rad: the cross-product is a
// multiple of a rotation, on which svdcmp does not converge (found by a search
// over polygons and angles with the built program).
TEST(ObservedFit, ItsNonConvergenceMessageShowsOnceMoreWhenTheTestRuns) {
  const std::string message = "no convergence in 30 svdcmp interactions\r\n";
  struct Case {
    const char* permutations;
    std::string middle;
  } cases[] = {
      {"0", message},
      {"1", message + message},
      {"5", message + message},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.permutations);
    TempDir dir;
    dir.Write("ref.txt", ReadFileBytes(SourcePath("tests/data/octagon.txt")));
    dir.Write("tgt.txt", ReadFileBytes(SourcePath("tests/data/octagon-rotated.txt")));
    // Six answers, then an Enter for each wait.
    RunResult r = RunBinary(PROCRUSTES_BINARY,
                            Answers("ref.txt", "tgt.txt", "8", "2", c.permutations, "res.txt") +
                                "\r\n\r\n\r\n",
                            dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, ConsoleOfNormalRun(c.middle));
  }
}

}  // namespace
}  // namespace procrustes::test
