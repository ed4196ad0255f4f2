// The library's one entry: the dialogue's bytes and failures, the caller's state, threads, interrupts.
#include "library/procrustes.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <cmath>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "library/configuration_reader.h"
#include "fit_cases.h"
#include "library/data_file.h"
#include "procrustes/standardize.h"
#include "protest/permute_rows.h"
#include "protest/random_source.h"
#include "protest/reference.h"
#include "matrix/storage.h"
#include "arithmetic/float_control.h"
#include "system/termination.h"
#include "system/text_file.h"
#include "test_support.h"

namespace procrustes {
namespace {

// The two files as the dialogue reads them, n and p given.
void ReadAsTheDialogue(const std::string& referencePath, const std::string& targetPath, int n,
                       int p, AnalysisRequest& request) {
  Matrix x, y;
  auto rows = static_cast<std::int16_t>(n), columns = static_cast<std::int16_t>(p);
  AllocMatrix(x, rows, columns);
  AllocMatrix(y, rows, columns);
  PendingIoError = 0;
  ReadConfigurations(referencePath, targetPath, rows, columns, x, y);
  for (Configuration* c : {&request.reference, &request.target}) {
    Matrix m = c == &request.reference ? x : y;
    c->rows = n;
    c->columns = p;
    c->values.clear();
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= p; ++j) c->values.push_back(m[i][j]);
  }
  FreeMatrix(x, rows, columns);
  FreeMatrix(y, rows, columns);
}

struct Answers {
  std::string reference, target, results;
  int n = 0, p = 0, permutations = 0;
};

Answers ReadAnswers(const std::string& path) {
  std::istringstream lines(test::ReadFileBytes(path));
  Answers a;
  std::string n, p, permutations;
  std::getline(lines, a.reference);
  std::getline(lines, a.target);
  std::getline(lines, n);
  std::getline(lines, p);
  std::getline(lines, permutations);
  std::getline(lines, a.results);
  for (std::string* s : {&a.reference, &a.target, &a.results, &n, &p, &permutations})
    if (!s->empty() && s->back() == '\r') s->pop_back();
  a.n = std::stoi(n);
  a.p = std::stoi(p);
  a.permutations = std::stoi(permutations);
  return a;
}

// The committed results files were written by the dialogue: the library's
// text and its file are those bytes. Not singular_4x2: its cross-product has
// a singular value of 0, which the library refuses (below).
TEST(Analyze, ResultsTextIsTheDialoguesResultsFile) {
  struct Case {
    const char* folder;
  } cases[] = {{"examples"},
               {"tests/golden/general_12x3"},
               {"tests/golden/reversed_5x1"},
               {"tests/golden/swapped_columns_3x2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    std::string folder = test::SourcePath(c.folder);
    bool example = std::string(c.folder) == "examples";
    Answers a = ReadAnswers(folder + "/" + (example ? "answers.txt" : "answers.txt"));
    // The example's answers name files relative to the project.
    std::string base = example ? test::SourcePath("") : folder + "/";
    AnalysisRequest request;
    ReadAsTheDialogue(base + a.reference, base + a.target, a.n, a.p, request);
    request.arrangements = a.permutations;
    std::string expected = test::ReadFileBytes(base + a.results);
    AnalysisResult result = Analyze(request);
    EXPECT_EQ(result.resultsText, expected);
    EXPECT_EQ(result.arrangements, a.permutations);

    test::TempDir dir;
    request.resultsFile = dir.File("results.txt");
    request.threads = 1;
    AnalysisResult toFile = Analyze(request);
    EXPECT_EQ(dir.Read("results.txt"), expected);
    EXPECT_EQ(test::HexOf(toFile.probability), test::HexOf(result.probability));
  }
}

struct FloatState {
  std::uint16_t control, flags;
  std::uint32_t mxcsr;
  bool operator==(const FloatState&) const = default;
};

FloatState ReadFloatState() {
  FloatState s{GetFloatControl(), GetFloatFlags(), 0};
  asm volatile("stmxcsr %0" : "=m"(s.mxcsr));
  return s;
}

// A caller's setting unlike the program's: 53-bit precision, everything
// masked, a flag left raised, and SSE flushing to zero.
void SetCallersFloatState() {
  std::uint16_t control = 0x027F;
  asm volatile("fninit\n\tfldcw %0" : : "m"(control));
  volatile long double tiny = 1e-4940L;
  volatile long double sink = tiny * tiny;  // raises underflow and precision
  (void)sink;
  std::uint32_t mxcsr = 0x9FC0;
  asm volatile("ldmxcsr %0" : : "m"(mxcsr));
}

void RestoreTestFloatState() {
  std::uint32_t mxcsr = SseControlMasked;
  asm volatile("ldmxcsr %0" : : "m"(mxcsr));
  asm volatile("fninit");
}

// The dialogue's report line for the same files, n, p and N.
std::string ConsoleReport(const std::string& reference, const std::string& target, int n, int p,
                          int permutations) {
  test::TempDir dir;
  dir.Write("ref.txt", reference);
  dir.Write("tgt.txt", target);
  std::string answers = "ref.txt\n tgt.txt\n" + std::to_string(n) + "\n" + std::to_string(p) +
                        "\n" + std::to_string(permutations) + "\nres.txt\n" +
                        std::string(40, '\n');
  answers.erase(answers.find(' '), 1);
  test::RunResult run = test::RunBinary(PROCRUSTES_BINARY, answers, dir.path);
  std::smatch found;
  std::regex report("Runtime error ([0-9]{3}) at ([A-Za-z]+)\\.");
  if (!std::regex_search(run.output, found, report)) return "status " + std::to_string(run.status);
  return found[1].str() + " at " + found[2].str();
}

std::string ReportOf(const Error& e) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03d", e.code);
  return std::string(digits) + " at " + e.procedure;
}

Configuration ConfigurationOf(const std::string& text, int n, int p) {
  test::TempDir dir;
  dir.Write("c.txt", text);
  AnalysisRequest request;
  ReadAsTheDialogue(dir.File("c.txt"), dir.File("c.txt"), n, p, request);
  return request.reference;
}

struct FailureCase {
  const char* name;
  std::string reference, target;
  int n, p, permutations;
  const char* words;  // must appear in the message
};

std::vector<FailureCase> FailureCases() {
  std::string cube = test::ReadFileBytes(test::SourcePath("tests/data/cube.txt"));
  std::string rotated = test::ReadFileBytes(test::SourcePath("tests/data/cube-rotated.txt"));
  return {
      {"one observation cannot be scaled (a trap)", "1 2\n", "3 4\n", 1, 2, 0, "no variation"},
      {"a target with no variation (a trap)", "1 2\n3 5\n4 4\n", "1 1\n1 1\n1 1\n", 3, 2, 0,
       "the target configuration cannot be scaled"},
      {"two observations in three dimensions (a trap in the decomposition)", "-3 2 -1\n2 2 1\n",
       "0 1 3\n2 -2 -1\n", 2, 3, 0, "2 observations in 3 dimensions"},
      {"an arrangement whose decomposition overflows Real48", cube, rotated, 8, 3, 200,
       "floating-point overflow"},
  };
}

// Each failure comes back as the dialogue reports it for the same input, and
// the caller's floating-point state is its own again.
TEST(Analyze, FailuresComeBackAsTheDialogueReportsThem) {
  for (const FailureCase& c : FailureCases()) {
    SCOPED_TRACE(c.name);
    AnalysisRequest request;
    request.reference = ConfigurationOf(c.reference, c.n, c.p);
    request.target = ConfigurationOf(c.target, c.n, c.p);
    request.arrangements = c.permutations;
    SetCallersFloatState();
    FloatState before = ReadFloatState();
    std::string report = "no failure";
    std::string message;
    try {
      Analyze(request);
    } catch (const Error& e) {
      report = ReportOf(e);
      message = e.message;
    }
    FloatState after = ReadFloatState();
    RestoreTestFloatState();
    EXPECT_EQ(after, before);
    EXPECT_EQ(report, ConsoleReport(c.reference, c.target, c.n, c.p, c.permutations));
    EXPECT_NE(message.find(c.words), std::string::npos) << message;
  }
}

TEST(Analyze, RefusesInputsItCannotAnalyse) {
  Configuration three = ConfigurationOf("1 2\n3 4\n5 7\n", 3, 2);
  Configuration four = ConfigurationOf("1 2\n3 4\n5 7\n1 1\n", 4, 2);
  Configuration ragged = three;
  ragged.values.pop_back();
  struct Case {
    const char* name;
    Configuration reference, target;
    int code;
    const char* words;
  } cases[] = {
      {"different row counts", three, four, InvalidNumericFormat, "3 x 2 but the target is 4 x 2"},
      {"fewer values than rows times columns", ragged, three, InvalidNumericFormat,
       "holds 5 values"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnalysisRequest request;
    request.reference = c.reference;
    request.target = c.target;
    try {
      Analyze(request);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.code, c.code);
      EXPECT_NE(e.message.find(c.words), std::string::npos) << e.message;
    }
  }
}

// The largest element of HᵀH - I; a 0 that D keeps for a zero singular value makes it 1.
Extended OrthogonalityError(const std::vector<Extended>& h, int p) {
  Extended worst = 0.0L;
  for (int i = 0; i < p; ++i)
    for (int j = 0; j < p; ++j) {
      Extended dot = 0.0L;
      for (int k = 0; k < p; ++k)
        dot += h[static_cast<std::size_t>(k * p + i)] * h[static_cast<std::size_t>(k * p + j)];
      worst = std::fmax(worst, std::fabs(dot - (i == j ? 1.0L : 0.0L)));
    }
  return worst;
}

// Many Real48 roundings of U and V, each 2^-40 at most: far below this, far
// below the error of 1 of a rank-deficient H.
constexpr Extended RotationTolerance = 1e-9L;

// Centred, n points span at most n - 1 dimensions, and points on a line or a
// constant column span fewer than p: no rotation is then unique, and the
// library refuses where the dialogue still reports the H its decomposition
// leaves.
TEST(Analyze, ARankDeficientCrossProductIsRefusedWhereTheDialogueReports) {
  struct Case {
    const char* name;
    std::string reference, target;
    int n, p;
    const char* words;
  } cases[] = {
      {"2 x 3, a 0 left in D", "5 -4 -1\n5 -7 -4\n", "-7 -1 8\n-7 -3 -2\n", 2, 3,
       "2 observations in 3 dimensions"},
      {"2 x 3, D all signs", "1 2 3\n4 5 7\n", "2 1 0\n3 5 9\n", 2, 3,
       "2 observations in 3 dimensions"},
      {"3 x 3", "1 2 3\n4 5 7\n0 2 -1\n", "2 1 0\n3 5 9\n1 1 1\n", 3, 3,
       "3 observations in 3 dimensions"},
      {"4 x 2, the target on a line", "1 2\n2 3\n5 1\n7 7\n", "1 2\n2 4\n3 6\n4 8\n", 4, 2,
       "rank-deficient (a singular value is 0"},
      {"4 x 2, a constant column in the target", "1 2\n2 3\n5 1\n7 7\n", "1 0\n2 0\n3 0\n5 0\n", 4,
       2, "rank-deficient (a singular value is 0"},
      // Both squares span the plane, but their second columns are orthogonal.
      {"the golden singular_4x2", "1 1\n1 -1\n-1 1\n-1 -1\n", "1 1\n1 -1\n-1 -1\n-1 1\n", 4, 2,
       "rank-deficient (a singular value is 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnalysisRequest request;
    request.reference = ConfigurationOf(c.reference, c.n, c.p);
    request.target = ConfigurationOf(c.target, c.n, c.p);
    request.arrangements = 10;
    try {
      AnalysisResult result = Analyze(request);
      ADD_FAILURE() << "no error; HᵀH - I up to "
                    << static_cast<double>(OrthogonalityError(result.rotation, c.p));
    } catch (const Error& e) {
      EXPECT_EQ(ReportOf(e), "207 at svdcmp");
      EXPECT_NE(e.message.find(c.words), std::string::npos) << e.message;
      EXPECT_NE(e.message.find("no rotation is unique"), std::string::npos) << e.message;
    }
    EXPECT_EQ(ConsoleReport(c.reference, c.target, c.n, c.p, 10), "status 0");
  }
}

// Small integer configurations, a third with the target on a line and a third
// with a constant column: every H reported is a rotation, every other call 207.
TEST(Analyze, EveryReportedHIsARotation) {
  std::mt19937 random(18);
  int reported = 0, refused = 0;
  for (int trial = 0; trial < 600; ++trial) {
    SCOPED_TRACE(trial);
    const int n = 2 + static_cast<int>(random() % 5), p = 1 + static_cast<int>(random() % 3);
    auto small = [&random] { return static_cast<Extended>(static_cast<int>(random() % 19) - 9); };
    AnalysisRequest request;
    for (Configuration* c : {&request.reference, &request.target}) {
      c->rows = n;
      c->columns = p;
      for (int k = 0; k < n * p; ++k) c->values.push_back(small());
    }
    std::vector<Extended>& y = request.target.values;
    const int kind = trial % 3, column = static_cast<int>(random() % static_cast<unsigned>(p));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < p; ++j) {
        Extended& v = y[static_cast<std::size_t>(i * p + j)];
        if (kind == 1) v = y[static_cast<std::size_t>(i * p)] * static_cast<Extended>(j + 1);
        if (kind == 2 && j == column) v = 1.0L;
      }
    try {
      AnalysisResult result = Analyze(request);
      ++reported;
      EXPECT_GT(n, p);
      EXPECT_LE(OrthogonalityError(result.rotation, p), RotationTolerance);
    } catch (const Error& e) {
      ++refused;
      // Besides 207: 200, a configuration with no variation at all, and 205, a
      // nearly rank-one cross-product that overflows the decomposition.
      EXPECT_TRUE(e.code == InvalidFloatingPointOperation || e.code == DivisionByZero ||
                  e.code == FloatingPointOverflow)
          << e.code << " " << e.message;
    }
  }
  // Both paths were taken, many times each.
  EXPECT_GT(reported, 100);
  EXPECT_GT(refused, 100);
}

std::size_t HeapInUse() { return mallinfo2().uordblks; }

// Failures skip their procedures' releases; the call gives back all they held.
TEST(Analyze, FailingCallsInALoopLeaveTheHeapAsItWas) {
  for (const FailureCase& c : FailureCases()) {
    SCOPED_TRACE(c.name);
    AnalysisRequest request;
    request.reference = ConfigurationOf(c.reference, c.n, c.p);
    request.target = ConfigurationOf(c.target, c.n, c.p);
    request.arrangements = c.permutations;
    auto fail = [&] {
      try {
        Analyze(request);
      } catch (const Error&) {
      }
    };
    // The first calls start threads and fill the allocator's caches.
    for (int i = 0; i < 300; ++i) fail();
    std::size_t before = HeapInUse();
    // A leak of one small block a call would pass the slack many times over.
    int calls = c.permutations > 0 ? 600 : 10000;
    for (int i = 0; i < calls; ++i) fail();
    EXPECT_LE(HeapInUse(), before + 16384) << calls << " calls";
  }
}

AnalysisRequest RandomRequest(int n, int p, unsigned seed, int permutations) {
  std::string x, y;
  std::srand(seed);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < p; ++j) {
      x += std::to_string(std::rand() % 1000) + " ";
      y += std::to_string(std::rand() % 1000) + " ";
    }
    x += "\n";
    y += "\n";
  }
  AnalysisRequest request;
  request.reference = ConfigurationOf(x, n, p);
  request.target = ConfigurationOf(y, n, p);
  request.arrangements = permutations;
  return request;
}

