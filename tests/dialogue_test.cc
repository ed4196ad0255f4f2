// The whole binary with the dialogue piped in: console bytes and exit codes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "console.h"
#include "test_support.h"

namespace procrustes::test {
namespace {

const char* const Reference3x2 = "1 2\r\n3 5\r\n4 1\r\n";
const char* const Target3x2 = "2 1\r\n5 3\r\n1 4\r\n";

struct Fixture {
  TempDir dir;
  Fixture() {
    dir.Write("ref.txt", Reference3x2);
    dir.Write("tgt.txt", Target3x2);
  }
  RunResult Run(const std::string& answers, const std::string& binary = PROCRUSTES_BINARY) const {
    return RunBinary(binary, answers, dir.path);
  }
};

TEST(Dialogue, NormalRunShowsTheWholeConsoleInEveryBuild) {
  for (const std::string& binary : ProgramBuilds()) {
    SCOPED_TRACE(binary);
    Fixture f;
    RunResult r = f.Run(Answers("ref.txt", "tgt.txt", "3", "2", "0", "res.txt"), binary);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, ConsoleOfNormalRun());
  }
}

TEST(Dialogue, AnswerLayouts) {
  struct Case {
    const char* name;
    std::string answers;
  } cases[] = {
      {"empty lines before numbers are skipped",
       "ref.txt\r\ntgt.txt\r\n\r\n\r\n3\r\n\n2\r\n \t\r\n0\r\nres.txt\r\n"},
      {"the rest of a number's line is dropped",
       Answers("ref.txt", "tgt.txt", "3 8", "2 x", "0", "res.txt")},
      {"lone LF line ends", "ref.txt\ntgt.txt\n3\n2\n0\nres.txt\n"},
      {"65536 permutations run none", Answers("ref.txt", "tgt.txt", "3", "2", "65536", "res.txt")},
      {"hexadecimal counts", Answers("ref.txt", "tgt.txt", "$3", "+2", "-0", "res.txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    RunResult r = f.Run(c.answers);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, ConsoleOfNormalRun());
  }
}

// Console text of a run that fails after `prompts` prompts.
std::string ConsoleUpToPrompt(int prompts) {
  std::string all = ConsoleBeforeWorking();
  std::size_t cut = all.size();
  for (int i = 6; i > prompts; --i) cut = all.rfind(" Enter ", cut - 1);
  return all.substr(0, cut);
}

TEST(Dialogue, FailuresEndWithTheirCodeAndReport) {
  struct Case {
    const char* name;
    std::string answers;
    int status;
    std::string console;
  } cases[] = {
      {"missing reference file", Answers("none.txt", "tgt.txt", "3", "2", "0", "res.txt"), 2,
       ConsoleBeforeWorking() +
           "\r\n Working.......\r\nRuntime error 002 at ReadConfigurations.\r\n"},
      {"missing target file", Answers("ref.txt", "none.txt", "3", "2", "0", "res.txt"), 2,
       ConsoleBeforeWorking() +
           "\r\n Working.......\r\nRuntime error 002 at ReadConfigurations.\r\n"},
      {"missing folder", Answers("no/ref.txt", "tgt.txt", "3", "2", "0", "res.txt"), 3,
       ConsoleBeforeWorking() +
           "\r\n Working.......\r\nRuntime error 003 at ReadConfigurations.\r\n"},
      {"letters as a count", Answers("ref.txt", "tgt.txt", "12abc", "2", "0", "res.txt"), 106,
       ConsoleUpToPrompt(3) + "Runtime error 106 at Main.\r\n"},
      {"a decimal count", Answers("ref.txt", "tgt.txt", "3", "1.5", "0", "res.txt"), 106,
       ConsoleUpToPrompt(4) + "Runtime error 106 at Main.\r\n"},
      {"too many observations, no file opened",
       Answers("none.txt", "none.txt", "6553", "2", "0", "res.txt"), 203,
       ConsoleBeforeWorking() + " Number of Observations above 6552 cannot be analysed\r\nRuntime "
                                "error 203 at Main.\r\n"},
      {"too many dimensions, no file opened",
       Answers("none.txt", "none.txt", "3", "16000", "0", "res.txt"), 203,
       ConsoleBeforeWorking() +
           " Number of Dimensions above 6552 cannot be analysed\r\nRuntime error 203 at Main.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    RunResult r = f.Run(c.answers);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.output, c.console);
    EXPECT_FALSE(f.dir.Exists("res.txt"));
  }
}

TEST(Dialogue, InvalidConfigurationValue) {
  Fixture f;
  f.dir.Write("bad.txt", "1 2\r\n1.5,2.5 3\r\n4 1\r\n");
  RunResult r = f.Run(Answers("ref.txt", "bad.txt", "3", "2", "0", "res.txt"));
  EXPECT_EQ(r.status, 106);
  EXPECT_EQ(r.output, ConsoleBeforeWorking() +
                          "\r\n Working.......\r\nRuntime error 106 at ReadConfigurations.\r\n");
}

// Standard output a pipe whose reader has gone: a write fault with its code,
// not a death by SIGPIPE.
TEST(Dialogue, ClosedOutputPipeIsAWriteFault) {
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  close(output[0]);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(output[1], 1);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    execl(PROCRUSTES_BINARY, PROCRUSTES_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(output[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 160);
}

}  // namespace
}  // namespace procrustes::test
