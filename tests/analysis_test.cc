// The whole binary's analysis: golden results files, block shapes, permutation counts, failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <sstream>

#include "console.h"
#include "reference_fit.h"
#include "results_text.h"
#include "test_support.h"

namespace procrustes::test {
namespace {

const std::string ConsoleBeforeAnalysis = ConsoleBeforeWorking() + "\r\n Working.......\r\n";

Table ReadTable(const std::string& text) {
  Table t;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream values(line);
    std::vector<double> row;
    for (double v; values >> v;) row.push_back(v);
    if (!row.empty()) t.push_back(row);
  }
  return t;
}

// Two configuration files in a fresh folder, and runs of the binary there.
struct Pair {
  TempDir dir;
  Pair(const Table& x, const Table& y) {
    dir.Write("ref.txt", ConfigurationText(x));
    dir.Write("tgt.txt", ConfigurationText(y));
  }
  RunResult Run(const std::string& n, const std::string& p, const std::string& permutations,
                const std::string& results = "res.txt",
                const std::string& binary = PROCRUSTES_BINARY) const {
    return RunBinary(binary, Answers("ref.txt", "tgt.txt", n, p, permutations, results), dir.path);
  }
};

// Each golden folder holds reference.txt, target.txt, answers.txt (which names
// results.txt) and the expected results.txt, produced by the program and kept
// only once checked (HACKING.md). How each was checked:
// - swapped_columns_3x2: the target is the reference with its columns swapped,
//   so H = [[0, 1], [1, 0]] (a reflection), Yr = Xs and every residual 0.
//   Xs worked out by hand: the centred rows (-5, -2)/3, (1, 7)/3, (4, -5)/3
//   over √(120/9). P = 7/10: of the first nine shuffles of three rows from the
//   start, six are (1, 2, 3) (the source and shuffle redone by hand in a few
//   lines of script), and any other order of this scalene triangle fits worse.
// - singular_4x2: the case "a singular value of exactly 0" of fit_cases.cc,
//   every number derived there by hand; no test, so the field is NAN.
// - reversed_5x1: the target is -2 times the reference plus 7, so H = -1,
//   Xs = (-3, -2, -1, 0, 6)/√50 = Yr and all residuals 0; N = 1 gives P = 1.
// - general_12x3: a noisy rotated copy; every number against the independent
//   double fit, and P = 0.1530 against the independent permutation test, both
//   redone by GoldenNumbersAgreeWithTheIndependentFit below.
struct Golden {
  const char* name;
  int n, p, permutations;
};
const Golden Goldens[] = {
    {"swapped_columns_3x2", 3, 2, 10},
    {"singular_4x2", 4, 2, 0},
    {"reversed_5x1", 5, 1, 1},
    {"general_12x3", 12, 3, 1000},
};

std::string GoldenFile(const Golden& g, const std::string& file) {
  return ReadFileBytes(SourcePath("tests/golden/" + std::string(g.name) + "/" + file));
}

TEST(ResultsFile, GoldenFilesByteForByteInEveryBuild) {
  for (const Golden& g : Goldens) {
    for (const std::string& binary : ProgramBuilds()) {
      SCOPED_TRACE(std::string(g.name) + " with " + binary);
      TempDir dir;
      dir.Write("reference.txt", GoldenFile(g, "reference.txt"));
      dir.Write("target.txt", GoldenFile(g, "target.txt"));
      // An existing, longer file of the name is replaced, not overwritten in part.
      dir.Write("results.txt", std::string(20000, 'x'));
      RunResult r = RunBinary(binary, GoldenFile(g, "answers.txt"), dir.path);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.output, ConsoleOfNormalRun());
      EXPECT_EQ(dir.Read("results.txt"), GoldenFile(g, "results.txt"));
    }
  }
}

TEST(ResultsFile, GoldenNumbersAgreeWithTheIndependentFit) {
  for (const Golden& g : Goldens) {
    SCOPED_TRACE(g.name);
    std::string bytes = GoldenFile(g, "results.txt");
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(LineCount(bytes), g.p + 4 * g.n + 20);
    ResultsNumbers written;
    ASSERT_EQ(ReadResultsText(bytes, g.n, g.p, written), "");
    Table x = ReadTable(GoldenFile(g, "reference.txt")), y = ReadTable(GoldenFile(g, "target.txt"));
    ReferenceFit fit = FitInDouble(x, y);
    ExpectWrittenFigures(written, fit, fit.fullRank);
    if (g.permutations == 0) {
      EXPECT_EQ(written.probability, "     NAN");
    } else {
      double closest = 0;
      double p = ProbabilityInDouble(x, y, g.permutations, &closest);
      ASSERT_GT(closest, 1e-7) << "a count that rounding could decide";
      char field[16];
      std::snprintf(field, sizeof field, "%8.4f", p);
      EXPECT_EQ(written.probability, field);
    }
  }
}