// Two calls at once, on different inputs, each give the bits of a lone call.
TEST(Analyze, CallsOnTwoThreadsAtOnceGiveTheBitsOfLoneCalls) {
  AnalysisRequest first = RandomRequest(60, 3, 1, 20000), second = RandomRequest(40, 4, 2, 20000);
  AnalysisResult loneFirst = Analyze(first), loneSecond = Analyze(second);
  for (int round = 0; round < 3; ++round) {
    AnalysisResult a, b;
    std::thread other([&] { b = Analyze(second); });
    a = Analyze(first);
    other.join();
    EXPECT_EQ(a.resultsText, loneFirst.resultsText);
    EXPECT_EQ(b.resultsText, loneSecond.resultsText);
    EXPECT_EQ(a.asGood, loneFirst.asGood);
    EXPECT_EQ(b.asGood, loneSecond.asGood);
  }
}

// A caller's interrupt stops a long test soon, as error 255, with the heap and
// the floating-point state as they were.
TEST(Analyze, AnInterruptStopsALongCall) {
  struct Case {
    const char* name;
    AnalysisRequest request;
    int threads;
  } cases[] = {
      // Some minutes of arrangements on every core of this machine.
      {"a long test", RandomRequest(500, 3, 3, 2000000000), 0},
      // Seconds of centring on one core, 5000² · 300 / 2 multiply-adds, before any test.
      {"a long standardisation", RandomRequest(5000, 300, 14, 0), 1},
      // Seconds of decomposition: a cross-product of order 600.
      {"a long decomposition", RandomRequest(700, 600, 15, 0), 1},
  };
  Analyze(RandomRequest(500, 3, 4, 100));  // the threads and caches of a first call
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> interrupt{false};
    c.request.interrupt = &interrupt;
    c.request.threads = c.threads;
    std::size_t heapBefore = HeapInUse();
    FloatState before = ReadFloatState();
    auto started = std::chrono::steady_clock::now();
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      interrupt = true;
    });
    int code = 0;
    try {
      Analyze(c.request);
    } catch (const Error& e) {
      code = e.code;
    }
    auto took = std::chrono::steady_clock::now() - started;
    stopper.join();
    EXPECT_EQ(code, KeyboardInterrupt);
    // Far below what the work would take; the margin is for a busy machine.
    EXPECT_LT(took, std::chrono::milliseconds(1000));
    EXPECT_EQ(ReadFloatState(), before);
    EXPECT_LE(HeapInUse(), heapBefore + 16384);
  }
}

