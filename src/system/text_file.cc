// TextFile streams: 128-byte transfers, statement ends, and the scanners of every reader.
#include "system/text_file.h"

#include "arithmetic/number_text.h"
#include "system/platform.h"
#include "system/run_error.h"
#include "system/termination.h"

namespace procrustes {

// Moves text between callers and handles, or a string in memory, through a 128-byte buffer per
// stream. A file is assigned, opened, read or written, then closed; a file with an empty name
// borrows the buffer of a console stream, so the code works on StreamOf(file) while naming the
// file itself in failures. Failures are not thrown where they occur: they are left in the thread's
// pending code and words, which make later reads and writes do nothing until CheckIo raises them.
TextFile StandardInput;
TextFile StandardOutput;
thread_local std::int16_t PendingIoError = 0;
thread_local std::string PendingIoWords;
thread_local std::string PendingIoToken;

namespace {

constexpr std::uint8_t CarriageReturn = 13;
constexpr std::uint8_t LineFeed = 10;
constexpr std::uint8_t EndOfFileMark = 26;
// A name too long to keep is shown by its start only.
constexpr std::size_t ShownNameLength = 40;

// Replaces whatever was pending, so a caller that must keep an earlier failure tests
// PendingIoError first. Clearing the words keeps an old failure's text from being shown with the
// new code.
void Record(int code) {
  PendingIoError = static_cast<std::int16_t>(code);
  PendingIoWords.clear();
}

// The mode alone would not do: StandardOutput must be labelled as output even while it is closed.
bool OnOutputSide(const TextFile& file) {
  return &file == &StandardOutput || file.console == &StandardOutput ||
         file.mode == FileMode::Output;
}

// With the role "the results file", an empty name gives: the results file (standard output). A
// real name follows the role in quotes, without parentheses.
std::string Described(const TextFile& file) {
  std::string label = FileLabel(file);
  if (file.role == nullptr) return label;
  return std::string(file.role) + " " + (file.name.empty() ? "(" + label + ")" : label);
}

// What was done to which file, and what the system said of it.
void RecordFailure(int code, const TextFile& file, const char* verb, const char* words,
                   const char* tail = "") {
  // Must come before the words are built, because Record clears them.
  Record(code);
  PendingIoWords = std::string("cannot ") + verb + " " + Described(file) + tail + ": " + words;
}

// The line number is that of the token itself: reading a token stops in front of the line end that
// follows it.
void RecordInvalidToken(TextFile& file, const std::string& token, int maxLength) {
  Record(InvalidNumericFormat);
  PendingIoToken = token;
  PendingIoWords = FileLabel(file) + ", line " + std::to_string(StreamOf(file).line) + ": " +
                   InvalidTokenWords(token, maxLength);
}

// The common entry of every reader: nothing happens while a failure is pending.
bool ReadyForReading(TextFile& file) {
  if (PendingIoError != 0) return false;
  // Both modes are tested because a file sharing the console can still be in Input mode after the
  // console stream itself was closed.
  if (file.mode != FileMode::Input || StreamOf(file).mode != FileMode::Input) {
    Record(FileNotOpenForInput);
    return false;
  }
  return true;
}

// True when a byte is at s.position, filling the buffer once it is exhausted.
// A console delivers one edited line per fill. `file` names s in a failure.
bool Available(TextFile& s, const TextFile& file) {
  if (s.position < s.end) return true;
  int error = 0;
  int got = PlatformRead(s.handle, s.buffer, TextBufferSize, &error);
  // Emptied before the result is examined, so after an end or a failure the next call reads again.
  // Both cases return false; only a failure sets PendingIoError.
  s.position = 0;
  s.end = 0;
  if (got < 0) {
    RecordFailure(error, file, "read", PlatformFailureWords());
    return false;
  }
  s.end = got;
  return got > 0;
}

// Valid only after Available returned true. It does not advance, which is how line ends and the
// mark 26 are left for the next reader.
std::uint8_t Peek(const TextFile& s) { return s.buffer[s.position]; }

// For output, position is the count of bytes held. The buffer is emptied whatever the outcome, so
// bytes of a failed write are not tried again.
void Transfer(TextFile& s, const TextFile& file) {
  // A call of the library that met a trap writes nothing more, as the run would have ended.
  Checkpoint();
  if (s.memory != nullptr) {
    s.memory->append(reinterpret_cast<const char*>(s.buffer), static_cast<std::size_t>(s.position));
    s.position = 0;
    return;
  }
  int error = 0;
  int put = PlatformWrite(s.handle, s.buffer, s.position, &error);
  if (put < 0) {
    RecordFailure(error, file, "write", PlatformFailureWords());
  } else if (s.checkWriteCount && put < s.position) {
    RecordFailure(DiskWriteError, file, "write",
                  "the disk is full or the file-size limit is reached (a short write)");
  }
  s.position = 0;
}

// The buffer is handed over as soon as its 128th byte is stored, so the next byte goes to index 0.
// A failure on the way stops the next item, not the rest of this one.
void PutBytes(TextFile& s, const TextFile& file, const char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    s.buffer[s.position++] = static_cast<std::uint8_t>(bytes[i]);
    if (s.position == TextBufferSize) Transfer(s, file);
  }
}

bool ReadyForWriting(TextFile& file) {
  if (PendingIoError != 0) return false;
  if (file.mode != FileMode::Output || StreamOf(file).mode != FileMode::Output) {
    Record(FileNotOpenForOutput);
    return false;
  }
  return true;
}

// The stream's flag decides, not the file's: a file sharing the console has its own flag false but
// is still flushed when the console is a device. Input streams have it false, so SkipLine's call
// writes nothing.
void StatementEndFlush(TextFile& s, const TextFile& file) {
  if (PendingIoError == 0 && s.flushAtStatementEnd && s.position > 0) Transfer(s, file);
}

// A cut name would open, create or overwrite a file the user did not name.
bool NameCanBeKept(const TextFile& file, const char* tail) {
  if (file.name.size() > MaxNameLength) {
    RecordFailure(PathNotFound, file, "open", "the name is longer than 255 characters", tail);
    return false;
  }
  // The platform receives c_str(), which ends at the first NUL: "res.txt", NUL, "x" would open
  // res.txt.
  if (file.name.find('\0') != std::string::npos) {
    RecordFailure(PathNotFound, file, "open", "the name holds a NUL byte", tail);
    return false;
  }
  return true;
}

// Drops any buffered bytes. For a file sharing the console these fields go unused: position, line
// and exhausted are then kept in the console stream.
void ResetStream(TextFile& file) {
  file.position = 0;
  file.end = 0;
  file.line = 1;
  file.exhausted = false;
  file.afterCarriageReturn = false;
}

// Under an empty name a file shares the console stream, opened if it is not:
// the bytes the dialogue has read ahead, and the text it has yet to write out,
// belong to one stream in program order.
bool ShareConsole(TextFile& file, TextFile& console) {
  // The first test also ends the recursion: opening the console below comes back here with file
  // and console the same, and gets false.
  if (&file == &console || !file.name.empty()) return false;
  if (console.mode == FileMode::Closed) {
    AssignName(console, "");
    if (&console == &StandardInput)
      OpenForReading(console);
    else
      OpenForWriting(console);
  }
  file.console = &console;
  return true;
}

}  // namespace

