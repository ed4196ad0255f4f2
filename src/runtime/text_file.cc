// TextFile streams: 128-byte transfers, statement ends, and the scanners of every reader.
#include "runtime/text_file.h"

#include "runtime/number_text.h"
#include "runtime/platform.h"
#include "runtime/run_error.h"
#include "runtime/termination.h"

namespace procrustes {

// Moves text between callers and files through a 128-byte buffer in each TextFile. Readers look at
// one byte at a time and refill the buffer when it runs out; writers fill it and hand it over when
// it is full, at a statement end on a character device, or at close. A stream must be assigned,
// then opened, before it is read or written. Failures are not returned: they are left in
// PendingIoError, and readers and writers then do nothing until CheckIo ends the run or the caller
// clears the code.
TextFile StandardInput;
TextFile StandardOutput;
thread_local std::int16_t PendingIoError = 0;

namespace {

constexpr std::uint8_t CarriageReturn = 13;
constexpr std::uint8_t LineFeed = 10;
constexpr std::uint8_t EndOfFileMark = 26;

// Replaces any code already pending. Readers and writers keep the first failure by returning
// early, but opening and closing do not look at the pending code first.
void Record(int code) { PendingIoError = static_cast<std::int16_t>(code); }

// The common entry of every reader: nothing happens while a failure is pending.
bool ReadyForReading(TextFile& file) {
  if (PendingIoError != 0) return false;
  if (file.mode != FileMode::Input) {
    Record(FileNotOpenForInput);
    return false;
  }
  return true;
}

// True when a byte is at file.position, filling the buffer once it is exhausted.
// A console delivers one edited line per fill.
bool Available(TextFile& file) {
  if (file.position < file.end) return true;
  int error = 0;
  int got = PlatformRead(file.handle, file.buffer, TextBufferSize, &error);
  // Emptied before the result is examined, so after a failure or at the end of input no stale byte
  // can be taken for a new one.
  file.position = 0;
  file.end = 0;
  if (got < 0) {
    Record(error);
    return false;
  }
  file.end = got;
  // Zero bytes means end of input: the answer is false with no code recorded, and a later call
  // asks the system again.
  return got > 0;
}

std::uint8_t Peek(const TextFile& file) { return file.buffer[file.position]; }

void Transfer(TextFile& file) {
  // A call of the library that met a trap writes nothing more, as the run would have ended.
  Checkpoint();
  if (file.memory != nullptr) {
    file.memory->append(reinterpret_cast<const char*>(file.buffer),
                        static_cast<std::size_t>(file.position));
    file.position = 0;
    return;
  }
  int error = 0;
  // A negative result is a failure with its own code; a short count is a failure only where
  // checkWriteCount is set.
  int put = PlatformWrite(file.handle, file.buffer, file.position, &error);
  if (put < 0) {
    Record(error);
  } else if (file.checkWriteCount && put < file.position) {
    Record(DiskWriteError);
  }
  // The buffer is emptied even after a failed write, so those bytes are not tried again. PutBytes
  // relies on this: with position left at 128 its next store would fall outside the buffer.
  file.position = 0;
}

void PutBytes(TextFile& file, const char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    file.buffer[file.position++] = static_cast<std::uint8_t>(bytes[i]);
    // Handing over as soon as the buffer is full keeps position below 128 between calls. With 102
    // bytes waiting, 30 more cause one transfer of 128 and leave 4.
    if (file.position == TextBufferSize) Transfer(file);
  }
}

bool ReadyForWriting(TextFile& file) {
  if (PendingIoError != 0) return false;
  if (file.mode != FileMode::Output) {
    Record(FileNotOpenForOutput);
    return false;
  }
  return true;
}

void StatementEndFlush(TextFile& file) {
  if (PendingIoError == 0 && file.flushAtStatementEnd && file.position > 0) Transfer(file);
}

}  // namespace

