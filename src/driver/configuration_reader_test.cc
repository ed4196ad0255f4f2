// Layout of configuration files: rows across line ends, short files, marks, long tokens.
#include "driver/configuration_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "runtime/text_file.h"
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
  // Cleared first so that an error left by an earlier case neither stops this read nor passes for
  // its result in the caller's check.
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
  // Rows and columns count from 1, so element [0][0] lies outside the data and the reader must
  // leave it at 0.
  EXPECT_EQ(reference[0][0], 0.0L);
  FreeMatrix(reference, n, p);
  FreeMatrix(target, n, p);
  return rows;
}

// The rows are what the reader must store. In the borrowing case with p = 3, row 1 takes 1 and 2,
// then 3 from the next line; the skip drops 4 5, and row 2 starts at 6. In the long-token case the
// first 64 characters are 63 zeros and the 1, so the 5 is left to be the second value and 7 is
// skipped.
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
      {"a token of more than 64 characters splits",
       std::string(63, '0') + "15 7\r\n",
       1,
       2,
       {{1, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rows rows = ReadBoth(c.bytes, c.n, c.p);
    // Running out of values is no error: the short-file and end-mark cases must finish with 0 here
    // too.
    EXPECT_EQ(PendingIoError, 0);
    EXPECT_EQ(rows, c.rows);
  }
}

// Runs in a child whose standard input is the given file; exits 0 when both
// matrices hold their values and the standard input is still open.
[[noreturn]] void ReadFromStandardInput(const std::string& referencePath,
                                        const std::string& inputPath) {
  // Status 10 tells a failed redirection from a failed check, which exits with 1.
  if (freopen(inputPath.c_str(), "r", stdin) == nullptr) _exit(10);
  AssignName(StandardInput, "");
  OpenForReading(StandardInput);
  Matrix reference;
  Matrix target;
  AllocMatrix(reference, 2, 2);
  AllocMatrix(target, 2, 2);
  // The same TextFile serves a named file and then standard input, so the close after the second
  // read must spare descriptor 0.
  ReadConfigurations(referencePath, "", 2, 2, reference, target);
  bool values = target[1][1] == 5 && target[1][2] == 6 && target[2][1] == 7 && target[2][2] == 8 &&
                reference[2][2] == 4;
  // F_GETFD only queries the descriptor, and gives -1 if it has been closed.
  bool stillOpen = fcntl(0, F_GETFD) != -1;
  _exit(values && stillOpen && PendingIoError == 0 ? 0 : 1);
}

TEST(ReadConfigurations, EmptyNameReadsStandardInputAndLeavesItOpen) {
  test::TempDir dir;
  dir.Write("ref.txt", "1 2\r\n3 4\r\n");
  dir.Write("stdin.txt", "5 6\r\n7 8\r\n");
  // The redirection of stdin stays in the child process, so other tests keep their own input.
  EXPECT_EXIT(ReadFromStandardInput(dir.File("ref.txt"), dir.File("stdin.txt")),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace procrustes