// A sharing file and one kept in memory hold handle -1, so neither closes anything here. The close
// error is dropped, leaving PendingIoError as it was.
TextFile::~TextFile() {
  int ignored = 0;
  if (mode != FileMode::Closed && handle >= 0 && !PlatformIsStandardHandle(handle))
    PlatformClose(handle, &ignored);
}

// The pointer is set after AssignName, which clears it. The string is borrowed and must outlive
// the last transfer: of 130 bytes written, 128 arrive at once and 2 at CloseText.
void AssignMemory(TextFile& file, std::string* memory) {
  AssignName(file, "");
  file.memory = memory;
}

TextFile& StreamOf(TextFile& file) { return file.console != nullptr ? *file.console : file; }

std::string InvalidTokenWords(const std::string& token, int maxLength) {
  if (static_cast<int>(token.size()) <= maxLength) return Quoted(token) + " is not a number";
  return Quoted(token.substr(0, static_cast<std::size_t>(maxLength)) + "...") + " is longer than " +
         std::to_string(maxLength) + " characters, too long for a number";
}

std::string FileLabel(const TextFile& file) {
  if (file.name.empty()) return OnOutputSide(file) ? "standard output" : "standard input";
  if (file.name.size() > MaxNameLength) return Quoted(file.name.substr(0, ShownNameLength) + "...");
  return Quoted(file.name);
}

// An open handle is forgotten here, not closed, so close the file first. The role is kept as a
// pointer and must outlive its use in failures; a string literal does.
void AssignName(TextFile& file, const std::string& name, const char* role) {
  file.memory = nullptr;
  file.handle = -1;
  file.mode = FileMode::Closed;
  file.assigned = true;
  file.flushAtStatementEnd = false;
  file.checkWriteCount = false;
  file.console = nullptr;
  file.role = role;
  ResetStream(file);
  file.name = name;
}