// The non-convergence message reaches the caller before the failure it
// announces (the command line's case, tests/command_line_test.cc): given to
// the hook as it arises, or, without one, carried by the Error.
TEST(Analyze, NoConvergenceIsAMessageToTheCallerThenAFailure) {
  AnalysisRequest request;
  request.reference = ReadDataFile(test::SourcePath("tests/data/far-scales.txt"));
  request.target = ReadDataFile(test::SourcePath("tests/data/far-scales-target.txt"));
  request.arrangements = 100;
  const std::string message = "no convergence in 60 svdcmp iterations";
  auto failureOf = [&] {
    try {
      Analyze(request);
    } catch (const Error& e) {
      return e;
    }
    ADD_FAILURE() << "no failure";
    return Error();
  };
  Error collected = failureOf();
  EXPECT_EQ(collected.code, 207);
  EXPECT_EQ(collected.procedure, "svdcmp");
  EXPECT_NE(collected.message.find("did not converge in 60 iterations"), std::string::npos)
      << collected.message;
  EXPECT_EQ(collected.warnings, std::vector<std::string>{message});
  std::vector<std::string> given;
  // The hook runs as the caller's code: its own warnings go to standard error,
  // and its arithmetic is under the caller's setting, where 1/0 does not trap.
  request.onWarning = [&](const std::string& text) {
    given.push_back(text);
    Warn("the caller saw: " + text);
    volatile long double zero = 0.0L;
    volatile long double infinite = 1.0L / zero;
    EXPECT_TRUE(std::isinf(infinite));
  };
  Error handed = failureOf();
  EXPECT_TRUE(handed.warnings.empty());
  EXPECT_EQ(given, std::vector<std::string>{message});
  EXPECT_EQ(handed.message, collected.message);
  // Up to the arrangement before it, the test is a plain one.
  request.arrangements = 17;
  EXPECT_NO_THROW(Analyze(request));
}

