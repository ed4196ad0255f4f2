// Layout of configuration files: rows across line ends, short files, marks, long tokens.
#include "library/configuration_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "system/text_file.h"
#include "test_support.h"

namespace procrustes {
namespace {

using Rows = std::vector<std::vector<long double>>;

// Reads `bytes` as both files with the given n and p and returns the reference rows.
Rows ReadBoth(const std::string& bytes, std::int16_t n, std::int16_t p) {
  test::TempDir dir;
  dir.Write("c.txt", bytes);
  Matrix reference, target;
  AllocMatrix(reference, n, p);
  AllocMatrix(target, n, p);
  PendingIoError = 0;
  ReadConfigurations(dir.File("c.txt"), dir.File("c.txt"), n, p, reference, target);
  Rows rows;
  for (int i = 1; i <= n; ++i) {
    std::vector<long double> row;
    for (int j = 1; j <= p; ++j) {
      row.push_back(reference[i][j]);
      EXPECT_EQ(reference[i][j], target[i][j])
          << "the same file gives both matrices the same values";
    }
    rows.push_back(row);
  }
  EXPECT_EQ(reference[0][0], 0.0L);
  FreeMatrix(reference, n, p);
  FreeMatrix(target, n, p);
  return rows;
}

TEST(ReadConfigurations, Layouts) {
  struct Case {
    const char* name;
    std::string bytes;
    std::int16_t n, p;
    Rows rows;
  } cases[] = {
      {"CR LF lines", "1 2\r\n3 4\r\n", 2, 2, {{1, 2}, {3, 4}}},
      {"lone CR lines", "1 2\r3 4\r", 2, 2, {{1, 2}, {3, 4}}},
      {"lone LF lines", "1 2\n3 4\n", 2, 2, {{1, 2}, {3, 4}}},
      {"values after the p-th are ignored", "1 2 9 9\r\n3 4 9\r\n", 2, 2, {{1, 2}, {3, 4}}},
      {"a short row borrows from the next line, whose rest is skipped",
       "1 2\r\n3 4 5\r\n6 7 8\r\n",
       2,
       3,
       {{1, 2, 3}, {6, 7, 8}}},
      {"empty lines and tabs cost nothing",
       "\r\n\t1\t2\r\n\r\n\r\n3  4\r\n",
       2,
       2,
       {{1, 2}, {3, 4}}},
      {"a short file leaves zeros", "1 2\r\n3\r\n", 3, 2, {{1, 2}, {3, 0}, {0, 0}}},
      {"lines after the n-th are never read", "1 2\r\n3 4\r\nx y\r\n", 2, 2, {{1, 2}, {3, 4}}},
      {"everything after the end-of-file mark is unread",
       "1 2\r\n3\x1a 4\r\n5 6\r\n",
       3,
       2,
       {{1, 2}, {3, 0}, {0, 0}}},
      {"p of 0 skips n lines", "1 2\r\n3 4\r\n", 2, 0, {{}, {}}},
      {"n of 0 reads nothing", "x\r\n", 0, 2, {}},
      {"a token of 64 characters reads whole", std::string(63, '0') + "1 7\r\n", 1, 2, {{1, 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rows rows = ReadBoth(c.bytes, c.n, c.p);
    EXPECT_EQ(PendingIoError, 0);
    EXPECT_EQ(rows, c.rows);
  }
}

// Each failure names the file, the line the token is on (CR, LF and CR LF
// each end one, blank lines included) and the token's place in its row.
TEST(ReadConfigurations, InvalidValuesNameTheFileLineAndValue) {
  struct Case {
    const char* name;
    std::string bytes;
    std::int16_t n, p;
    std::string words;
  } cases[] = {
      {"a comma", "1 2\r\n3 4\r\n5 1,5\r\n", 3, 2, "line 3, value 2: \"1,5\" is not a number"},
      {"after lone CR, lone LF and empty lines", "1 2\r\n\r\n\r3 4\n\nx 5\r\n", 3, 2,
       "line 6, value 1: \"x\" is not a number"},
      {"in a row continued on the next line", "1\r\n2,5\r\n", 1, 2,
       "line 2, value 2: \"2,5\" is not a number"},
      // The CR is the last byte of the first fill, its LF the first of the next.
      {"a CR LF split by the buffer", "1" + std::string(126, ' ') + "\r\nx\r\n", 1, 2,
       "line 2, value 2: \"x\" is not a number"},
      {"a token of 65 characters", "1 " + std::string(64, '0') + "1\r\n", 1, 2,
       "line 1, value 2: \"" + std::string(64, '0') + "\\.\\.\\.\" is longer than 64 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          test::ReportToStandardError();
          test::AsTheConsole([&] { ReadBoth(c.bytes, c.n, c.p); });
        },
        ::testing::ExitedWithCode(106),
        "^procrustes: \"[^\"]*/c\\.txt\", " + c.words +
            "[^\n]*\nRuntime error 106 at ReadConfigurations\\.\r\n$");
  }
}

// Layouts read without a failure but not as a user would guess: one warning
// each, once per file, and the values as the Layouts table reads them.
TEST(ReadConfigurations, SurprisingLayoutsAreSaidOncePerFile) {
  struct Case {
    const char* name;
    std::string bytes;
    std::int16_t n, p;
    std::string warning;
  } cases[] = {
      {"fewer rows than n", "1 2\r\n3 4\r\n", 4, 2,
       "c\\.txt\" ends after 2 rows, of the 4 rows of 2 values asked for: the missing values "
       "are taken as 0"},
      {"a last row cut short", "1 2\r\n3", 2, 2,
       "c\\.txt\" ends after 1 row and 1 value, of the 2 rows"},
      {"a row on two lines", "1 2\r\n3\r\n4\r\n5\r\n6\r\n", 3, 2,
       "c\\.txt\", line 2 holds fewer than 2 values: row 2 continues on line 3"},
      {"values after the p-th", "1 2\r\n3 4 9 9\r\n5 6 7\r\n", 3, 2,
       "c\\.txt\", line 2: values after the 2 values of row 2 are ignored"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each file of the pair says it once: the reference, then the target.
    EXPECT_EXIT(
        {
          ReadBoth(c.bytes, c.n, c.p);
          _exit(PendingIoError);
        },
        ::testing::ExitedWithCode(0),
        "^procrustes: warning: \"[^\"]*/" + c.warning + "[^\n]*\n" +
            "procrustes: warning: \"[^\"]*/" + c.warning + "[^\n]*\n$");
  }
}

// Runs in a child whose standard input is the given file, already read into
// the console's buffer up to the end of its first line, as the dialogue leaves
// it; exits 0 when the empty names read on from there, one after the other,
// the line after the target's rows is still to be read, and the standard
// input is still open.
[[noreturn]] void ReadFromStandardInput(const std::string& inputPath) {
  if (freopen(inputPath.c_str(), "r", stdin) == nullptr) _exit(10);
  AssignName(StandardInput, "");
  OpenForReading(StandardInput);
  bool answer = ReadString(StandardInput, 255) == "answer";
  SkipLine(StandardInput);
  Matrix reference;
  Matrix target;
  AllocMatrix(reference, 2, 2);
  AllocMatrix(target, 2, 2);
  ReadConfigurations("", "", 2, 2, reference, target);
  bool values = reference[1][1] == 1 && reference[1][2] == 2 && reference[2][1] == 3 &&
                reference[2][2] == 4 && target[1][1] == 5 && target[1][2] == 6 &&
                target[2][1] == 7 && target[2][2] == 8;
  bool after = ReadString(StandardInput, 255) == "after";
  bool stillOpen = fcntl(0, F_GETFD) != -1 && StandardInput.mode == FileMode::Input;
  _exit(answer && values && after && stillOpen && PendingIoError == 0 ? 0 : 1);
}

TEST(ReadConfigurations, EmptyNamesReadOnInTheConsoleBuffer) {
  test::TempDir dir;
  // All of it comes in the first fill of the console's buffer.
  dir.Write("stdin.txt", "answer\r\n1 2\r\n3 4 \r\n5 6\r\n7 8\r\nafter\r\n");
  EXPECT_EXIT(ReadFromStandardInput(dir.File("stdin.txt")), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace procrustes