// Opening an open file closes it and starts again from the beginning. The handle and mode are set
// only after success, so a failed opening leaves the file Closed.
void OpenForReading(TextFile& file) {
  if (file.mode != FileMode::Closed) CloseText(file);
  if (!file.assigned) {
    Record(FileNotAssigned);
    return;
  }
  if (!NameCanBeKept(file, "")) return;
  file.console = nullptr;
  // This handle remains only for the console stream itself. A sharing file gets -1, so that
  // closing it cannot close the console's handle.
  int handle = StandardInputHandle;
  if (ShareConsole(file, StandardInput)) {
    handle = -1;
  } else if (!file.name.empty()) {
    int error = 0;
    handle = PlatformOpenForReading(file.name.c_str(), &error);
    if (handle < 0) {
      RecordFailure(error, file, "open", PlatformFailureWords());
      return;
    }
  }
  file.handle = handle;
  file.mode = FileMode::Input;
  file.flushAtStatementEnd = false;
  file.checkWriteCount = false;
  ResetStream(file);
}

void OpenForWriting(TextFile& file) {
  if (file.mode != FileMode::Closed) CloseText(file);
  if (!file.assigned) {
    Record(FileNotAssigned);
    return;
  }
  file.console = nullptr;
  // Tested before the name, because a memory file's name is empty and would otherwise lead to the
  // console.
  if (file.memory != nullptr) {
    file.handle = -1;
    file.mode = FileMode::Output;
    file.flushAtStatementEnd = false;
    file.checkWriteCount = false;
    ResetStream(file);
    return;
  }
  if (!NameCanBeKept(file, " for writing")) return;
  int handle = StandardOutputHandle;
  bool shared = ShareConsole(file, StandardOutput);
  if (shared) {
    handle = -1;
  } else if (!file.name.empty()) {
    int error = 0;
    handle = PlatformCreateForWriting(file.name.c_str(), &error);
    if (handle < 0) {
      RecordFailure(error, file, "open", PlatformFailureWords(), " for writing");
      return;
    }
  }
  // A device is flushed at statement ends; a disk file or pipe has its write counts checked
  // instead. A sharing file gets neither flag, as its handle is -1 and the console's flags apply.
  bool device = !shared && PlatformIsCharacterDevice(handle);
  file.handle = handle;
  file.mode = FileMode::Output;
  file.flushAtStatementEnd = device;
  file.checkWriteCount = !shared && !device;
  ResetStream(file);
}

void CloseText(TextFile& file) {
  if (file.mode == FileMode::Closed) {
    Record(FileNotOpen);
    return;
  }
  // Taken before file.console is cleared below, or the buffer to push out could no longer be
  // found.
  TextFile& s = StreamOf(file);
  // A file sharing the console pushes out what the console holds, and leaves it open.
  if (file.mode == FileMode::Output && s.position > 0) Transfer(s, file);
  if (file.console == nullptr && file.handle >= 0 && !PlatformIsStandardHandle(file.handle)) {
    int error = 0;
    // A failed close matters only for output, where written data may be lost, and it does not
    // replace an earlier failure. The name and assignment survive, so the file can be reopened.
    if (PlatformClose(file.handle, &error) != 0 && file.mode == FileMode::Output &&
        PendingIoError == 0)
      RecordFailure(error, file, "close", PlatformFailureWords());
  }
  file.handle = -1;
  file.mode = FileMode::Closed;
  file.console = nullptr;
  file.position = 0;
  file.end = 0;
}

// Stops in front of the line end, so SkipLine must follow, or the next call returns an empty
// string.
std::string ReadString(TextFile& file, int maxLength) {
  std::string text;
  if (!ReadyForReading(file)) return text;
  TextFile& s = StreamOf(file);
  bool atEnd = false;
  // At the maximum the next byte is not examined, so no fill waits for it.
  while (static_cast<int>(text.size()) < maxLength) {
    if (!Available(s, file)) {
      atEnd = true;
      break;
    }
    std::uint8_t byte = Peek(s);
    if (byte == EndOfFileMark) {
      atEnd = true;
      break;
    }
    if (byte == CarriageReturn || byte == LineFeed) break;
    text.push_back(static_cast<char>(byte));
    ++s.position;
  }
  // For "abc" without a line end, the first call returns abc with exhausted false, and the next
  // returns nothing with exhausted true. An empty line leaves it false.
  s.exhausted = atEnd && text.empty();
  return text;
}