// Every arrangement's statistic, against the definition: FitStatistic on
// PermuteRows' copies drawn one after another from the seed.
TEST(Analyze, DistributionIsEveryArrangementsStatisticInOrder) {
  AnalysisRequest request = RandomRequest(12, 2, 5, 300);
  request.distribution = true;
  request.seed = 12345;
  AnalysisResult result = Analyze(request);
  ASSERT_EQ(result.statistics.size(), 300u);
  EXPECT_EQ(test::HexOf(result.statistics[0]), test::HexOf(result.rss));

  const int n = 12, p = 2;
  test::OwnedMatrix x(n, p), y(n, p), xs(n, p), ys(n, p), z(n, p);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= p; ++j) {
      x.m[i][j] = request.reference.values[static_cast<std::size_t>((i - 1) * p + j - 1)];
      y.m[i][j] = request.target.values[static_cast<std::size_t>((i - 1) * p + j - 1)];
    }
  Standardize(x.m, xs.m, n, p);
  Standardize(y.m, ys.m, n, p);
  RandomState = request.seed;
  std::int64_t asGood = 0;
  for (std::size_t i = 1; i < 300; ++i) {
    PermuteRows(ys.m, p, n, z.m);
    Real48 statistic = FitStatistic(xs.m, z.m, n, p);
    EXPECT_EQ(test::HexOf(static_cast<Extended>(statistic)), test::HexOf(result.statistics[i]))
        << "arrangement " << i;
    if (statistic <= result.rss) ++asGood;
  }
  EXPECT_EQ(asGood, result.asGood);
}


// Slices that cover 2 .. N, taken in any order and on any core count, count
// and draw what the whole test does.
TEST(AnalyzeSlice, SlicesAddUpToTheWholeTest) {
  AnalysisRequest request = RandomRequest(30, 3, 6, 5000);
  request.distribution = true;
  request.seed = 777;
  AnalysisResult whole = Analyze(request);
  struct Cut {
    std::int32_t first, last;
    int threads;
  } cuts[] = {{4001, 5000, 0}, {2, 2, 1}, {3, 1700, 2}, {1701, 4000, 0}};
  std::int64_t asGood = 0;
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.first);
    request.threads = cut.threads;
    ArrangementSlice slice = AnalyzeSlice(request, cut.first, cut.last);
    EXPECT_EQ(test::HexOf(slice.observed), test::HexOf(whole.rss));
    ASSERT_EQ(slice.statistics.size(), static_cast<std::size_t>(cut.last - cut.first + 1));
    for (std::int32_t a = cut.first; a <= cut.last; ++a)
      ASSERT_EQ(test::HexOf(slice.statistics[static_cast<std::size_t>(a - cut.first)]),
                test::HexOf(whole.statistics[static_cast<std::size_t>(a - 1)]))
          << "arrangement " << a;
    asGood += slice.asGood;
  }
  EXPECT_EQ(asGood, whole.asGood);
  // The count of the slices makes the probability and the results text of the whole test.
  request.threads = 0;
  request.distribution = false;
  request.countedAsGood = asGood;
  AnalysisResult counted = Analyze(request);
  EXPECT_EQ(counted.resultsText, whole.resultsText);
  EXPECT_EQ(test::HexOf(counted.probability), test::HexOf(whole.probability));
  request.countedAsGood = -1;
  for (auto [first, last] : {std::pair{1, 10}, std::pair{10, 9}, std::pair{4000, 5001}}) {
    SCOPED_TRACE(first);
    EXPECT_THROW(AnalyzeSlice(request, first, last), Error);
  }
}


