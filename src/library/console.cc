// The dialogue's console: the engine's standard streams under plain procedures.
#include "library/console.h"

#include "library/messages.h"
#include "arithmetic/number_text.h"
#include "threads/parallel.h"
#include "system/shown_text.h"
#include "system/startup.h"
#include "system/termination.h"
#include "system/text_file.h"

namespace procrustes {

// The extern declarations in console.h give these constants external linkage; a namespace-scope
// const alone would be local to this file.
const int MaxNumberAnswerLength = MaxIntegerLength;
const int MaxNameAnswerLength = MaxNameLength;

void ConsoleWrite(const std::string& text) { WriteString(StandardOutput, text, 0); }

void ConsoleLineEnd() { WriteLineEnd(StandardOutput); }

void ConsoleEndStatement() { EndStatement(StandardOutput); }

// Leaves the line end unread, so ConsoleSkipLine must follow before the next line's answer can be
// read.
std::string ConsoleReadString(int maxLength) { return ReadString(StandardInput, maxLength); }

// The one byte kept beyond maxLength lets a caller tell an overlong token from one that just fits:
// with a limit of 10, 11 bytes mean too long.
std::string ConsoleReadNumberToken(int maxLength) {
  return ReadNumberToken(StandardInput, maxLength);
}

void ConsoleSkipLine() { SkipLine(StandardInput); }

// Describes the latest read only, so ask before reading again.
bool ConsoleInputEnded() { return StandardInput.exhausted; }

}  // namespace procrustes