bool SkipLine(TextFile& file) {
  if (!ReadyForReading(file)) return false;
  TextFile& s = StreamOf(file);
  s.afterCarriageReturn = false;
  bool text = false;
  bool afterCarriageReturn = false;
  while (Available(s, file)) {
    std::uint8_t byte = Peek(s);
    if (byte == EndOfFileMark) return text;
    ++s.position;
    if (byte == LineFeed) {
      ++s.line;
      return text;
    }
    if (byte == CarriageReturn) {
      ++s.line;
      afterCarriageReturn = true;
      break;
    }
    text = text || byte > 32;
  }
  // The LF of a CR LF pair is consumed without counting a second line. It may need a new fill,
  // when the CR was the buffer's last byte.
  if (afterCarriageReturn && Available(s, file) && Peek(s) == LineFeed) ++s.position;
  StatementEndFlush(s, file);
  return text;
}

std::string ReadNumberToken(TextFile& file, int maxLength) {
  std::string token;
  if (!ReadyForReading(file)) return token;
  TextFile& s = StreamOf(file);
  while (Available(s, file)) {
    std::uint8_t byte = Peek(s);
    // The mark 26 is below 32 and needs its own test, or it would be skipped as a blank.
    if (byte > 32 || byte == EndOfFileMark) break;
    ++s.position;
    // Blank lines before a token are counted, so a failure can name its line.
    if (byte == LineFeed) {
      // The CR already counted this line. The flag lives in the stream, so a pair split between
      // two fills still counts once, while CR, space, LF counts two.
      if (!s.afterCarriageReturn) ++s.line;
      s.afterCarriageReturn = false;
    } else {
      if (byte == CarriageReturn) ++s.line;
      s.afterCarriageReturn = byte == CarriageReturn;
    }
  }
  if (PendingIoError != 0) return token;
  // The position is tested first: with nothing in the buffer, Peek would return a stale byte.
  if (s.position >= s.end || Peek(s) == EndOfFileMark) {
    s.exhausted = true;
    return token;
  }
  s.exhausted = false;
  s.afterCarriageReturn = false;
  // One byte past the limit is read: it says the token is too long to be a number.
  while (static_cast<int>(token.size()) <= maxLength && Available(s, file)) {
    std::uint8_t byte = Peek(s);
    if (byte <= 32) break;
    token.push_back(static_cast<char>(byte));
    ++s.position;
  }
  return token;
}

// Width is a minimum: "x" with width 5 gets four spaces in front, and a longer text is written
// whole.
void WriteString(TextFile& file, const std::string& text, int width) {
  if (!ReadyForWriting(file)) return;
  TextFile& s = StreamOf(file);
  for (int pad = width - static_cast<int>(text.size()); pad > 0; --pad) PutBytes(s, file, " ", 1);
  PutBytes(s, file, text.data(), text.size());
}

void WriteLineEnd(TextFile& file) {
  if (!ReadyForWriting(file)) return;
  TextFile& s = StreamOf(file);
  PutBytes(s, file, "\r\n", 2);
  StatementEndFlush(s, file);
}

void EndStatement(TextFile& file) { StatementEndFlush(StreamOf(file), file); }

void CheckIo() {
  Checkpoint();
  if (PendingIoError == 0) return;
  if (PendingIoWords.empty()) RaiseRunError(PendingIoError, CurrentProcedure);
  // Copied because PendingIoWords is shared by the whole thread, and any later Record clears it.
  std::string words = PendingIoWords;
  RaiseRunError(PendingIoError, CurrentProcedure, words);
}

// An empty token gives 0 without recording a failure; the stream's exhausted flag tells an end of
// content from a real 0. The length is tested before conversion, so a token of 33 bytes fails even
// if it is all digits.
std::int32_t ReadInteger(TextFile& file) {
  std::string token = ReadNumberToken(file, MaxIntegerLength);
  std::int32_t value = 0;
  if (token.empty()) return 0;
  if (static_cast<int>(token.size()) > MaxIntegerLength ||
      !TextToInteger(token.data(), static_cast<int>(token.size()), &value)) {
    RecordInvalidToken(file, token, MaxIntegerLength);
    return 0;
  }
  return value;
}

Extended ReadReal(TextFile& file) {
  std::string token = ReadNumberToken(file, MaxRealLength);
  Extended value = 0.0L;
  if (token.empty()) return 0.0L;
  if (static_cast<int>(token.size()) > MaxRealLength ||
      !TextToReal(token.data(), static_cast<int>(token.size()), &value)) {
    RecordInvalidToken(file, token, MaxRealLength);
    return 0.0L;
  }
  return value;
}

void WriteReal(TextFile& file, Extended value, int width, int decimals) {
  // Tested here as well as in WriteString, so no conversion is done while a failure is pending.
  // The decimals must fit in 16 bits.
  if (!ReadyForWriting(file)) return;
  WriteString(file, RealToText(value, static_cast<std::int16_t>(decimals)), width);
}

}  // namespace procrustes
