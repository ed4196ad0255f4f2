// Buffered text streams: the console, the configuration files and the results file.
#pragma once

#include <cstdint>
#include <string>

#include "arithmetic/extended.h"
#include "system/shown_text.h"

namespace procrustes {

constexpr int TextBufferSize = 128;
constexpr int MaxNameLength = 255;
// A token longer than these is an invalid number: a number is never cut in two.
constexpr int MaxIntegerLength = 32;
constexpr int MaxRealLength = 64;

enum class FileMode : std::uint8_t { Closed, Input, Output };

struct TextFile {
  int handle = -1;
  FileMode mode = FileMode::Closed;
  bool assigned = false;
  bool flushAtStatementEnd = false;  // output to a character device
  bool checkWriteCount = false;      // output to a disk file: a short write is 101
  // The last ReadString or ReadNumberToken met the end of the content (the end
  // of the file or the mark 26) before any byte of text.
  bool exhausted = false;
  bool afterCarriageReturn = false;  // the last blank skipped was a CR: an LF now ends no line
  int position = 0;
  int end = 0;
  std::int64_t line = 1;  // the line of the next byte; CR, LF and CR LF each end one
  // Under an empty name, the console stream whose buffer this file reads or
  // writes through; null otherwise.
  TextFile* console = nullptr;
  const char* role = nullptr;  // what the file is, for the words of a failure
  std::string name;
  std::string* memory = nullptr;  // output kept in memory instead of a handle
  std::uint8_t buffer[TextBufferSize] = {};

  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  // A file left open by a failure that unwound to a library call's caller
  // gives its handle back, its buffered bytes unwritten as at the end of a
  // failed run.
  ~TextFile();
};

extern TextFile StandardInput;
extern TextFile StandardOutput;
// One per thread: calls of the library on several threads read and write files at once.
extern thread_local std::int16_t PendingIoError;
// The words of the pending failure ("cannot open the reference configuration
// \"X.txt\": no such file"); empty when the code's own words say it all.
extern thread_local std::string PendingIoWords;
// The token of a pending invalid number, as read: at most the limit + 1 bytes.
extern thread_local std::string PendingIoToken;

// The whole name is kept: one that cannot be kept whole (longer than
// MaxNameLength, or holding a NUL) fails at its opening with 3 and opens nothing.
// The role ("the reference configuration") names the file in the words of a failure.
void AssignName(TextFile& file, const std::string& name, const char* role = nullptr);
// Output to `memory` (appended to), through the same 128-byte transfers.
void AssignMemory(TextFile& file, std::string* memory);
void OpenForReading(TextFile& file);
void OpenForWriting(TextFile& file);
void CloseText(TextFile& file);

// The stream whose buffer the file uses: its console stream under an empty name.
TextFile& StreamOf(TextFile& file);
// The file as failures and warnings name it: "\"X.txt\"", or "standard input".
std::string FileLabel(const TextFile& file);
// "\"1,5\" is not a number", or that a token is longer than maxLength.
std::string InvalidTokenWords(const std::string& token, int maxLength);

std::string ReadString(TextFile& file, int maxLength);
// True when the rest of the line skipped held text (a byte above 32).
bool SkipLine(TextFile& file);
void WriteString(TextFile& file, const std::string& text, int width);
void WriteLineEnd(TextFile& file);
void EndStatement(TextFile& file);

// Stops the run with the pending code and its words, located at the current procedure.
void CheckIo();

// One number token after skipping bytes of 32 or less other than the
// end-of-file mark 26: the bytes above 32, at most maxLength + 1 of them; one
// more than maxLength says the token is longer than the limit.
std::string ReadNumberToken(TextFile& file, int maxLength);

std::int32_t ReadInteger(TextFile& file);
Extended ReadReal(TextFile& file);
void WriteReal(TextFile& file, Extended value, int width, int decimals);

}  // namespace procrustes