TextFile::~TextFile() {
  // A stream to memory is open with handle -1, so the mode alone does not show that there is a
  // handle to give back.
  if (mode != FileMode::Closed && handle >= 0 && !PlatformIsStandardHandle(handle))
    PlatformClose(handle);
}

void AssignMemory(TextFile& file, std::string* memory) {
  // This must come first, since AssignName clears file.memory. The string stays the caller's and
  // must outlive the writing.
  AssignName(file, "");
  file.memory = memory;
}

// Resets the stream without closing it, so an open file has to go through CloseText first or its
// handle and buffered bytes are lost.
void AssignName(TextFile& file, const std::string& name) {
  file.memory = nullptr;
  file.handle = -1;
  file.mode = FileMode::Closed;
  file.assigned = true;
  file.flushAtStatementEnd = false;
  file.checkWriteCount = false;
  file.position = 0;
  file.end = 0;
  // The whole answer names the file: a cut name would open a file the user did not name.
  std::size_t length = name.size() < MaxNameLength ? name.size() : MaxNameLength;
  // The system reads the name as a C string and would stop at a NUL; cutting here keeps file.name
  // equal to the name really opened.
  std::size_t nul = name.find('\0');
  if (nul != std::string::npos && nul < length) length = nul;
  file.name = name.substr(0, length);
}

void OpenForReading(TextFile& file) {
  if (file.mode != FileMode::Closed) CloseText(file);
  if (!file.assigned) {
    Record(FileNotAssigned);
    return;
  }
  // An empty name stands for the standard stream.
  int handle = StandardInputHandle;
  if (!file.name.empty()) {
    int error = 0;
    handle = PlatformOpenForReading(file.name.c_str(), &error);
    if (handle < 0) {
      Record(error);
      return;
    }
  }
  file.handle = handle;
  // Set only once the handle is there, so a failed open leaves the stream Closed.
  file.mode = FileMode::Input;
  file.flushAtStatementEnd = false;
  file.checkWriteCount = false;
  file.position = 0;
  file.end = 0;
}

void OpenForWriting(TextFile& file) {
  if (file.mode != FileMode::Closed) CloseText(file);
  if (!file.assigned) {
    Record(FileNotAssigned);
    return;
  }
  int handle = StandardOutputHandle;
  // Tested before the name: AssignMemory leaves the name empty, which would otherwise select
  // standard output.
  if (file.memory != nullptr) {
    file.handle = -1;
    file.mode = FileMode::Output;
    file.flushAtStatementEnd = false;
    file.checkWriteCount = false;
    file.position = 0;
    file.end = 0;
    return;
  }
  if (!file.name.empty()) {
    int error = 0;
    handle = PlatformCreateForWriting(file.name.c_str(), &error);
    if (handle < 0) {
      Record(error);
      return;
    }
  }
  // A character device shows its output after each statement. Anything else waits for a full
  // buffer or the close, and there a short write counts as a disk write error.
  bool device = PlatformIsCharacterDevice(handle);
  file.handle = handle;
  file.mode = FileMode::Output;
  file.flushAtStatementEnd = device;
  file.checkWriteCount = !device;
  file.position = 0;
  file.end = 0;
}

void CloseText(TextFile& file) {
  if (file.mode == FileMode::Closed) {
    Record(FileNotOpen);
    return;
  }
  // The last partial block goes out here, even while an earlier failure is pending.
  if (file.mode == FileMode::Output && file.position > 0) Transfer(file);
  if (file.handle >= 0 && !PlatformIsStandardHandle(file.handle)) PlatformClose(file.handle);
  file.handle = -1;
  file.mode = FileMode::Closed;
  file.position = 0;
  file.end = 0;
}

