// Buffered text streams: the console, the configuration files and the results file.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/extended.h"

namespace procrustes {

constexpr int TextBufferSize = 128;
constexpr int MaxNameLength = 255;

enum class FileMode : std::uint8_t { Closed, Input, Output };

struct TextFile {
  int handle = -1;
  FileMode mode = FileMode::Closed;
  bool assigned = false;
  bool flushAtStatementEnd = false;  // output to a character device
  bool checkWriteCount = false;      // output to a disk file: a short write is 101
  int position = 0;
  int end = 0;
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

void AssignName(TextFile& file, const std::string& name);
// Output to `memory` (appended to), through the same 128-byte transfers.
void AssignMemory(TextFile& file, std::string* memory);
void OpenForReading(TextFile& file);
void OpenForWriting(TextFile& file);
void CloseText(TextFile& file);

std::string ReadString(TextFile& file, int maxLength);
void SkipLine(TextFile& file);
void WriteString(TextFile& file, const std::string& text, int width);
void WriteLineEnd(TextFile& file);
void EndStatement(TextFile& file);

// Stops the run with the pending code, located at the current procedure.
void CheckIo();

// One number token: bytes above 32, at most maxLength of them, after skipping
// bytes of 32 or less other than the end-of-file mark 26.
std::string ReadNumberToken(TextFile& file, int maxLength);

std::int32_t ReadInteger(TextFile& file);
Extended ReadReal(TextFile& file);
void WriteReal(TextFile& file, Extended value, int width, int decimals);

}  // namespace procrustes