// Every block is framed alike whatever the shape and the permutation count.
TEST(ResultsFile, HasPPlus4NPlus20LinesForEveryShape) {
  const int shapes[][2] = {{2, 1}, {3, 2}, {5, 3}, {4, 4}, {10, 1}};
  unsigned seed = 40;
  for (const auto& s : shapes) {
    Pair pair(RandomTable(s[0], s[1], seed), RandomTable(s[0], s[1], seed + 1));
    seed += 2;
    for (const char* permutations : {"0", "7"}) {
      SCOPED_TRACE(std::to_string(s[0]) + " x " + std::to_string(s[1]) + ", N = " + permutations);
      RunResult r = pair.Run(std::to_string(s[0]), std::to_string(s[1]), permutations);
      EXPECT_EQ(r.status, 0);
      std::string bytes = pair.dir.Read("res.txt");
      EXPECT_EQ(LineCount(bytes), s[1] + 4 * s[0] + 20);
      ResultsNumbers written;
      EXPECT_EQ(ReadResultsText(bytes, s[0], s[1], written), "");
    }
  }
}

// The count runs whole: every positive count is that many arrangements, the
// observed one included, and 0 or less runs no test.
TEST(ResultsFile, PermutationCountsRunWhole) {
  Table x = RandomTable(8, 2, 60), y = RandomTable(8, 2, 61);
  Pair pair(x, y);
  auto resultsFor = [&](const std::string& permutations) {
    RunResult r = pair.Run("8", "2", permutations);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, ConsoleOfNormalRun());
    return pair.dir.Read("res.txt");
  };
  std::string none = resultsFor("0");
  ASSERT_NE(none.find("Probability of Rejection:      NAN\r\n"), std::string::npos);
  for (const char* count : {"-1", "-32768", "-70000"}) {
    SCOPED_TRACE(count);
    EXPECT_EQ(resultsFor(count), none);
  }
  // Counts that a 16-bit count would have cut to 4464, to none or to a negative.
  for (std::int32_t count : {32767, 32768, 40000, 65536, 70000}) {
    SCOPED_TRACE(count);
    std::string bytes = resultsFor(std::to_string(count));
    ResultsNumbers written;
    ASSERT_EQ(ReadResultsText(bytes, 8, 2, written), "");
    double closest = 0;
    char field[16];
    std::snprintf(field, sizeof field, "%8.4f", ProbabilityInDouble(x, y, count, &closest));
    ASSERT_GT(closest, 1e-7);
    EXPECT_EQ(written.probability, field);
    // Apart from the probability line the file is that of no test.
    EXPECT_EQ(bytes.substr(0, bytes.size() - 10), none.substr(0, none.size() - 10));
  }
}

TEST(ResultsFile, SmallPermutationCounts) {
  struct Case {
    const char* name;
    Table x, y;
    const char* permutations;
    const char* probability;
  } cases[] = {
      {"N = 1 makes no permutation", RandomTable(5, 2, 70), RandomTable(5, 2, 71), "1", "  1.0000"},
      // The first shuffle of three rows from the start is the rows' own order.
      {"N = 2 over three rows ties", RandomTable(3, 2, 72), RandomTable(3, 2, 73), "2", "  1.0000"},
      // The first shuffle of four rows exchanges rows 3 and 4, which breaks
      // this near-copy of a rectangle.
      {"N = 2 over four rows",
       {{0, 0}, {4, 0}, {4, 3}, {0, 3}},
       {{0, 1}, {4, 0}, {5, 3}, {0, 4}},
       "2",
       "  0.5000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pair pair(c.x, c.y);
    RunResult r = pair.Run(std::to_string(c.x.size()), "2", c.permutations);
    EXPECT_EQ(r.status, 0);
    ResultsNumbers written;
    ASSERT_EQ(ReadResultsText(pair.dir.Read("res.txt"), static_cast<int>(c.x.size()), 2, written),
              "");
    EXPECT_EQ(written.probability, c.probability);
  }
}

// The permutations run on every core; nothing of the schedule may show.
TEST(ResultsFile, TwoRunsGiveTheSameBytes) {
  Pair pair(RandomTable(20, 4, 80), RandomTable(20, 4, 81));
  std::string first;
  for (const std::string& binary :
       {std::string(PROCRUSTES_BINARY), std::string(PROCRUSTES_BINARY_O3)}) {
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE(binary + ", run " + std::to_string(run));
      ASSERT_EQ(pair.Run("20", "4", "32767", "res.txt", binary).status, 0);
      std::string bytes = pair.dir.Read("res.txt");
      if (first.empty()) first = bytes;
      EXPECT_EQ(bytes, first);
    }
  }
}