std::string ReadString(TextFile& file, int maxLength) {
  std::string text;
  if (!ReadyForReading(file)) return text;
  // At the maximum the next byte is not examined, so no fill waits for it.
  while (static_cast<int>(text.size()) < maxLength && Available(file)) {
    std::uint8_t byte = Peek(file);
    // The ending byte stays unread, so a caller must use SkipLine to reach the next line; without
    // it the next ReadString returns an empty string.
    if (byte == CarriageReturn || byte == LineFeed || byte == EndOfFileMark) break;
    text.push_back(static_cast<char>(byte));
    ++file.position;
  }
  return text;
}

void SkipLine(TextFile& file) {
  if (!ReadyForReading(file)) return;
  bool afterCarriageReturn = false;
  while (Available(file)) {
    std::uint8_t byte = Peek(file);
    // The mark is left in place, so every later read stops at it again.
    if (byte == EndOfFileMark) return;
    ++file.position;
    if (byte == LineFeed) return;
    if (byte == CarriageReturn) {
      afterCarriageReturn = true;
      break;
    }
  }
  // Available may refill here, so a CR that was the last byte of one fill still pairs with an LF
  // at the start of the next.
  if (afterCarriageReturn && Available(file) && Peek(file) == LineFeed) ++file.position;
  StatementEndFlush(file);
}

std::string ReadNumberToken(TextFile& file, int maxLength) {
  std::string token;
  if (!ReadyForReading(file)) return token;
  while (Available(file)) {
    std::uint8_t byte = Peek(file);
    // Line ends are 32 or less too, so the search for a token runs on across lines.
    if (byte > 32 || byte == EndOfFileMark) break;
    ++file.position;
  }
  // The position is compared before Peek because at the end of input the buffer holds no byte to
  // look at.
  if (PendingIoError != 0 || file.position >= file.end || Peek(file) == EndOfFileMark) return token;
  // A longer run is split rather than dropped: 40 digits with a limit of 32 give a token of 32 and
  // then one of 8.
  while (static_cast<int>(token.size()) < maxLength && Available(file)) {
    std::uint8_t byte = Peek(file);
    if (byte <= 32) break;
    token.push_back(static_cast<char>(byte));
    ++file.position;
  }
  return token;
}

void WriteString(TextFile& file, const std::string& text, int width) {
  if (!ReadyForWriting(file)) return;
  // The width is a minimum: "x" in width 5 gets four blanks in front, and a text longer than the
  // width is written whole.
  for (int pad = width - static_cast<int>(text.size()); pad > 0; --pad) PutBytes(file, " ", 1);
  PutBytes(file, text.data(), text.size());
}

void WriteLineEnd(TextFile& file) {
  if (!ReadyForWriting(file)) return;
  PutBytes(file, "\r\n", 2);
  StatementEndFlush(file);
}

void EndStatement(TextFile& file) { StatementEndFlush(file); }

void CheckIo() {
  Checkpoint();
  if (PendingIoError != 0) RaiseRunError(PendingIoError, CurrentProcedure);
}

std::int32_t ReadInteger(TextFile& file) {
  std::string token = ReadNumberToken(file, 32);
  std::int32_t value = 0;
  // No token, as at the end of input, reads as 0 without a new failure; a token that is not a
  // number also gives 0 but records InvalidNumericFormat.
  if (token.empty()) return 0;
  if (!TextToInteger(token.data(), static_cast<int>(token.size()), &value)) {
    Record(InvalidNumericFormat);
    return 0;
  }
  return value;
}

Extended ReadReal(TextFile& file) {
  std::string token = ReadNumberToken(file, 64);
  Extended value = 0.0L;
  if (token.empty()) return 0.0L;
  if (!TextToReal(token.data(), static_cast<int>(token.size()), &value)) {
    Record(InvalidNumericFormat);
    return 0.0L;
  }
  return value;
}

void WriteReal(TextFile& file, Extended value, int width, int decimals) {
  if (!ReadyForWriting(file)) return;
  WriteString(file, RealToText(value, static_cast<std::int16_t>(decimals)), width);
}

}  // namespace procrustes
