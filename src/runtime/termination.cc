// Termination steps shared by the normal end, run-time errors and the keyboard interrupt.
#include "runtime/termination.h"

#include <utility>

#include "runtime/platform.h"
#include "runtime/run_error.h"
#include "runtime/text_file.h"

namespace procrustes {

thread_local const char* CurrentProcedure = "Main";
thread_local QuietRecord* Quiet = nullptr;

namespace {

thread_local FailureContext* InnermostContext = nullptr;
bool Terminating = false;

void WriteReportText(const char* text) {
  for (; *text != '\0'; ++text) PlatformWriteCharacter(*text);
}

void WriteErrorLine(const std::string& text) {
  std::string line = "procrustes: " + text + "\n";
  PlatformWriteError(line.data(), line.size());
}

// The line on standard error comes first: the report that follows may go to a
// closed pipe, and what failed must still reach the person.
[[noreturn]] void Terminate(int code, const char* location, const std::string* explanation) {
  // A failure met while terminating (a trap in a handler, a second interrupt) is not reported.
  if (Terminating) PlatformExit(code & 0xFF);
  Terminating = true;
  if (location != nullptr)
    WriteErrorLine(FailureMessage(code & 0xFF, location, explanation != nullptr ? *explanation : ""));
  // No string is built here: an interrupt can arrive in the middle of an allocation.
  static const char Interrupted[] = "procrustes: interrupted\n";
  if (location == nullptr && code == KeyboardInterrupt)
    PlatformWriteError(Interrupted, sizeof Interrupted - 1);
  CloseText(StandardInput);
  CloseText(StandardOutput);
  PendingIoError = 0;
  PlatformRestoreHandlers();
  if (location != nullptr) {
    int low = code & 0xFF;
    char digits[4] = {static_cast<char>('0' + low / 100), static_cast<char>('0' + low / 10 % 10),
                      static_cast<char>('0' + low % 10), '\0'};
    WriteReportText("Runtime error ");
    WriteReportText(digits);
    WriteReportText(" at ");
    WriteReportText(location);
    WriteReportText(".\r\n");
  }
  PlatformExit(code & 0xFF);
}

}  // namespace

void TerminateProgram(int exitCode) { Terminate(exitCode, nullptr, nullptr); }

void RaiseRunError(int code, const char* location) {
  Terminate(code, location != nullptr ? location : "Main", nullptr);
}

void RaiseRunError(int code, const char* location, const std::string& explanation) {
  Terminate(code, location != nullptr ? location : "Main", &explanation);
}

FailureContext::FailureContext(std::string what) : text(std::move(what)), outer(InnermostContext) {
  InnermostContext = this;
}

FailureContext::~FailureContext() { InnermostContext = outer; }

std::string FailureMessage(int code, const char* location, const std::string& explanation) {
  std::string words = !explanation.empty() ? explanation : WordsOfRunError(code);
  if (InnermostContext != nullptr) return InnermostContext->text + ": " + words;
  if (!explanation.empty()) return words;
  // Without words of its own the procedure is the best name of what failed.
  return words + " (in " + (location != nullptr ? location : "Main") + ")";
}

void Warn(const std::string& text) { WriteErrorLine("warning: " + text); }

void NumericFailure(int code) {
  if (Quiet != nullptr) {
    if (Quiet->failureCode == 0) Quiet->failureCode = code;
    return;
  }
  RaiseRunError(code, CurrentProcedure);
}

}  // namespace procrustes