// Standard output is a pipe: the report goes through the console's own
// buffer, so it follows the console text in program order, never inside a prompt.
TEST(ResultsFile, EmptyNameWritesTheReportIntoStandardOutput) {
  Pair pair(RandomTable(6, 3, 90), RandomTable(6, 3, 91));
  ASSERT_EQ(pair.Run("6", "3", "20").status, 0);
  std::string report = pair.dir.Read("res.txt");
  RunResult r = pair.Run("6", "3", "20", "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, ConsoleBeforeAnalysis + report + "\r\n Finished \r\n");
}

TEST(AnalysisFailures, EndWithTheirCodeAndReportBeforeAnyResults) {
  struct Case {
    const char* name;
    std::string answers;
    int status;
    std::string console;
  } cases[] = {
      {"a folder as the results name", Answers("ref.txt", "tgt.txt", "3", "2", "0", "folder"), 5,
       ConsoleBeforeAnalysis + "Runtime error 005 at AnalyzeAndReport.\r\n"},
      // Names empty and numbers 0 after the first answer: n = 0, so the
      // standardisation divides by a sum of squares of 0; the target "file"
      // is the standard input at its end.
      {"answers end after the first", "ref.txt\r\n", 200,
       ConsoleBeforeAnalysis + "Runtime error 200 at Standardize.\r\n"},
      {"a target with no variation", Answers("ref.txt", "flat.txt", "3", "2", "5", "res.txt"), 200,
       ConsoleBeforeAnalysis + "Runtime error 200 at Standardize.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("ref.txt", "1 2\r\n3 5\r\n4 1\r\n");
    dir.Write("tgt.txt", "2 1\r\n5 3\r\n1 4\r\n");
    dir.Write("flat.txt", "7 -1\r\n7 -1\r\n7 -1\r\n");
    ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0700), 0);
    RunResult r = RunBinary(PROCRUSTES_BINARY, c.answers, dir.path);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.output, c.console);
    EXPECT_FALSE(dir.Exists("res.txt"));
    EXPECT_FALSE(dir.Exists("folder/res.txt"));
  }
}

// Runs the program in `dir` under a resource limit (RLIMIT_FSIZE stops it the
// way a full disk would, but in one process), standard input from `input` and
// standard output into the file `console`, or through a pipe into the
// returned text when `console` is empty.
using Resource = decltype(RLIMIT_FSIZE);
RunResult RunWithLimit(const TempDir& dir, const std::string& input, Resource resource,
                       rlim_t limit, const std::string& console = "") {
  dir.Write("stdin.txt", input);
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path.c_str()) != 0) _exit(126);
    int in = open("stdin.txt", O_RDONLY);
    int out =
        console.empty() ? pipeEnds[1] : open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    // Beyond the limit a write is cut short, or fails; without this it would kill.
    signal(SIGXFSZ, SIG_IGN);
    rlimit size{limit, limit};
    setrlimit(resource, &size);
    execl(PROCRUSTES_BINARY, PROCRUSTES_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeEnds[1]);
  RunResult result;
  char chunk[4096];
  for (ssize_t got; (got = read(pipeEnds[0], chunk, sizeof chunk)) > 0;)
    result.output.append(chunk, static_cast<std::size_t>(got));
  close(pipeEnds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// A disk file takes the report only in 128-byte blocks, so the file keeps the
// bytes of the blocks handed over before the short write, and no more.
TEST(AnalysisFailures, FullDiskWhileWritingKeepsWhatWasHandedOver) {
  Pair pair(RandomTable(40, 3, 100), RandomTable(40, 3, 101));
  ASSERT_EQ(pair.Run("40", "3", "0").status, 0);
  std::string whole = pair.dir.Read("res.txt");
  ASSERT_GT(whole.size(), 1000u);
  const rlim_t limit = 700;  // inside the sixth block, so that write is short
  RunResult r = RunWithLimit(pair.dir, Answers("ref.txt", "tgt.txt", "40", "3", "0", "res.txt"),
                             RLIMIT_FSIZE, limit);
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.output, ConsoleBeforeAnalysis + "Runtime error 101 at AnalyzeAndReport.\r\n");
  EXPECT_EQ(pair.dir.Read("res.txt"), whole.substr(0, limit));
}