Configuration ConfigurationOfTable(const test::Table& t) {
  Configuration c;
  c.rows = static_cast<int>(t.size());
  c.columns = static_cast<int>(t[0].size());
  for (const auto& row : t)
    for (double v : row) c.values.push_back(v);
  return c;
}

double DeterminantOf(const std::vector<Extended>& h, int p) {
  if (p == 1) return static_cast<double>(h[0]);
  if (p == 2) return static_cast<double>(h[0] * h[3] - h[1] * h[2]);
  return static_cast<double>(h[0] * (h[4] * h[8] - h[5] * h[7]) -
                             h[1] * (h[3] * h[8] - h[5] * h[6]) +
                             h[2] * (h[3] * h[7] - h[4] * h[6]));
}

// m12 of the best proper rotation in double: 1 - (Σσ - 2 min σ)² when the
// cross-product's determinant is negative, for a configuration pair of full rank.
double ProperM12InDouble(const test::Table& x, const test::Table& y) {
  test::ReferenceFit f = test::FitInDouble(x, y);
  std::size_t p = f.sigma.size();
  std::vector<double> c(p * p, 0.0);
  for (std::size_t i = 0; i < p; ++i)
    for (std::size_t j = 0; j < p; ++j)
      for (std::size_t k = 0; k < f.xs.size(); ++k) c[i * p + j] += f.xs[k][i] * f.ys[k][j];
  double det = p == 1 ? c[0]
               : p == 2 ? c[0] * c[3] - c[1] * c[2]
                        : c[0] * (c[4] * c[8] - c[5] * c[7]) - c[1] * (c[3] * c[8] - c[5] * c[6]) +
                              c[2] * (c[3] * c[7] - c[4] * c[6]);
  double sum = 0, smallest = f.sigma[0];
  for (double s : f.sigma) {
    sum += s;
    smallest = std::min(smallest, s);
  }
  if (det < 0) sum -= 2 * smallest;
  return 1 - sum * sum;
}

test::Table Mirrored(const test::Table& t) {
  test::Table m = t;
  for (auto& row : m) row[0] = -row[0];
  return m;
}

TEST(RotationOnly, TheBestProperRotationAgreesWithADoubleFit) {
  test::Table x3 = test::RandomTable(12, 3, 81), x2 = test::RandomTable(9, 2, 83);
  struct Case {
    const char* name;
    test::Table x, y;
  } cases[] = {
      {"a configuration and its mirror image, 3-D", x3, Mirrored(x3)},
      {"a configuration and its mirror image, 2-D", x2, Mirrored(x2)},
      {"a random pair", test::RandomTable(15, 3, 85), test::RandomTable(15, 3, 86)},
      {"another random pair", test::RandomTable(10, 2, 87), test::RandomTable(10, 2, 88)},
      {"one dimension reversed", test::RandomTable(6, 1, 89), Mirrored(test::RandomTable(6, 1, 89))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnalysisRequest request;
    request.reference = ConfigurationOfTable(c.x);
    request.target = ConfigurationOfTable(c.y);
    request.arrangements = 50;
    AnalysisResult plain = Analyze(request);
    request.rotationOnly = true;
    AnalysisResult proper = Analyze(request);
    int p = plain.p;
    EXPECT_NEAR(DeterminantOf(proper.rotation, p), 1.0, 1e-9);
    EXPECT_NEAR(static_cast<double>(proper.m12), ProperM12InDouble(c.x, c.y), 1e-10);
    std::string plainFit = plain.resultsText.substr(0, plain.resultsText.rfind(" Probability"));
    std::string properFit = proper.resultsText.substr(0, proper.resultsText.rfind(" Probability"));
    if (DeterminantOf(plain.rotation, p) > 0) {
      // Already a rotation: the same fit, bit for bit. The test may differ,
      // for its arrangements are judged by their own proper rotations.
      EXPECT_EQ(proper.turned, 0);
      EXPECT_EQ(properFit, plainFit);
    } else {
      EXPECT_NE(proper.turned, 0);
      EXPECT_GT(proper.rss, plain.rss);
    }
    if (std::string(c.name).find("mirror") != std::string::npos) {
      EXPECT_NE(plainFit.find(" m12                     :"), std::string::npos) << plainFit;
      EXPECT_LT(DeterminantOf(plain.rotation, p), 0);
      EXPECT_NEAR(static_cast<double>(plain.m12), 0.0, 1e-10);
    }
  }
}

// Each arrangement of a rotation-only test is judged by its own proper rotation.
TEST(RotationOnly, EveryArrangementIsFittedWithoutReflection) {
  test::Table x = test::RandomTable(8, 2, 91), y = test::RandomTable(8, 2, 92);
  AnalysisRequest request;
  request.reference = ConfigurationOfTable(x);
  request.target = ConfigurationOfTable(y);
  request.arrangements = 120;
  request.rotationOnly = true;
  request.distribution = true;
  AnalysisResult result = Analyze(request);
  // The arrangements again, by the shuffle's definition from the same state.
  const int n = 8, p = 2;
  std::uint32_t state = 0;
  int turnedSome = 0;
  for (std::size_t a = 1; a < result.statistics.size(); ++a) {
    std::vector<int> idx(n + 1);
    ShuffleIndices(state, n, idx.data());
    test::Table shuffled;
    for (int k = 1; k <= n; ++k) shuffled.push_back(y[static_cast<std::size_t>(idx[static_cast<std::size_t>(k)] - 1)]);
    double m12 = ProperM12InDouble(x, shuffled);
    double rss = 2 * (1 - std::sqrt(1 - m12));
    EXPECT_NEAR(static_cast<double>(result.statistics[a]), rss, 1e-10) << "arrangement " << a + 1;
    if (std::fabs(static_cast<double>(result.statistics[a]) -
                  test::FitInDouble(x, shuffled).rss) > 1e-6)
      ++turnedSome;
  }
  (void)p;
  EXPECT_GT(turnedSome, 0) << "some arrangements needed the turn";
}

// Target rows alike within each stratum: a shuffle within strata changes
// nothing, so every arrangement fits exactly as the observed one, while a
// shuffle across strata would not.
TEST(Strata, ArrangementsKeepRowsInTheirStratum) {
  test::Table x = test::RandomTable(12, 2, 93), y;
  std::vector<std::string> labels;
  test::Table centres = test::RandomTable(4, 2, 94);
  for (int i = 0; i < 12; ++i) {
    labels.push_back("plot " + std::to_string(i % 4));
    y.push_back(centres[static_cast<std::size_t>(i % 4)]);
  }
  AnalysisRequest request;
  request.reference = ConfigurationOfTable(x);
  request.target = ConfigurationOfTable(y);
  request.arrangements = 200;
  request.distribution = true;
  request.strata = labels;
  AnalysisResult restricted = Analyze(request);
  for (std::size_t a = 0; a < restricted.statistics.size(); ++a)
    ASSERT_EQ(test::HexOf(restricted.statistics[a]), test::HexOf(restricted.rss)) << a;
  EXPECT_EQ(restricted.asGood, 199);
  request.strata.clear();
  AnalysisResult free = Analyze(request);
  EXPECT_LT(free.asGood, 199) << "shuffles across the strata do change the fit";
}

// One stratum holding every row is the unrestricted test, bit for bit.
// A caller of the library itself, not only the front ends, has a missing label refused.
TEST(Strata, AMissingLabelIsRefusedByTheCall) {
  for (const char* missing : {"NA", "", " nan "}) {
    SCOPED_TRACE(missing);
    AnalysisRequest request = RandomRequest(6, 2, 21, 20);
    request.strata = {"a", "a", "b", missing, "b", "a"};
    try {
      Analyze(request);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.code, InvalidNumericFormat);
      EXPECT_NE(e.message.find("the stratum of row 4"), std::string::npos) << e.message;
    }
  }
}

