// Termination steps shared by the normal end, run-time errors and the keyboard interrupt.
#include "runtime/termination.h"

#include "runtime/platform.h"
#include "runtime/text_file.h"

namespace procrustes {

thread_local const char* CurrentProcedure = "Main";
thread_local QuietRecord* Quiet = nullptr;

namespace {

bool Terminating = false;

void WriteReportText(const char* text) {
  for (; *text != '\0'; ++text) PlatformWriteCharacter(*text);
}

[[noreturn]] void Terminate(int code, const char* location) {
  // A failure met while terminating (a trap in a handler, a second interrupt) is not reported.
  if (Terminating) PlatformExit(code & 0xFF);
  Terminating = true;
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

void TerminateProgram(int exitCode) { Terminate(exitCode, nullptr); }

void RaiseRunError(int code, const char* location) {
  Terminate(code, location != nullptr ? location : "Main");
}

void NumericFailure(int code) {
  if (Quiet != nullptr) {
    if (Quiet->failureCode == 0) Quiet->failureCode = code;
    return;
  }
  RaiseRunError(code, CurrentProcedure);
}

}  // namespace procrustes