// Two large rows and four 10^36 times smaller in each (tests/data): the 17th
// shuffle gives a cross-product of about 10^-36, where svdcmp does not
// converge in 60 passes. The message is the test's only console output, and
// the failure follows it at once, with no wait; the results file ends by the
// m12 line. A console that cannot take the message makes the test itself fail.
TEST(AnalysisFailures, FailureInsideThePermutationTestEndsTheFileByTheM12Line) {
  TempDir dir;
  dir.Write("ref.txt", ReadFileBytes(SourcePath("tests/data/far-scales.txt")));
  dir.Write("tgt.txt", ReadFileBytes(SourcePath("tests/data/far-scales-target.txt")));
  // 17 arrangements stop before that shuffle: the same file up to the m12 line.
  RunResult before = RunBinary(PROCRUSTES_BINARY,
                               Answers("ref.txt", "tgt.txt", "6", "2", "17", "res.txt"), dir.path);
  ASSERT_EQ(before.status, 0);
  std::string whole = dir.Read("res.txt");
  std::size_t m12End = whole.find(" Probability of Rejection:");
  ASSERT_NE(m12End, std::string::npos);

  const std::string message = "no convergence in 60 svdcmp iterations\r\n";
  RunResult failed = RunBinary(PROCRUSTES_BINARY,
                               Answers("ref.txt", "tgt.txt", "6", "2", "20", "res.txt"), dir.path);
  EXPECT_EQ(failed.status, 207);
  EXPECT_EQ(failed.output, ConsoleBeforeAnalysis + message + "Runtime error 207 at svdcmp.\r\n");
  EXPECT_EQ(dir.Read("res.txt"), whole.substr(0, m12End / 128 * 128));

  // The console's ninth block holds the tail of the console text and the
  // message; a limit inside it cuts that write short.
  const rlim_t limit = 8 * 128 + 110;
  ASSERT_GT(limit, ConsoleBeforeAnalysis.size());
  ASSERT_LT(limit, ConsoleBeforeAnalysis.size() + message.size());
  RunResult r = RunWithLimit(dir, Answers("ref.txt", "tgt.txt", "6", "2", "20", "res.txt"),
                             RLIMIT_FSIZE, limit, "console.txt");
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(dir.Read("console.txt"), (ConsoleBeforeAnalysis + message).substr(0, limit));
  EXPECT_EQ(dir.Read("res.txt"), whole.substr(0, m12End / 128 * 128));
}

// Square against a copy turned by atan(24/7): the fit's decomposition takes
// more than 30 passes, and once wrote the message, waited, and reported
// m12 = 1. An exact turned copy fits perfectly: m12 = 0, and the console is
// that of a plain run.
TEST(AnalysisConsole, AFitBeyond30PassesIsQuietAndExact) {
  TempDir dir;
  dir.Write("ref.txt", "1 0\r\n0 1\r\n-1 0\r\n0 -1\r\n");
  dir.Write("tgt.txt", "7 24\r\n-24 7\r\n-7 -24\r\n24 -7\r\n");
  for (const char* permutations : {"0", "1"}) {
    SCOPED_TRACE(std::string("N = ") + permutations);
    RunResult r = RunBinary(PROCRUSTES_BINARY,
                            Answers("ref.txt", "tgt.txt", "4", "2", permutations, "res.txt"),
                            dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, ConsoleOfNormalRun());
    std::string results = dir.Read("res.txt");
    EXPECT_TRUE(std::regex_search(results, std::regex(" m12 +: +-?0\\.0000\r\n"))) << results;
  }
}

// In an address space of 64 MB, where the workers' stacks of 8 MB once left
// no room, the run gives the bytes of one thread, which needs a few MB.
// (Threads' tests in the address space: tests/threads_test.cc.)
TEST(AnalysisFailures, AnAddressSpaceOf64MBLeavesTheResultsOfOneThread) {
  const Golden& g = Goldens[3];
  TempDir dir;
  dir.Write("reference.txt", GoldenFile(g, "reference.txt"));
  dir.Write("target.txt", GoldenFile(g, "target.txt"));
  RunResult r = RunWithLimit(dir, GoldenFile(g, "answers.txt"), RLIMIT_AS, rlim_t{64} << 20);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, ConsoleOfNormalRun());
  EXPECT_EQ(dir.Read("results.txt"), GoldenFile(g, "results.txt"));
}

}  // namespace
}  // namespace procrustes::test