TEST(Strata, OneStratumOfEveryRowIsThePlainTest) {
  AnalysisRequest request = RandomRequest(40, 3, 9, 3000);
  request.distribution = true;
  AnalysisResult plain = Analyze(request);
  request.strata.assign(40, "all");
  AnalysisResult one = Analyze(request);
  EXPECT_EQ(one.resultsText, plain.resultsText);
  EXPECT_EQ(one.asGood, plain.asGood);
  ASSERT_EQ(one.statistics.size(), plain.statistics.size());
  for (std::size_t a = 0; a < one.statistics.size(); ++a)
    ASSERT_EQ(test::HexOf(one.statistics[a]), test::HexOf(plain.statistics[a])) << a;
}


// Every pair's figures are those of a lone call on that pair (which standardises both of
// its configurations itself, where the pairs standardise each configuration once).
TEST(AnalyzePairs, EachPairIsItsLoneAnalysis) {
  std::vector<Configuration> six;
  for (unsigned c = 0; c < 6; ++c) six.push_back(RandomRequest(25, 3, 100 + c, 0).reference);
  std::vector<std::string> strata;
  for (int i = 0; i < 25; ++i) strata.push_back(i % 3 ? "a" : "b");
  for (int threads : {1, 3, 0})
  for (bool restricted : {false, true}) {
    SCOPED_TRACE(testing::Message() << threads << " threads, restricted " << restricted);
    AnalysisRequest options;
    options.arrangements = 500;
    options.seed = 3;
    options.threads = threads;
    if (restricted) {
      options.rotationOnly = true;
      options.strata = strata;
    }
    PairsResult all = AnalyzePairs(six, options);
    ASSERT_EQ(all.pairs.size(), 15u);
    std::vector<Extended> fractions;
    for (const PairResult& pair : all.pairs) fractions.push_back(pair.pValue);
    std::size_t q = 0;
    for (int i = 0; i < 6; ++i)
      for (int j = i + 1; j < 6; ++j, ++q) {
        const PairResult& pair = all.pairs[q];
        EXPECT_EQ(pair.reference, i);
        EXPECT_EQ(pair.target, j);
        AnalysisRequest lone = options;
        lone.reference = six[static_cast<std::size_t>(i)];
        lone.target = six[static_cast<std::size_t>(j)];
        lone.resultsText = q % 2 == 0;  // the text, formed or not, changes no figure
        AnalysisResult one = Analyze(lone);
        EXPECT_EQ(one.resultsText.empty(), !lone.resultsText);
        EXPECT_EQ(test::HexOf(pair.m12), test::HexOf(one.m12));
        EXPECT_EQ(test::HexOf(pair.rss), test::HexOf(one.rss));
        EXPECT_EQ(test::HexOf(pair.r), test::HexOf(one.r));
        EXPECT_EQ(test::HexOf(pair.probability), test::HexOf(one.probability));
        EXPECT_EQ(pair.asGood, one.asGood);
        EXPECT_EQ(pair.pValue, one.pValue);
        EXPECT_EQ(pair.pHolm, static_cast<double>(HolmAdjusted(fractions)[q]));
        EXPECT_EQ(all.m12[static_cast<std::size_t>(i * 6 + j)], one.m12);
        EXPECT_EQ(all.m12[static_cast<std::size_t>(j * 6 + i)], one.m12);
      }
    for (int i = 0; i < 6; ++i) EXPECT_EQ(all.m12[static_cast<std::size_t>(i * 7)], 0.0L);
  }
}

