// The dialogue on a pseudo-terminal: each prompt is on the screen before the answer
// is typed, and Ctrl-C at a prompt ends the run with 255.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "test_support.h"

namespace procrustes::test {
namespace {

struct Terminal {
  int master = -1;
  pid_t child = -1;
  std::string screen;

  // errorFile, when given, takes standard error away from the terminal;
  // arguments, when given, run the command line instead of the dialogue.
  explicit Terminal(const std::string& folder, const std::string& errorFile = "",
                    std::vector<std::string> arguments = {}) {
    arguments.insert(arguments.begin(), PROCRUSTES_BINARY);
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
      if (chdir(folder.c_str()) != 0) _exit(126);
      if (!errorFile.empty() && freopen(errorFile.c_str(), "w", stderr) == nullptr) _exit(125);
      execv(PROCRUSTES_BINARY, argv.data());
      _exit(127);
    }
  }
  ~Terminal() {
    if (master >= 0) close(master);
  }

  // Reads the screen until `text` appears after `from`, or 60 s pass: a bound for a failure, long enough for a sanitizer build on a loaded machine.
  bool WaitFor(const std::string& text, std::size_t from = 0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (screen.find(text, from) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char chunk[512];
      ssize_t got = read(master, chunk, sizeof chunk);
      if (got <= 0) return false;
      screen.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
  }
  void Type(const std::string& keys) {
    ssize_t put = write(master, keys.data(), keys.size());
    (void)put;
  }
  int Status() {
    // Drain the screen so the child is never blocked on output.
    char chunk[512];
    while (read(master, chunk, sizeof chunk) > 0) {
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

TEST(Terminal, EachPromptIsShownBeforeTheAnswerIsTyped) {
  TempDir dir;
  dir.Write("ref.txt", "1 2\r\n3 5\r\n4 1\r\n");
  dir.Write("tgt.txt", "2 1\r\n5 3\r\n1 4\r\n");
  Terminal t(dir.path);
  const char* prompts[] = {" Enter File Name for Reference Configuration: ",
                           " Enter File Name for Target Configuration   : ",
                           " Enter Number of Observations               : ",
                           " Enter Number of Dimensions                 : ",
                           " Enter Number of Permutations               : ",
                           " Enter File Name for Results                : "};
  const char* answers[] = {"ref.txt\r", "tgt.txt\r", "3\r", "2\r", "0\r", "res.txt\r"};
  std::size_t from = 0;
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(prompts[i]);
    ASSERT_TRUE(t.WaitFor(prompts[i], from)) << t.screen;
    from = t.screen.size();
    t.Type(answers[i]);
  }
  // The terminal turns each LF into CR LF, so only the text is matched.
  ASSERT_TRUE(t.WaitFor(" Finished ", from)) << t.screen;
  EXPECT_EQ(t.Status(), 0);
}

// A decomposition that does not converge (the 17th shuffle of tests/data's
// pair): the message, then at once the report of 207, with nothing typed
// after the answers; a wait for Enter would keep the report off the screen.
TEST(Terminal, NoConvergenceIsReportedWithoutAWait) {
  TempDir dir;
  dir.Write("ref.txt", ReadFileBytes(SourcePath("tests/data/far-scales.txt")));
  dir.Write("tgt.txt", ReadFileBytes(SourcePath("tests/data/far-scales-target.txt")));
  Terminal t(dir.path, dir.File("errors.txt"));
  ASSERT_TRUE(t.WaitFor(" Enter File Name for Reference Configuration: ")) << t.screen;
  t.Type("ref.txt\rtgt.txt\r6\r2\r20\rres.txt\r");
  // The terminal turns each LF into CR LF, so only the texts are matched.
  ASSERT_TRUE(t.WaitFor("no convergence in 60 svdcmp iterations")) << t.screen;
  std::size_t message = t.screen.find("no convergence");
  ASSERT_TRUE(t.WaitFor("Runtime error 207 at svdcmp.", message)) << t.screen;
  EXPECT_EQ(t.Status(), 207);
}

TEST(Terminal, CtrlCAtAPromptEndsWith255AndNoReport) {
  TempDir dir;
  Terminal t(dir.path);
  ASSERT_TRUE(t.WaitFor(" Enter File Name for Reference Configuration: ")) << t.screen;
  t.Type("ref.txt\r");
  ASSERT_TRUE(t.WaitFor(" Enter File Name for Target Configuration   : ")) << t.screen;
  t.Type("\x03");
  EXPECT_EQ(t.Status(), 255);
  EXPECT_EQ(t.screen.find("Runtime error"), std::string::npos) << t.screen;
}

// A configuration of 200 observations in 20 dimensions, values from a formula.
std::string LargeConfiguration(int shift) {
  std::string text;
  char field[32];
  for (int i = 1; i <= 200; ++i) {
    for (int j = 1; j <= 20; ++j) {
      std::snprintf(field, sizeof field, " %d.%03d", (i * 7 + j * 13 + shift) % 19 - 9,
                    (i * 31 + j * 17 + shift) % 1000);
      text += field;
    }
    text += "\r\n";
  }
  return text;
}

TEST(Terminal, CtrlCDuringTheTestEndsWith255AndNoReport) {
  TempDir dir;
  dir.Write("ref.txt", LargeConfiguration(0));
  dir.Write("tgt.txt", LargeConfiguration(5));
  Terminal t(dir.path);
  const char* answers[] = {"ref.txt\r", "tgt.txt\r", "200\r", "20\r", "32767\r", "res.txt\r"};
  for (const char* answer : answers) {
    std::size_t from = t.screen.size();
    ASSERT_TRUE(t.WaitFor(": ", from)) << t.screen;
    t.Type(answer);
  }
  // 32767 decompositions of 20 x 20 take seconds on 15 cores: 0.15 s after the
  // files are read, the interrupt comes in the middle of them.
  ASSERT_TRUE(t.WaitFor(" Working.......")) << t.screen;
  usleep(150000);
  t.Type("\x03");
  EXPECT_EQ(t.Status(), 255);
  EXPECT_EQ(t.screen.find("Runtime error"), std::string::npos) << t.screen;
  EXPECT_EQ(t.screen.find(" Finished "), std::string::npos) << t.screen;
}

// A long test shows how far it has come on a terminal, and nothing of it
// reaches standard error that is a file.
TEST(Terminal, ALongTestShowsItsProgressOnlyOnATerminal) {
  TempDir dir;
  dir.Write("ref.txt", LargeConfiguration(0));
  dir.Write("tgt.txt", LargeConfiguration(5));
  for (bool onTerminal : {true, false}) {
    SCOPED_TRACE(onTerminal ? "standard error on the terminal" : "standard error to a file");
    Terminal t(dir.path, onTerminal ? "" : dir.File("errors.txt"));
    const char* answers[] = {"ref.txt\r", "tgt.txt\r", "200\r", "20\r", "2000000\r", "res.txt\r"};
    for (const char* answer : answers) {
      ASSERT_TRUE(t.WaitFor(": ", t.screen.size())) << t.screen;
      t.Type(answer);
    }
    ASSERT_TRUE(t.WaitFor(" Working.......")) << t.screen;
    if (onTerminal) {
      EXPECT_TRUE(t.WaitFor("procrustes: permutation test: ")) << t.screen;
      EXPECT_TRUE(t.WaitFor(" left")) << t.screen;
    } else {
      usleep(1500000);
    }
    t.Type("\x03");
    EXPECT_EQ(t.Status(), 255);
    if (!onTerminal) {
      std::string errors = dir.Read("errors.txt");
      EXPECT_EQ(errors.find("permutation test"), std::string::npos) << errors;
      EXPECT_NE(errors.find("procrustes: interrupted"), std::string::npos) << errors;
    }
  }
}

// Many pairs show how many are done on a terminal, and Ctrl-C stops them
// without a table.
TEST(Terminal, ManyPairsShowTheirProgress) {
  TempDir dir;
  std::vector<std::string> arguments = {"--matrix", "-N", "6000", "-o", "pairs.csv"};
  for (int k = 0; k < 10; ++k) {
    std::string name = "c" + std::to_string(k) + ".txt";
    dir.Write(name, LargeConfiguration(3 * k));
    arguments.push_back(name);
  }
  // 45 pairs of 6000 shuffles of 200 x 20 take seconds on every core.
  Terminal t(dir.path, "", arguments);
  EXPECT_TRUE(t.WaitFor("procrustes: pairs: ")) << t.screen;
  EXPECT_TRUE(t.WaitFor(" of 45 done")) << t.screen;
  EXPECT_TRUE(t.WaitFor(" left")) << t.screen;
  std::size_t from = t.screen.size();
  t.Type("\x03");
  // The progress line is cleared before the words.
  EXPECT_TRUE(t.WaitFor("\r\x1b[Kprocrustes: interrupted", from)) << t.screen;
  EXPECT_EQ(t.Status(), 255);
  EXPECT_FALSE(dir.Exists("pairs.csv"));
}

}  // namespace
}  // namespace procrustes::test
