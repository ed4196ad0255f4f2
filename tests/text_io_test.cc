// The whole binary at the edges of its input and output: token, name and count
// limits, warnings, the console stream shared by empty names, a file-size limit.
// The failures and their words are in dialogue_test.cc.
#include <gtest/gtest.h>

#include <algorithm>

#include "console.h"
#include "test_support.h"

namespace procrustes::test {
namespace {

const std::string ConsoleBeforeAnalysis = ConsoleBeforeWorking() + "\r\n Working.......\r\n";

// A 3 x 2 pair whose results were checked by hand (tests/analysis_test.cc),
// run with n = 3, p = 2 and 10 permutations.
std::string Golden(const std::string& file) {
  return ReadFileBytes(SourcePath("tests/golden/swapped_columns_3x2/" + file));
}

// The 12 x 3 pair checked against the independent fit, run with 1000 permutations.
std::string Golden12(const std::string& file) {
  return ReadFileBytes(SourcePath("tests/golden/general_12x3/" + file));
}

const std::string Name255(255, 'n');

struct Folder {
  TempDir dir;
  Folder() {
    dir.Write("ref.txt", Golden("reference.txt"));
    dir.Write("tgt.txt", Golden("target.txt"));
    dir.Write(Name255, Golden("reference.txt"));
  }
  RunResult Run(const std::string& answers) const {
    return RunBinary(PROCRUSTES_BINARY, answers, dir.path);
  }
};

std::string Answers3x2(const std::string& reference, const std::string& target,
                       const std::string& results = "res.txt") {
  return Answers(reference, target, "3", "2", "10", results);
}

// Up to its limit every token and name reads as it always did.
TEST(Limits, TokensNamesAndCountsUpToTheirLimitsReadWhole) {
  struct Case {
    const char* name;
    std::string target;  // file contents, or empty for tgt.txt
    std::string answers;
    std::string results;
  } cases[] = {
      {"a configuration token of 64 characters",
       "2 1\r\n5 3\r\n" + std::string(63, '0') + "1 4\r\n", Answers3x2("ref.txt", "t64.txt"),
       "res.txt"},
      {"an answer of 32 characters", "",
       Answers("ref.txt", "tgt.txt", std::string(31, '0') + "3", "+" + std::string(30, '0') + "2",
               std::string(30, '0') + "10", "res.txt"),
       "res.txt"},
      {"names of 255 characters", "", Answers3x2(Name255, "tgt.txt", Name255.substr(1) + "r"),
       Name255.substr(1) + "r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder f;
    if (!c.target.empty()) f.dir.Write("t64.txt", c.target);
    RunResult r = f.Run(c.answers);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, ConsoleOfNormalRun());
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(f.dir.Read(c.results), Golden("results.txt"));
  }
}

// A run that goes on where a user would not guess says so; the exit status,
// the console and the results stay as they were.
TEST(Warnings, SurprisesAreSaidAndChangeNothing) {
  struct Case {
    const char* name;
    std::string target;
    std::string answers;
    std::string console;
    std::string warning;
  } cases[] = {
      {"a row on two lines", "2\r\n1\r\n5 3\r\n1 4\r\n", Answers3x2("ref.txt", "t.txt"),
       ConsoleOfNormalRun(),
       "\"t.txt\", line 1 holds fewer than 2 values: row 1 continues on line 2"},
      {"values after the p-th, said once", "2 1 9\r\n5 3\r\n1 4 8 8\r\n",
       Answers3x2("ref.txt", "t.txt"), ConsoleOfNormalRun(),
       "\"t.txt\", line 1: values after the 2 values of row 1 are ignored"},
      {"the answers end before the sixth prompt", "", "ref.txt\r\ntgt.txt\r\n3\r\n2\r\n10\r\n",
       ConsoleBeforeAnalysis + Golden("results.txt") + "\r\n Finished \r\n",
       "standard input ended before the answer to \"Enter File Name for Results\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder f;
    f.dir.Write("t.txt", c.target);
    RunResult r = f.Run(c.answers);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, c.console);
    EXPECT_EQ(r.errors.rfind("procrustes: warning: " + c.warning, 0), 0u) << r.errors;
    EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
    if (f.dir.Exists("res.txt")) {
      EXPECT_EQ(f.dir.Read("res.txt"), Golden("results.txt"));
    }
  }
}

TEST(Warnings, AShortConfigurationSaysHowManyRowsItHad) {
  Folder f;
  f.dir.Write("short.txt", "1 2\r\n3 5\r\n");
  RunResult r = f.Run(Answers3x2("short.txt", "tgt.txt"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, ConsoleOfNormalRun());
  EXPECT_EQ(r.errors,
            "procrustes: warning: \"short.txt\" ends after 2 rows, of the 3 rows of 2 values "
            "asked for: the missing values are taken as 0\n");
}

// Both configurations after the answers on standard input, the results on
// standard output: one stream in program order, whatever the pipe delivers
// at each read, and from a regular file as from a pipe.
TEST(ConsoleStream, EmptyNamesReadAndWriteThroughTheConsole) {
  const std::string rows = Golden12("reference.txt") + Golden12("target.txt");
  const std::string finished = "\r\n Finished \r\n";
  struct Case {
    const char* name;
    std::string input;
    bool fromFile;
    std::string console;  // the results file is then results.txt
  } cases[] = {
      {"configurations piped", Answers("", "", "12", "3", "1000", "results.txt") + rows, false,
       ConsoleOfNormalRun()},
      {"configurations from a file", Answers("", "", "12", "3", "1000", "results.txt") + rows, true,
       ConsoleOfNormalRun()},
      {"results to a pipe", Answers("reference.txt", "target.txt", "12", "3", "1000", ""), false,
       ConsoleBeforeAnalysis + Golden12("results.txt") + finished},
      {"everything on the console", Answers("", "", "12", "3", "1000", "") + rows, false,
       ConsoleBeforeAnalysis + Golden12("results.txt") + finished},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("reference.txt", Golden12("reference.txt"));
    dir.Write("target.txt", Golden12("target.txt"));
    RunOptions options;
    options.workingDir = dir.path;
    options.inputFromFile = c.fromFile;
    RunResult r = RunBinary(PROCRUSTES_BINARY, c.input, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, c.console);
    EXPECT_EQ(r.errors, "");
    if (dir.Exists("results.txt")) {
      EXPECT_EQ(dir.Read("results.txt"), Golden12("results.txt"));
    }
  }
}

// Under ulimit -f the results file ends with a disk write error and its
// report, keeping what was handed to the system, instead of SIGXFSZ.
TEST(FileSizeLimit, IsADiskWriteError) {
  struct Case {
    const char* name;
    long long limit;
    const char* words;
  } cases[] = {
      {"a limit at a block end", 1024,
       "cannot write the results file \"results.txt\": the file-size limit is reached"},
      {"a limit inside a block", 1000,
       "cannot write the results file \"results.txt\": the disk is full or the file-size limit is "
       "reached"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("reference.txt", Golden12("reference.txt"));
    dir.Write("target.txt", Golden12("target.txt"));
    RunOptions options;
    options.workingDir = dir.path;
    options.fileSizeLimit = c.limit;
    RunResult r = RunBinary(PROCRUSTES_BINARY, Golden12("answers.txt"), options);
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(r.output, ConsoleBeforeAnalysis + "Runtime error 101 at AnalyzeAndReport.\r\n");
    EXPECT_EQ(r.errors.rfind(std::string("procrustes: ") + c.words, 0), 0u) << r.errors;
    EXPECT_EQ(dir.Read("results.txt"),
              Golden12("results.txt").substr(0, static_cast<std::size_t>(c.limit)));
  }
}

}  // namespace
}  // namespace procrustes::test