// AnalyzePairs runs whole analyses on the workers' 64 KiB stacks: a lone call,
// failing or not, must leave room there for a signal frame and a margin.
struct StackUse {
  AnalysisRequest request;
  bool failed = false;
  std::size_t bytes = 0;
};

void* AnalyzeOnMarkedStack(void* argument) {
  auto* use = static_cast<StackUse*>(argument);
  try {
    Analyze(use->request);
  } catch (const Error&) {
    use->failed = true;
  }
  return nullptr;
}

TEST(AnalyzePairs, ALoneAnalysisFitsAWorkersStack) {
  constexpr std::size_t Budget = 32 * 1024, Marked = 1 << 20;
  struct Case {
    const char* name;
    AnalysisRequest request;
    bool fails;
  };
  std::vector<Case> cases = {
      {"a test", RandomRequest(40, 5, 7, 200), false},
      {"strata, rotation only", RandomRequest(30, 3, 8, 200), false},
      {"rank-deficient: an Error unwinds", RandomRequest(4, 6, 9, 10), true}};
  for (int i = 0; i < 30; ++i) cases[1].request.strata.push_back(i % 3 ? "a" : "b");
  cases[1].request.rotationOnly = true;
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.request.threads = 1;
    c.request.resultsText = false;
    std::vector<unsigned char> stack(Marked, 0xA5);
    StackUse use{c.request};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, stack.data(), stack.size());
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, AnalyzeOnMarkedStack, &use), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    // The stack grows down: the untouched bytes are those at its low end.
    std::size_t untouched = 0;
    while (untouched < stack.size() && stack[untouched] == 0xA5) ++untouched;
    EXPECT_EQ(use.failed, c.fails);
    EXPECT_LT(stack.size() - untouched, Budget);
  }
}

// Two callers at once: one has the worker pool, the other threads of its own,
// and each gets the pairs of a caller alone.
TEST(AnalyzePairs, TwoCallersAtOnceEachGetTheLoneCallersPairs) {
  std::vector<Configuration> five;
  for (unsigned c = 0; c < 5; ++c) five.push_back(RandomRequest(20, 3, 300 + c, 0).reference);
  AnalysisRequest options;
  options.arrangements = 300;
  const PairsResult alone = AnalyzePairs(five, options);
  PairsResult first, second;
  std::thread other([&] { second = AnalyzePairs(five, options); });
  first = AnalyzePairs(five, options);
  other.join();
  for (const PairsResult* both : {&first, &second}) {
    ASSERT_EQ(both->pairs.size(), alone.pairs.size());
    for (std::size_t q = 0; q < alone.pairs.size(); ++q) {
      SCOPED_TRACE(q);
      EXPECT_EQ(test::HexOf(both->pairs[q].rss), test::HexOf(alone.pairs[q].rss));
      EXPECT_EQ(both->pairs[q].asGood, alone.pairs[q].asGood);
    }
  }
}

// Among many pairs a failure says which pair met it: the first in pair order,
// as a run of the pairs one by one would meet it.
TEST(AnalyzePairs, AFailureNamesItsPair) {
  std::vector<Configuration> three;
  for (unsigned c = 0; c < 3; ++c) three.push_back(RandomRequest(5, 2, 200 + c, 0).reference);
  // Rows all alike cannot be scaled (at n = 5; at some n the rounding of the
  // means leaves a variation of rounding errors).
  three[2].values.assign(three[2].values.size(), 1.0L);
  AnalysisRequest options;
  options.arrangements = 10;
  struct Case {
    const char* name;
    std::vector<std::string> names;
    std::string starts;
  };
  const Case cases[] = {
      {"named", {"a.csv", "b.csv", "c.csv"}, "the pair of \"a.csv\" and \"c.csv\": "},
      {"unnamed", {"", "", ""}, "the pair of configurations 1 and 3 (counted from 1): "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t k = 0; k < 3; ++k) three[k].name = c.names[k];
    // The rest of the words are those of the pair's lone analysis.
    AnalysisRequest lone = options;
    lone.reference = three[0];
    lone.target = three[2];
    std::string loneWords;
    try {
      Analyze(lone);
    } catch (const Error& e) {
      loneWords = e.message;
    }
    ASSERT_FALSE(loneWords.empty());
    try {
      AnalyzePairs(three, options);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.code, DivisionByZero);
      EXPECT_EQ(e.message, c.starts + loneWords);
    }
  }
}

// Worked by hand from the definitions (R's p.adjust gives the same):
// p = 0.01, 0.04, 0.03, 0.005, NaN; m = 4 taking part, sorted 0.005, 0.01, 0.03, 0.04.
// Holm: 4·0.005 = 0.02, 3·0.01 = 0.03, 2·0.03 = 0.06, 1·0.04 = 0.04 → running
// maximum 0.02, 0.03, 0.06, 0.06. BH: 4/4·0.04 = 0.04, 4/3·0.03 = 0.04,
// 4/2·0.01 = 0.02, 4/1·0.005 = 0.02 → running minimum from the top 0.04,
// 0.04, 0.02, 0.02.
TEST(AdjustedProbabilities, HolmAndBenjaminiHochbergByHand) {
  const Extended nan = __builtin_nanl("");
  std::vector<Extended> p = {0.01L, 0.04L, 0.03L, 0.005L, nan};
  std::vector<Extended> holm = HolmAdjusted(p), bh = BenjaminiHochbergAdjusted(p);
  const double holmByHand[] = {0.03, 0.06, 0.06, 0.02};
  const double bhByHand[] = {0.02, 0.04, 0.04, 0.02};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(static_cast<double>(holm[i]), holmByHand[i], 1e-15);
    EXPECT_NEAR(static_cast<double>(bh[i]), bhByHand[i], 1e-15);
  }
  EXPECT_TRUE(std::isnan(holm[4]));
  EXPECT_TRUE(std::isnan(bh[4]));
  // Large probabilities stop at 1.
  std::vector<Extended> big = HolmAdjusted({0.5L, 0.6L, 0.7L});
  EXPECT_EQ(big[0], 1.0L);
  EXPECT_EQ(big[2], 1.0L);
}

