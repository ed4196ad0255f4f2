// Streams: line ends, end-of-file mark, 128-byte transfers, statement ends and error codes.
#include "runtime/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "test_support.h"

namespace procrustes {
namespace {

using test::TempDir;

// Checks the streams against real files in a temporary folder, comparing what is read back, what
// has reached the disk at each moment, and the code left in PendingIoError. Reader opens a file
// for the reading tests and clears the pending code before and after, because the code outlives
// any one stream and would make the next test's reads return nothing. The writing and opening
// tests handle the code themselves, clearing it wherever a failure is expected.
struct Reader {
  TextFile file;
  explicit Reader(const std::string& path) {
    PendingIoError = 0;
    AssignName(file, path);
    OpenForReading(file);
  }
  ~Reader() {
    if (file.mode != FileMode::Closed) CloseText(file);
    PendingIoError = 0;
  }
};

TEST(ReadString, LineEndsAndMarks) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;  // successive ReadString + SkipLine
  } cases[] = {
      {"CR LF is one line end", "ab\r\ncd\r\n", {"ab", "cd", ""}},
      {"lone CR", "ab\rcd\r", {"ab", "cd", ""}},
      {"lone LF", "ab\ncd\n", {"ab", "cd", ""}},
      {"LF CR is two line ends", "ab\n\rcd", {"ab", "", "cd"}},
      {"empty lines", "\r\n\r\nx", {"", "", "x"}},
      {"end-of-file mark is never consumed",
       "ab\x1a"
       "cd\r\nef",
       {"ab", "", ""}},
      {"blanks belong to the name", "  a b  \r\n", {"  a b  ", ""}},
      {"no final line end", "abc", {"abc", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("in", c.bytes);
    Reader r(dir.File("in"));
    // The lists run past the last line on purpose: reading at the end of input gives an empty
    // string and no error code.
    for (const std::string& expected : c.lines) {
      EXPECT_EQ(ReadString(r.file, 255), expected);
      SkipLine(r.file);
      EXPECT_EQ(PendingIoError, 0);
    }
  }
}

TEST(ReadString, KeepsAtMostTheMaximumAndSkipLineDropsTheRest) {
  TempDir dir;
  std::string longLine(300, 'x');
  // Index 254 is the 255th byte, the last one kept; the 'z' after it would show up if one byte too
  // many were read.
  longLine[254] = 'y';
  longLine[255] = 'z';
  dir.Write("in", longLine + "\r\nnext\r\n");
  Reader r(dir.File("in"));
  std::string first = ReadString(r.file, 255);
  EXPECT_EQ(first.size(), 255u);
  EXPECT_EQ(first.back(), 'y');
  SkipLine(r.file);
  EXPECT_EQ(ReadString(r.file, 255), "next");
}

// After 126 blanks, "12" fills bytes 127 and 128 and "345" arrives with the next fill. The run of
// 40 sevens is cut at the limit of 32, leaving 8 for the next call.
TEST(ReadNumberToken, SkipsControlBytesAndSplitsLongRuns) {
  TempDir dir;
  // The token straddles the 128-byte fill boundary.
  std::string bytes = std::string(126, ' ') + "12345 \t\r\n\r\n" + std::string(40, '7') + " ";
  dir.Write("in", bytes);
  Reader r(dir.File("in"));
  EXPECT_EQ(ReadNumberToken(r.file, 64), "12345");
  EXPECT_EQ(ReadNumberToken(r.file, 32), std::string(32, '7'));
  EXPECT_EQ(ReadNumberToken(r.file, 32), std::string(8, '7'));
  EXPECT_EQ(ReadNumberToken(r.file, 32), "");
  EXPECT_EQ(PendingIoError, 0);
}

TEST(ReadNumberToken, StopsInFrontOfTheEndOfFileMark) {
  TempDir dir;
  dir.Write("in",
            "12\x1a"
            "34");
  Reader r(dir.File("in"));
  EXPECT_EQ(ReadNumberToken(r.file, 64), "12");
  EXPECT_EQ(ReadNumberToken(r.file, 64), "");
  // Asked twice because the mark is not consumed: each call meets it again, and SkipLine stops
  // there too, so "34" is never reached.
  EXPECT_EQ(ReadNumberToken(r.file, 64), "");
  SkipLine(r.file);
  EXPECT_EQ(ReadString(r.file, 255), "");
}

TEST(Writing, DiskFileGetsWholeBlocksUntilClose) {
  TempDir dir;
  PendingIoError = 0;
  TextFile out;
  AssignName(out, dir.File("out"));
  OpenForWriting(out);
  ASSERT_EQ(PendingIoError, 0);
  // 100 bytes and the line end make 102, below the 128 of a transfer, so the file is still empty
  // after EndStatement.
  WriteString(out, std::string(100, 'a'), 0);
  WriteLineEnd(out);
  EndStatement(out);
  EXPECT_EQ(dir.Read("out"), "") << "no statement-end flush for a disk file";
  // 102 + 30 = 132 bytes: one block of 128 is written and 4 stay in the buffer.
  WriteString(out, std::string(30, 'b'), 0);
  EXPECT_EQ(dir.Read("out").size(), 128u);
  WriteString(out, "x", 5);
  // Closing writes the 4 bytes left over and the 5 of the padded "x", 137 in all.
  CloseText(out);
  EXPECT_EQ(PendingIoError, 0);
  EXPECT_EQ(dir.Read("out"), std::string(100, 'a') + "\r\n" + std::string(30, 'b') + "    x");
}

TEST(Writing, CharacterDeviceIsFlushedAtEveryStatementEnd) {
  PendingIoError = 0;
  TextFile out;
  // This device opens normally and refuses every write as if the disk were full, so the moment of
  // the first transfer shows up as an error code.
  AssignName(out, "/dev/full");
  OpenForWriting(out);
  ASSERT_EQ(PendingIoError, 0);
  EXPECT_TRUE(out.flushAtStatementEnd);
  WriteString(out, "x", 0);
  EXPECT_EQ(PendingIoError, 0) << "nothing handed over before the statement ends";
  EndStatement(out);
  EXPECT_EQ(PendingIoError, 101) << "a full device is a disk write error";
  PendingIoError = 0;
  CloseText(out);
  PendingIoError = 0;
}

TEST(Writing, PendingFailureStopsLaterItems) {
  TempDir dir;
  PendingIoError = 0;
  TextFile out;
  AssignName(out, dir.File("out"));
  OpenForWriting(out);
  WriteString(out, "kept", 0);
  // Set by hand to stand for an earlier failure. The two writes that follow must add nothing,
  // while CloseText still hands over the "kept" already in the buffer and leaves the code as it
  // was.
  PendingIoError = 106;
  WriteString(out, "dropped", 0);
  WriteLineEnd(out);
  CloseText(out);
  EXPECT_EQ(PendingIoError, 106);
  EXPECT_EQ(dir.Read("out"), "kept");
  PendingIoError = 0;
}

TEST(Opening, PlatformErrorsBecomeRunTimeCodes) {
  TempDir dir;
  dir.Write("plain", "x");
  // A real folder, so that opening it fails for what it is and not because the name is missing.
  mkdir(dir.File("folder").c_str(), 0755);
  struct Case {
    const char* name;
    std::string path;
    bool forWriting;
    int code;
  } cases[] = {
      {"missing file", dir.File("nothing"), false, 2},
      {"missing folder when reading", dir.File("no/such"), false, 3},
      {"missing folder when creating", dir.File("no/such"), true, 3},
      {"file used as a folder", dir.File("plain/x"), true, 3},
      {"directory opened for reading", dir.File("folder"), false, 5},
      {"directory created for writing", dir.File("folder"), true, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PendingIoError = 0;
    TextFile file;
    AssignName(file, c.path);
    if (c.forWriting)
      OpenForWriting(file);
    else
      OpenForReading(file);
    EXPECT_EQ(PendingIoError, c.code);
    // A failed open must not leave the stream half open, or the destructor would try to close a
    // handle it never got.
    EXPECT_EQ(file.mode, FileMode::Closed);
  }
  PendingIoError = 0;
}

TEST(Opening, ContractCodes) {
  PendingIoError = 0;
  TextFile never;
  OpenForReading(never);
  EXPECT_EQ(PendingIoError, 102);
  // Cleared before each step: with a code pending, ReadString and WriteString return at once and
  // the old code would be seen instead of 104 or 105.
  PendingIoError = 0;
  TextFile closed;
  AssignName(closed, "x");
  CloseText(closed);
  EXPECT_EQ(PendingIoError, 103);
  PendingIoError = 0;
  EXPECT_EQ(ReadString(closed, 255), "");
  EXPECT_EQ(PendingIoError, 104);
  PendingIoError = 0;
  WriteString(closed, "x", 0);
  EXPECT_EQ(PendingIoError, 105);
  PendingIoError = 0;
}

TEST(AssignName, KeepsTheWholeAnswerUpToANul) {
  TextFile file;
  // Exactly MaxNameLength bytes, the longest name that is kept whole.
  std::string name(255, 'a');
  AssignName(file, name);
  EXPECT_EQ(file.name, name);
  // The length 5 is given because a string built from the literal alone would already end at the
  // NUL.
  AssignName(file, std::string("ab\0cd", 5));
  EXPECT_EQ(file.name, "ab");
}

}  // namespace
}  // namespace procrustes
