// The console program's own services, for the dialogue: its start and end, its standard
// streams, the number text of its answers and the failures it reports (warnings and quoted
// words: library/messages.h). Every other caller goes through procrustes.h. The procedures
// declared as the engine defines them are forwarded as they are: the console's bytes are the
// engine's own.
#pragma once

#include <cstdint>
#include <string>

#include "system/run_error.h"

namespace procrustes {

// Installs the handlers, opens the standard streams, loads the floating-point
// setting and the heap's limit: before anything else of the dialogue.
void StartRuntime();
// Starts the worker threads in the background, for the work that follows.
void StartWorkerPool();
// The normal end (0) and the end of a run-time error, with the console's report.
[[noreturn]] void TerminateProgram(int exitCode);
[[noreturn]] void RaiseRunError(int code, const char* location, const std::string& explanation);
// The dialogue's one catch: the console's report of a failure and its exit status.
[[noreturn]] void TerminateOnFailure(const Error& failure);
// The procedure a report names ("Runtime error 106 at Main.").
extern thread_local const char* CurrentProcedure;

// The longest answer a number may be, and a name: a longer one is refused, never cut.
extern const int MaxNumberAnswerLength;
extern const int MaxNameAnswerLength;

// Standard output: text, a line end, the end of a statement (what flushes a prompt).
void ConsoleWrite(const std::string& text);
void ConsoleLineEnd();
void ConsoleEndStatement();
// Standard input: a name of at most maxLength bytes, one number token (at most
// maxLength + 1 bytes kept), the rest of the line.
std::string ConsoleReadString(int maxLength);
std::string ConsoleReadNumberToken(int maxLength);
void ConsoleSkipLine();
// The last read met the end of standard input before any text.
bool ConsoleInputEnded();
// Ends the run with the report of a pending failure of the console's streams.
void CheckIo();

// The integer forms of an answer: TextToInteger reads a sign, then decimal
// digits or $ and hexadecimal digits, into 32 bits; HasIntegerForm says whether
// the text has that form whatever the size of the number.
bool TextToInteger(const char* text, int count, std::int32_t* value);
bool HasIntegerForm(const char* text, int count);

}  // namespace procrustes
