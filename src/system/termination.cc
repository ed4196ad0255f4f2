// Failures raised as Error, and the console program's end: normal, with a report, or interrupted.
#include "system/termination.h"

#include <new>
#include <string>
#include <utility>

#include "system/platform.h"
#include "system/run_error.h"
#include "system/text_file.h"

namespace procrustes {

thread_local const char* CurrentProcedure = "Main";
thread_local QuietRecord* Quiet = nullptr;
thread_local CallState* ActiveCall = nullptr;

namespace {

thread_local FailureContext* InnermostContext = nullptr;
thread_local bool FormingWords = false;

void WriteErrorLine(const std::string& text) {
  std::string line = "procrustes: " + text + "\n";
  PlatformWriteError(line.data(), line.size());
}

// Built into a host process (the R package), nothing ends the process: the console
// program's end is left out.
#ifndef PROCRUSTES_NO_PROCESS_END
bool Terminating = false;

void WriteReportText(const char* text) {
  for (; *text != '\0'; ++text) PlatformWriteCharacter(*text);
}

// The line needs memory, which a shortage may not have left: then the code's
// words, written in pieces, which need none.
void WriteFailureLine(int code, const std::string& message) {
  try {
    if (!message.empty()) return WriteErrorLine(message);
  } catch (...) {
  }
  static const char Prefix[] = "procrustes: ";
  const char* words = WordsOfRunError(code);
  PlatformWriteError(Prefix, sizeof Prefix - 1);
  PlatformWriteError(words, std::char_traits<char>::length(words));
  PlatformWriteError("\n", 1);
}

// The line on standard error comes first: the report that follows may go to a
// closed pipe, and what failed must still reach the person.
[[noreturn]] void Terminate(int code, const char* location, const std::string* message) {
  // A failure met while terminating (a trap in a handler, a second interrupt) is not reported.
  if (Terminating) PlatformExit(code & 0xFF);
  Terminating = true;
  if (location != nullptr) WriteFailureLine(code & 0xFF, *message);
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

#endif

}  // namespace

#ifndef PROCRUSTES_NO_PROCESS_END
void TerminateProgram(int exitCode) { Terminate(exitCode, nullptr, nullptr); }

// The words of a failure that has none of its own; empty, and the code's words are said, when
// there is no memory to form them (nothing may be thrown from the trap handler).
namespace {
std::string WordsOrNone(int code, const char* location) {
  try {
    return FailureMessage(code, location, "");
  } catch (...) {
    return std::string();
  }
}
}  // namespace

void TerminateOnFailure(const Error& failure) {
  const char* location = failure.procedure.empty() ? "Main" : failure.procedure.c_str();
  if (!failure.message.empty()) Terminate(failure.code, location, &failure.message);
  const std::string message = WordsOrNone(failure.code & 0xFF, location);
  Terminate(failure.code, location, &message);
}

void TerminateOnTrap(int code) {
  const std::string message = WordsOrNone(code, CurrentProcedure);
  Terminate(code, CurrentProcedure, &message);
}
#endif

Error CaughtFailure() {
  try {
    throw;
  } catch (const Error& failure) {
    return failure;
  } catch (const std::bad_alloc&) {
    // A container's shortage: the heap's own failure, where the run stood.
    return Error(HeapOverflow, CurrentProcedure, WordsOfRunError(HeapOverflow));
  }
}

// The words are formed here, while the contexts of the failing step are in place.
void RaiseRunError(int code, const char* location) { RaiseRunError(code, location, ""); }

void RaiseRunError(int code, const char* location, const std::string& explanation) {
  if (location == nullptr) location = "Main";
  // In a call, a trap noted earlier came first, so it is the failure.
  if (ActiveCall != nullptr && ActiveCall->pendingCode != 0) RaisePending();
  // A shortage while the words are formed raises here again: the code alone
  // then, which needs no memory, rather than the same shortage without end.
  if (FormingWords) throw Error(code, std::string(), std::string());
  struct Forming {
    Forming() { FormingWords = true; }
    ~Forming() { FormingWords = false; }
  } forming;
  throw Error(code, location, FailureMessage(code & 0xFF, location, explanation));
}

void RaisePending() {
  CallState& call = *ActiveCall;
  if (call.pendingCode == 0)
    throw Error(KeyboardInterrupt, CurrentProcedure, WordsOfRunError(KeyboardInterrupt));
  Error failure(call.pendingCode, call.pendingLocation, std::move(call.pendingMessage));
  call.pendingCode = 0;
  throw failure;
}

// Runs in the handler of the trap: the words are formed now, while the
// context of the failing step is still in place.
bool NoteTrapInCall(int code) {
  CallState* call = ActiveCall;
  if (call == nullptr) return false;
  if (call->pendingCode == 0) {
    call->pendingCode = code;
    call->pendingLocation = CurrentProcedure;
    call->pendingMessage = FailureMessage(code, CurrentProcedure, "");
  }
  return true;
}

FailureContext::FailureContext(std::string what, int code, std::string because)
    : text(std::move(what)), reasonCode(code), reason(std::move(because)), outer(InnermostContext) {
  InnermostContext = this;
}

FailureContext::~FailureContext() { InnermostContext = outer; }

std::string FailureMessage(int code, const char* location, const std::string& explanation) {
  const FailureContext* context = InnermostContext;
  std::string words = !explanation.empty()                             ? explanation
                      : context != nullptr && context->reasonCode == code ? context->reason
                                                                          : WordsOfRunError(code);
  if (context != nullptr) return context->text + ": " + words;
  if (!explanation.empty()) return words;
  // Without words of its own the procedure is the best name of what failed.
  return words + " (in " + (location != nullptr ? location : "Main") + ")";
}

void RunAsCaller(const std::function<void()>& hook) {
  CallState* call = ActiveCall;
  FloatEnvironment ours;
  SaveFloatEnvironment(ours);
  RestoreFloatEnvironment(call->callerFloat);
  ActiveCall = nullptr;
  struct BackInTheCall {
    CallState* call;
    const FloatEnvironment& ours;
    ~BackInTheCall() {
      ActiveCall = call;
      RestoreFloatEnvironment(ours);
    }
  } back{call, ours};
  hook();
}

void Warn(const std::string& text) {
  if (ActiveCall == nullptr) return WriteErrorLine("warning: " + text);
  Checkpoint();
  if (ActiveCall->onWarning) {
    const auto& onWarning = ActiveCall->onWarning;
    RunAsCaller([&] { onWarning(text); });
  } else {
    ActiveCall->warnings.push_back(text);
  }
}

void NumericFailure(int code) { NumericFailure(code, ""); }

void NumericFailure(int code, const std::string& explanation) {
  if (Quiet != nullptr) {
    if (Quiet->failureCode == 0) Quiet->failureCode = code;
    return;
  }
  RaiseRunError(code, CurrentProcedure, explanation);
}

}  // namespace procrustes
