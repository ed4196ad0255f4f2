// Streams: line ends, end-of-file mark, 128-byte transfers, statement ends and error codes.
#include "system/text_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace procrustes {
namespace {

using test::TempDir;

// Runs the text streams on real files and compares the bytes, line counts and pending codes with
// what is expected. Reader opens a prepared file for the length of a scope and clears
// PendingIoError at both ends, because that code is shared by the whole thread and a leftover
// would silence the next test's reads. Tests that write, or that expect a failure, use a TextFile
// directly and clear the code by hand between steps. The test of the shared console buffer runs in
// a child process, since it redirects standard output.
struct Reader {
  TextFile file;
  explicit Reader(const std::string& path) {
    PendingIoError = 0;
    AssignName(file, path);
    OpenForReading(file);
  }
  ~Reader() {
    // A file whose opening failed is already Closed, and closing it again would record a failure
    // of its own.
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
    // ReadString stops at the line end and SkipLine consumes it. For "ab", LF, CR, "cd", the LF
    // ends the first line and the CR ends an empty second one. Reading past the end gives an empty
    // string and no pending failure.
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
  // Index 254 is the 255th byte, the last one kept, and index 255 the first one dropped. SkipLine
  // then discards z and the 44 bytes after it, so the next read starts at "next".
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

TEST(ReadNumberToken, SkipsControlBytesAndReadsOnePastTheLimit) {
  TempDir dir;
  // The token straddles the 128-byte fill boundary.
  std::string bytes = std::string(126, ' ') + "12345 \t\r\n\r\n" + std::string(40, '7') + " ";
  // The 126 blanks and "12" fill the first 128 bytes, and "345" comes with the second fill. Of the
  // 40 sevens, a limit of 32 takes 33 and leaves 7 in the stream.
  dir.Write("in", bytes);
  Reader r(dir.File("in"));
  EXPECT_EQ(ReadNumberToken(r.file, 64), "12345");
  EXPECT_EQ(ReadNumberToken(r.file, 32), std::string(33, '7'))
      << "one byte past the limit says the token is too long";
  EXPECT_EQ(PendingIoError, 0);
}

// The line of the next byte, as a failure names it: CR, LF and CR LF each end
// one line, also when the CR and the LF come in different fills.
TEST(ReadNumberToken, CountsTheLinesItSkips) {
  TempDir dir;
  std::string bytes = "a\r\n\r\n\rb\n\nc" + std::string(117, ' ') + "\r\nd\r\n\n\r\re";
  // Puts the CR at index 127, the last byte of the first fill, and its LF at the start of the
  // second, so that the pair is split.
  ASSERT_EQ(bytes.find("\r\nd"), 127u);
  dir.Write("in", bytes);
  Reader r(dir.File("in"));
  struct Expected {
    // From a to b, two CR LF pairs and a lone CR add 3, giving 4; two LFs give 6 for c; the split
    // pair gives 7 for d. Then CR LF, LF, CR and CR add 4, giving 11 for e.
    const char* token;
    std::int64_t line;
  } tokens[] = {{"a", 1}, {"b", 4}, {"c", 6}, {"d", 7}, {"e", 11}};
  for (const Expected& e : tokens) {
    EXPECT_EQ(ReadNumberToken(r.file, 64), e.token);
    EXPECT_EQ(r.file.line, e.line) << e.token;
  }
  // The end was met while reading e, but a token had already begun, so exhausted stays false until
  // a call finds no token at all.
  EXPECT_FALSE(r.file.exhausted);
  EXPECT_EQ(ReadNumberToken(r.file, 64), "");
  EXPECT_TRUE(r.file.exhausted);
}

TEST(SkipLine, CountsTheLineAndSaysWhetherItSkippedText) {
  TempDir dir;
  // Each SkipLine starts right behind a token. It meets a space and a tab before CR LF, then " 3"
  // before a lone CR, then a space and byte 1 before LF. Only the 3 is above 32, so only the
  // second call returns true.
  dir.Write("in", "1 \t\r\n2 3\r4 \x01\n5");
  Reader r(dir.File("in"));
  EXPECT_EQ(ReadNumberToken(r.file, 64), "1");
  EXPECT_FALSE(SkipLine(r.file)) << "blanks are not text";
  EXPECT_EQ(r.file.line, 2);
  EXPECT_EQ(ReadNumberToken(r.file, 64), "2");
  EXPECT_TRUE(SkipLine(r.file));
  EXPECT_EQ(r.file.line, 3);
  EXPECT_EQ(ReadNumberToken(r.file, 64), "4");
  EXPECT_FALSE(SkipLine(r.file));
  EXPECT_EQ(r.file.line, 4);
}

TEST(ReadNumberToken, StopsInFrontOfTheEndOfFileMark) {
  TempDir dir;
  dir.Write("in",
            "12\x1a"
            "34");
  Reader r(dir.File("in"));
  EXPECT_EQ(ReadNumberToken(r.file, 64), "12");
  // The mark is not consumed, so repeated reads and SkipLine all stop at it, and the "34" behind
  // it is never reached.
  EXPECT_EQ(ReadNumberToken(r.file, 64), "");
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
  WriteString(out, std::string(100, 'a'), 0);
  WriteLineEnd(out);
  EndStatement(out);
  EXPECT_EQ(dir.Read("out"), "") << "no statement-end flush for a disk file";
  // 102 bytes are waiting, so these 30 make 132: a block of 128 goes out and 4 stay. The padded x
  // adds 5, and CloseText writes the last 9.
  WriteString(out, std::string(30, 'b'), 0);
  EXPECT_EQ(dir.Read("out").size(), 128u);
  WriteString(out, "x", 5);
  CloseText(out);
  EXPECT_EQ(PendingIoError, 0);
  EXPECT_EQ(dir.Read("out"), std::string(100, 'a') + "\r\n" + std::string(30, 'b') + "    x");
}

TEST(Writing, CharacterDeviceIsFlushedAtEveryStatementEnd) {
  PendingIoError = 0;
  TextFile out;
  // A character device on Linux that can be opened but refuses every write for lack of space, so
  // the moment of the transfer shows as a failure.
  AssignName(out, "/dev/full");
  OpenForWriting(out);
  ASSERT_EQ(PendingIoError, 0);
  EXPECT_TRUE(out.flushAtStatementEnd);
  WriteString(out, "x", 0);
  EXPECT_EQ(PendingIoError, 0) << "nothing handed over before the statement ends";
  EndStatement(out);
  EXPECT_EQ(PendingIoError, 101) << "a full device is a disk write error";
  EXPECT_EQ(PendingIoWords, "cannot write \"/dev/full\": the disk is full");
  PendingIoError = 0;
  // The failed transfer emptied the buffer, so this close has nothing left to write.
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
  // Set by hand in place of an earlier failure. Both writes below return before touching the
  // buffer, while CloseText still pushes out "kept" and leaves 106 pending.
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
  // A regular file, so that "plain/x" uses it as if it were a folder.
  dir.Write("plain", "x");
  mkdir(dir.File("folder").c_str(), 0755);
  struct Case {
    const char* name;
    std::string path;
    bool forWriting;
    int code;
    const char* words;
  } cases[] = {
      {"missing file", dir.File("nothing"), false, 2, "\": no such file"},
      {"missing folder when reading", dir.File("no/such"), false, 3, "\": no such folder"},
      {"missing folder when creating", dir.File("no/such"), true, 3,
       "\" for writing: no such folder"},
      {"file used as a folder", dir.File("plain/x"), true, 3,
       "\" for writing: a part of the path is not a folder"},
      {"directory opened for reading", dir.File("folder"), false, 5, "\": it is a folder"},
      {"directory created for writing", dir.File("folder"), true, 5,
       "\" for writing: it is a folder"},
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
    EXPECT_EQ(file.mode, FileMode::Closed);
    // The words in the table begin with the quote that closes the name, because the path differs
    // from run to run.
    EXPECT_EQ(PendingIoWords, "cannot open \"" + c.path + c.words);
  }
  PendingIoError = 0;
}

TEST(Opening, ContractCodes) {
  PendingIoError = 0;
  TextFile never;
  OpenForReading(never);
  EXPECT_EQ(PendingIoError, 102);
  // Cleared between steps because a pending failure makes the readers and writers return before
  // they test the mode, which would leave the previous code in place.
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

// A name that cannot be kept whole names no file: it fails at its opening
// with 3, and nothing is opened, created or changed, not even the file its
// first 255 characters, or the characters before the NUL, would name.
TEST(Opening, NamesThatCannotBeKeptWholeOpenNothing) {
  TempDir dir;
  // The 1 is for the slash: with a folder path of 20 bytes the name has 234, and 20 + 1 + 234 =
  // 255. Adding "b" then gives 256, one more than can be kept.
  std::string longest(255 - dir.path.size() - 1, 'a');
  dir.Write(longest, "kept");
  dir.Write("res.txt", "kept");
  // The names with a NUL are built with an explicit length, since a string made from a plain
  // literal would end at the NUL.
  struct Case {
    const char* name;
    std::string path;
    bool forWriting;
    std::string words;
  } cases[] = {
      {"256 characters, for reading", dir.File(longest) + "b", false,
       "the name is longer than 255 characters"},
      {"256 characters, for writing", dir.File(longest) + "b", true,
       "the name is longer than 255 characters"},
      {"a NUL, for reading", dir.File("res.txt") + std::string("\0x", 2), false,
       "res.txt\\x00x\": the name holds a NUL byte"},
      {"a NUL, for writing", dir.File("res.txt") + std::string("\0", 1), true,
       "res.txt\\x00\" for writing: the name holds a NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PendingIoError = 0;
    TextFile file;
    AssignName(file, c.path, "the results file");
    if (c.forWriting)
      OpenForWriting(file);
    else
      OpenForReading(file);
    EXPECT_EQ(PendingIoError, 3);
    EXPECT_EQ(file.mode, FileMode::Closed);
    // rfind from position 0 asks whether the text starts this way. The rest is only searched for,
    // because a name over the limit is shown by its first 40 characters.
    EXPECT_EQ(PendingIoWords.rfind("cannot open the results file \"", 0), 0u) << PendingIoWords;
    EXPECT_NE(PendingIoWords.find(c.words), std::string::npos) << PendingIoWords;
  }
  PendingIoError = 0;
  EXPECT_EQ(dir.Read(longest), "kept");
  EXPECT_EQ(dir.Read("res.txt"), "kept");
  int entries = 0;
  // Only the two files written above may be there: an opening for writing under a cut name would
  // have emptied one of them, or added a third.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path)) entries += entry.exists();
  EXPECT_EQ(entries, 2) << "no file was created";

  // The longest name that can be kept opens the file it names.
  TextFile file;
  AssignName(file, dir.File(longest));
  ASSERT_EQ(file.name.size(), 255u);
  OpenForReading(file);
  EXPECT_EQ(PendingIoError, 0);
  EXPECT_EQ(ReadString(file, 255), "kept");
  CloseText(file);
}

// Under an empty name the results go through the console's own buffer, in
// program order with the console text, and closing them pushes the buffer out
// and leaves the console open. In a child whose standard output is a file.
TEST(Writing, EmptyNameWritesThroughTheConsoleBuffer) {
  TempDir dir;
  // The redirection affects the child alone, which reports through its exit status. The console
  // texts and the result make 25 bytes, too few for a transfer, and a disk file is not flushed at
  // statement ends, so the file stays empty until CloseText(results) pushes out everything, the
  // later message included.
  EXPECT_EXIT(
      {
        int out = open(dir.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        PendingIoError = 0;
        AssignName(StandardOutput, "");
        OpenForWriting(StandardOutput);
        WriteString(StandardOutput, "prompt: ", 0);
        TextFile results;
        AssignName(results, "");
        OpenForWriting(results);
        WriteString(results, "result", 0);
        WriteLineEnd(results);
        WriteString(StandardOutput, "message", 0);
        WriteLineEnd(StandardOutput);
        bool nothingYet = test::ReadFileBytes(dir.File("out")).empty();
        CloseText(results);
        bool pushedOut = test::ReadFileBytes(dir.File("out")) == "prompt: result\r\nmessage\r\n";
        WriteString(StandardOutput, "after", 0);
        CloseText(StandardOutput);
        _exit(nothingYet && pushedOut && PendingIoError == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // The final "after" shows that the console still accepted text once the results were closed, and
  // that its own close wrote it.
  EXPECT_EQ(dir.Read("out"), "prompt: result\r\nmessage\r\nafter");
}

}  // namespace
}  // namespace procrustes
