// The whole binary with the dialogue piped in: console bytes and exit codes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "console.h"
#include "test_support.h"

namespace procrustes::test {
namespace {

// Three rows of two values, matching the answers 3 and 2. The target is the reference with its
// columns swapped, so a mirror image fits it.
const char* const Reference3x2 = "1 2\r\n3 5\r\n4 1\r\n";
const char* const Target3x2 = "2 1\r\n5 3\r\n1 4\r\n";

// Each fixture owns a new temporary folder with the two good files, so a case cannot see what an
// earlier one wrote.
struct Fixture {
  TempDir dir;
  Fixture() {
    dir.Write("ref.txt", Reference3x2);
    dir.Write("tgt.txt", Target3x2);
  }
  // The folder goes along with the answers, so these can be bare names and the expected messages
  // need no temporary path.
  RunResult Run(const std::string& answers, const std::string& binary = PROCRUSTES_BINARY) const {
    return RunBinary(binary, answers, dir.path);
  }
};

TEST(Dialogue, NormalRunShowsTheWholeConsoleInEveryBuild) {
  for (const std::string& binary : ProgramBuilds()) {
    SCOPED_TRACE(binary);
    Fixture f;
    // With good files and 0 permutations the expected `middle` is empty, so a stray byte from the
    // analysis in one of the builds fails the test.
    RunResult r = f.Run(Answers("ref.txt", "tgt.txt", "3", "2", "0", "res.txt"), binary);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, ConsoleOfNormalRun());
  }
}

TEST(Dialogue, AnswerLayouts) {
  // The layouts all mean 3, 2 and 0, so they must give the console of the plain run. Empty or
  // blank lines before a number bring no second prompt, "3 8" counts as 3, "$3" is hexadecimal 3,
  // and 65536 is 2 to the 16th, whose low 16 bits are 0.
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
  // Walks back from the last prompt: for prompts = 3 it passes results, permutations and
  // dimensions, and cuts before " Enter Number of Dimensions". Searching from cut - 1 keeps rfind
  // from finding the same prompt again. With prompts = 6 the loop does not run and the whole text
  // stays.
  for (int i = 6; i > prompts; --i) cut = all.rfind(" Enter ", cut - 1);
  return all.substr(0, cut);
}

// Every failure keeps its code and its console bytes, and says on standard
// error, in one line, what failed: the file and what the system said, the
// file, line and value of an invalid number, the prompt of an invalid answer,
// the count refused. Nothing the user did not name is opened, created or changed.
TEST(Dialogue, FailuresEndWithTheirCodeAndReport) {
  // All six answers are read before Working appears, so a file fault comes after the full
  // dialogue. The cases add the three-digit code and the place to this prefix.
  const std::string atRead = ConsoleBeforeWorking() + "\r\n Working.......\r\nRuntime error ";
  // A refused count is reported only after the sixth prompt and before Working. The console line
  // says "above 6552" for counts that are too low as well; standard error tells the two apart.
  const std::string refusedN = ConsoleBeforeWorking() +
                               " Number of Observations above 6552 cannot be analysed\r\n"
                               "Runtime error 203 at Main.\r\n";
  const std::string refusedP = ConsoleBeforeWorking() +
                               " Number of Dimensions above 6552 cannot be analysed\r\n"
                               "Runtime error 203 at Main.\r\n";
  // 255 characters is the longest name accepted. Two cases add one more, and a file with exactly
  // these 255 exists in the folder, so a program that cut the results name short would overwrite
  // it and be caught.
  const std::string name255(255, 'n');
  // `status` repeats the number in the console's runtime error: 002 ends the process with 2.
  // `console` is compared whole, `words` only as a part. Names holding a NUL are built with an
  // explicit length (8 and 13), since a plain literal would stop at the NUL.
  struct Case {
    const char* name;
    std::string answers;
    int status;
    std::string console;
    std::string words;  // a part of the line on standard error
  } cases[] = {
      {"missing reference file", Answers("none.txt", "tgt.txt", "3", "2", "0", "res.txt"), 2,
       atRead + "002 at ReadConfigurations.\r\n",
       "cannot open the reference configuration \"none.txt\": no such file"},
      {"missing target file", Answers("ref.txt", "none.txt", "3", "2", "0", "res.txt"), 2,
       atRead + "002 at ReadConfigurations.\r\n",
       "cannot open the target configuration \"none.txt\": no such file"},
      {"missing folder", Answers("no/ref.txt", "tgt.txt", "3", "2", "0", "res.txt"), 3,
       atRead + "003 at ReadConfigurations.\r\n",
       "cannot open the reference configuration \"no/ref.txt\": no such folder"},
      {"a folder as a configuration", Answers("ref.txt", "folder", "3", "2", "0", "res.txt"), 5,
       atRead + "005 at ReadConfigurations.\r\n",
       "cannot open the target configuration \"folder\": it is a folder"},
      {"a folder as the results", Answers("ref.txt", "tgt.txt", "3", "2", "0", "folder"), 5,
       atRead + "005 at AnalyzeAndReport.\r\n",
       "cannot open the results file \"folder\" for writing: it is a folder"},
      {"results in a missing folder", Answers("ref.txt", "tgt.txt", "3", "2", "0", "no/res.txt"), 3,
       atRead + "003 at AnalyzeAndReport.\r\n",
       "cannot open the results file \"no/res.txt\" for writing: no such folder"},
      {"a full disk", Answers("ref.txt", "tgt.txt", "3", "2", "0", "/dev/full"), 101,
       atRead + "101 at AnalyzeAndReport.\r\n",
       "cannot write the results file \"/dev/full\": the disk is full"},
      {"an invalid number", Answers("ref.txt", "bad.txt", "3", "2", "0", "res.txt"), 106,
       atRead + "106 at ReadConfigurations.\r\n",
       "\"bad.txt\", line 2, value 1: \"1.5,2.5\" is not a number"},
      {"a token of 65 characters", Answers("ref.txt", "long.txt", "3", "2", "0", "res.txt"), 106,
       atRead + "106 at ReadConfigurations.\r\n",
       "\"long.txt\", line 3, value 1: \"" + std::string(64, '0') +
           "...\" is longer than 64 characters"},
      {"letters as a count", Answers("ref.txt", "tgt.txt", "12abc", "2", "0", "res.txt"), 106,
       ConsoleUpToPrompt(3) + "Runtime error 106 at Main.\r\n",
       "the answer to \"Enter Number of Observations\" is not a whole number: \"12abc\""},
      {"a decimal count", Answers("ref.txt", "tgt.txt", "3", "1.5", "0", "res.txt"), 106,
       ConsoleUpToPrompt(4) + "Runtime error 106 at Main.\r\n",
       "the answer to \"Enter Number of Dimensions\" is not a whole number: \"1.5\""},
      {"an answer of 33 characters",
       Answers("ref.txt", "tgt.txt", std::string(32, '0') + "3", "2", "0", "res.txt"), 106,
       ConsoleUpToPrompt(3) + "Runtime error 106 at Main.\r\n",
       "the answer to \"Enter Number of Observations\" is longer than 32 characters"},
      {"a permutation count beyond 32 bits",
       Answers("ref.txt", "tgt.txt", "3", "2", "2147483648", "res.txt"), 106,
       ConsoleUpToPrompt(5) + "Runtime error 106 at Main.\r\n",
       "the answer to \"Enter Number of Permutations\" is beyond the 32-bit range"},
      {"too many observations, no file opened",
       Answers("none.txt", "none.txt", "6553", "2", "0", "res.txt"), 203, refusedN,
       "the number of observations typed, 6553, is above 6552"},
      {"65539 observations, no longer 3",
       Answers("none.txt", "none.txt", "65539", "2", "0", "res.txt"), 203, refusedN,
       "the number of observations typed, 65539, is above 6552"},
      {"-65530 observations", Answers("none.txt", "none.txt", "-65530", "2", "0", "res.txt"), 203,
       refusedN, "the number of observations typed, -65530, is below -32768"},
      {"observations beyond 32 bits",
       Answers("none.txt", "none.txt", "99999999999", "2", "0", "res.txt"), 203, refusedN,
       "the number of observations typed, 99999999999, is above 6552"},
      {"too many dimensions, no file opened",
       Answers("none.txt", "none.txt", "3", "16000", "0", "res.txt"), 203, refusedP,
       "the number of dimensions typed, 16000, is above 6552"},
      {"-32769 dimensions", Answers("none.txt", "none.txt", "3", "-32769", "0", "res.txt"), 203,
       refusedP, "the number of dimensions typed, -32769, is below -32768"},
      // As every n of 1 or less, it still reaches the standardisation.
      {"-32768 observations, as before",
       Answers("ref.txt", "tgt.txt", "-32768", "2", "0", "res.txt"), 200,
       atRead + "200 at Standardize.\r\n", ""},
      {"a reference name of 256 characters",
       Answers(name255 + "x", "tgt.txt", "3", "2", "0", "res.txt"), 3,
       atRead + "003 at ReadConfigurations.\r\n",
       "cannot open the reference configuration \"" + name255.substr(0, 40) +
           "...\": the name is longer than 255 characters"},
      {"a reference name with a NUL",
       Answers(std::string("ref.txt\0", 8), "tgt.txt", "3", "2", "0", "res.txt"), 3,
       atRead + "003 at ReadConfigurations.\r\n",
       "cannot open the reference configuration \"ref.txt\\x00\": the name holds a NUL byte"},
      {"a results name of 256 characters, the first 255 a file's",
       Answers("ref.txt", "tgt.txt", "3", "2", "0", name255 + "x"), 3,
       atRead + "003 at AnalyzeAndReport.\r\n",
       "...\" for writing: the name is longer than 255 characters"},
      {"a results name with a NUL after a file's name",
       Answers("ref.txt", "tgt.txt", "3", "2", "0", std::string("keep.txt\0.bak", 13)), 3,
       atRead + "003 at AnalyzeAndReport.\r\n",
       "cannot open the results file \"keep.txt\\x00.bak\" for writing: the name holds a NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // Stands where a name cut at its NUL would lead: the results name "keep.txt\0.bak" must not
    // reach this file.
    f.dir.Write("keep.txt", "keep");
    f.dir.Write(name255, "keep");
    f.dir.Write("bad.txt", "1 2\r\n1.5,2.5 3\r\n4 1\r\n");
    f.dir.Write("long.txt", "2 1\r\n5 3\r\n" + std::string(64, '0') + "1 4\r\n");
    mkdir(f.dir.File("folder").c_str(), 0700);
    RunResult r = f.Run(c.answers);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.output, c.console);
    // Searching backwards from position 0 can match only at the start, so this asks for the
    // prefix.
    EXPECT_EQ(r.errors.rfind("procrustes: ", 0), 0u) << r.errors;
    EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
    EXPECT_NE(r.errors.find(c.words), std::string::npos) << r.errors;
    // No failure may leave a results file behind, not even one that comes after the dialogue has
    // named it.
    EXPECT_FALSE(f.dir.Exists("res.txt"));
    EXPECT_EQ(f.dir.Read("keep.txt"), "keep");
    EXPECT_EQ(f.dir.Read(name255), "keep");
  }
}

// Names and values on standard error are shown, not acted on: an ESC or CSI
// byte would move the terminal's cursor, and a 10 kB name would fill a screen.
TEST(Dialogue, NamesAndValuesOnStandardErrorAreOneVisibleLine) {
  // About 39 times the 255 characters allowed. The report must stay under 400 bytes, so it cannot
  // repeat the name in full.
  const std::string tenKB(10000, 'n');
  struct Case {
    const char* name;
    std::string answers;
    int status;
    std::string words;
  } cases[] = {
      {"an ESC sequence in a file name",
       Answers("\x1B[2J\x1B[31mnone.txt", "tgt.txt", "3", "2", "0", "res.txt"), 2,
       "cannot open the reference configuration \"\\x1B[2J\\x1B[31mnone.txt\": no such file"},
      {"a CSI byte in a value", Answers("ref.txt", "csi.txt", "3", "2", "0", "res.txt"), 106,
       "\"csi.txt\", line 2, value 1: \"\\x9B2J\" is not a number"},
      {"a CSI byte in a count", Answers("ref.txt", "tgt.txt", "3\x9B", "2", "0", "res.txt"), 106,
       "is not a whole number: \"3\\x9B\""},
      {"a file name of 10 kB", Answers(tenKB, "tgt.txt", "3", "2", "0", "res.txt"), 3,
       "the name is longer than 255 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // The literal is split after \x9B because a hex escape takes all the hex digits that follow:
    // in one piece it would read 9B2.
    f.dir.Write("csi.txt",
                "2 1\r\n\x9B"
                "2J 3\r\n1 4\r\n");
    RunResult r = f.Run(c.answers);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(InvisibleBytesIn(r.errors), "") << r.errors;
    EXPECT_LT(r.errors.size(), 400u);
    EXPECT_NE(r.errors.find(c.words), std::string::npos) << r.errors;
  }
}

// Standard output a pipe whose reader has gone: a write fault with its code,
// not a death by SIGPIPE.
TEST(Dialogue, ClosedOutputPipeIsAWriteFault) {
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  // Closed before the fork, so that neither process holds a read end and the child's writes to the
  // pipe have no reader from the start.
  close(output[0]);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(output[1], 1);
    // /dev/null gives end of file at once, so the program cannot wait for input from a terminal.
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    // execl returns only when it fails. _exit then ends the child without running the test
    // program's own exit handlers, and 127 cannot be taken for the expected 160.
    execl(PROCRUSTES_BINARY, PROCRUSTES_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(output[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  // WEXITSTATUS has a meaning only for a process that exited, so a death by signal has to stop the
  // test here.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 160);
}

}  // namespace
}  // namespace procrustes::test