// The p-value a user compares is the fraction itself: the compiler's reading of
// the decimal literal is the correctly rounded quotient, an independent source.
TEST(ProbabilityFraction, IsTheQuotientRoundedOnce) {
  struct Case {
    const char* name;
    std::int64_t asGood, arrangements;
    double expected;
  };
  const Case cases[] = {
      {"the least of 999 shuffles", 0, 1000, 0.001},
      {"a third", 0, 3, 1.0 / 3.0},
      {"every shuffle as good", 99, 100, 1.0},
      {"seven of 9999", 7, 10000, 0.0008},
      {"past 2^31 arrangements", 41, 4294967296LL, 42.0 / 4294967296.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ProbabilityFraction(c.asGood, c.arrangements), c.expected);
  }
  EXPECT_TRUE(std::isnan(ProbabilityFraction(0, 0)));
  // Analyze gives it beside the analysis's own Real48 figure, a few units away.
  AnalysisRequest request = RandomRequest(12, 2, 7, 0);
  request.arrangements = 1000;
  AnalysisResult result = Analyze(request);
  EXPECT_EQ(result.pValue, static_cast<double>(result.asGood + 1) / 1000.0);
  EXPECT_NEAR(static_cast<double>(result.probability), result.pValue, 1e-11);
}

// The results file's own failures, as the dialogue reports them for the same name.
TEST(Analyze, ResultsFileFailuresComeBackWithTheirCodes) {
  test::TempDir dir;
  dir.Write("kept.txt", "a file the call must not touch");
  struct Case {
    const char* name;
    std::string results;
    int code;
  } cases[] = {
      {"a folder that does not exist", dir.File("missing/res.txt"), PathNotFound},
      {"a folder as the file", dir.path, AccessDenied},
      {"a full device", "/dev/full", DiskWriteError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnalysisRequest request = RandomRequest(10, 2, 11, 99);
    request.resultsFile = c.results;
    try {
      Analyze(request);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.code, c.code) << e.message;
      EXPECT_EQ(e.procedure, "AnalyzeAndReport");
    }
  }
  EXPECT_EQ(dir.Read("kept.txt"), "a file the call must not touch");
  // The failures are over with their calls: the next call on this thread meets none of them,
  // a test with its distribution on every core included.
  AnalysisRequest next;
  next.reference = ReadDataFile(test::SourcePath("examples/ordination.txt"));
  next.target = ReadDataFile(test::SourcePath("examples/survey.txt"));
  next.arrangements = 1000;
  EXPECT_NO_THROW(Analyze(next));
}

// A heap too small for the analysis is 203 from the call, not the end of the process:
// from the sizes, before anything is allocated, when its matrices alone cannot fit, and
// from the allocation that fails when only what comes after them cannot.
[[noreturn]] void AnalyzeInASmallAddressSpace(rlim_t room, bool fromTheSizes) {
  // The configurations fit; the analysis's dozen matrices of 2000 x 200 do not.
  AnalysisRequest request = RandomRequest(2000, 200, 12, 0);
  request.threads = 1;
  std::ifstream status("/proc/self/status");
  std::string line;
  rlim_t mapped = 0;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) mapped = std::stoull(line.substr(7)) << 10;
  rlimit limit{mapped + room, mapped + room};
  setrlimit(RLIMIT_AS, &limit);
  int code = 0;
  try {
    Analyze(request);
  } catch (const Error& e) {
    code = e.code;
    const std::regex sizes("an analysis of 2000 rows of 200 needs at least ([0-9]+) bytes for its "
                           "matrices, and ([0-9]+) are available .*");
    std::smatch found;
    const bool refusedFromSizes = std::regex_match(e.message, found, sizes);
    if (refusedFromSizes != fromTheSizes) {
      std::fprintf(stderr, "%s\n", e.message.c_str());
      _exit(1);
    }
    if (refusedFromSizes &&
        (std::stoull(found[1]) <= std::stoull(found[2]) || std::stoull(found[2]) > room)) {
      std::fprintf(stderr, "%s\n", e.message.c_str());
      _exit(2);
    }
  }
  _exit(code);
}

TEST(Analyze, AHeapShortageInASmallAddressSpaceComesBackAs203) {
  EXPECT_EXIT(AnalyzeInASmallAddressSpace(rlim_t{32} << 20, true),
              ::testing::ExitedWithCode(HeapOverflow), "");
  EXPECT_EXIT(AnalyzeInASmallAddressSpace(rlim_t{90} << 20, false),
              ::testing::ExitedWithCode(HeapOverflow), "");
}

double CpuSeconds(int who) {
  rusage usage;
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// A call capped to one core computes on the calling thread alone: the
// process's processor time is the thread's, and the bits are those of every core.
TEST(Analyze, ACallCappedToOneCoreRunsOnTheCallingThread) {
  AnalysisRequest request = RandomRequest(500, 3, 13, 40000);
  AnalysisResult everyCore = Analyze(request);
  request.threads = 1;
  double process = CpuSeconds(RUSAGE_SELF), thread = CpuSeconds(RUSAGE_THREAD);
  AnalysisResult oneCore = Analyze(request);
  process = CpuSeconds(RUSAGE_SELF) - process;
  thread = CpuSeconds(RUSAGE_THREAD) - thread;
  EXPECT_EQ(oneCore.resultsText, everyCore.resultsText);
  EXPECT_EQ(oneCore.asGood, everyCore.asGood);
  EXPECT_GT(thread, 0.05) << "the call was long enough to tell";
  EXPECT_LT(process, thread * 1.1 + 0.02) << "other threads computed for a call of one core";
}

}  // namespace
}  // namespace procrustes
