// The end of every run: normal end, run-time error report, and the quiet mode of workers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "arithmetic/float_control.h"
#include "system/run_error.h"

namespace procrustes {

// Name of the innermost running procedure, for the location of a report.
extern thread_local const char* CurrentProcedure;

// One call of the library on this thread (library/call_guard.h runs it). In a
// call a floating-point trap is noted and raised at the next checkpoint, the
// arithmetic going on masked until then, and the heap blocks are counted, so
// that a failure frees them. Null outside a call.
struct CallState {
  const std::atomic<bool>* interrupt = nullptr;
  std::function<void(const std::string&)> onWarning;  // else warnings collects them
  // Arrangements of the test done so far and in all, now and then and at the end.
  std::function<void(std::int64_t, std::int64_t)> onProgress;
  std::vector<std::string> warnings;
  int pendingCode = 0;  // a trap met and not yet raised
  const char* pendingLocation = nullptr;
  std::string pendingMessage;
  std::unordered_map<void*, std::size_t> blocks;  // heap blocks the call holds
  FloatEnvironment callerFloat{};  // the caller's floating-point state, for its hooks
};
extern thread_local CallState* ActiveCall;

// Runs a caller's hook (a warning, the progress) as the caller's own code:
// outside the call, in the caller's floating-point state, so that what the
// hook does (writing, failing, arithmetic) is the caller's affair.
void RunAsCaller(const std::function<void()>& hook);

[[noreturn]] void RaisePending();
// Where a call may stop: raises a trap met since, or the caller's interrupt.
// Cheap enough for every procedure entry.
inline void Checkpoint() {
  CallState* call = ActiveCall;
  if (call != nullptr &&
      (call->pendingCode != 0 ||
       (call->interrupt != nullptr && call->interrupt->load(std::memory_order_relaxed))))
    RaisePending();
}
// A trap of the arithmetic: inside a call it is noted for the next checkpoint
// and true comes back; false outside a call.
bool NoteTrapInCall(int code);

struct ProcedureScope {
  const char* saved;
  explicit ProcedureScope(const char* name) : saved(CurrentProcedure) {
    Checkpoint();
    CurrentProcedure = name;
  }
  ~ProcedureScope() { CurrentProcedure = saved; }
  ProcedureScope(const ProcedureScope&) = delete;
  ProcedureScope& operator=(const ProcedureScope&) = delete;
};

// Every failure of the program, inside a call of the library or not: throws
// Error with the code, the location and the words formed now, in the contexts
// of the failing step. Only a front end's one boundary catches it.
[[noreturn]] void RaiseRunError(int code, const char* location);
// The same, with the words for standard error that say what failed, where
// the code alone would not ("\"X.txt\", line 3, value 2: \"1,5\" is not a number").
[[noreturn]] void RaiseRunError(int code, const char* location, const std::string& explanation);

// The console program's end: standard input and output closed (what was
// written reaches its file), then, for a failure, its line on standard error
// and the report "Runtime error NNN at LOCATION." on standard output; the
// exit status is the low eight bits of the code.
[[noreturn]] void TerminateProgram(int exitCode);
[[noreturn]] void TerminateOnFailure(const Error& failure);
// The same from the trap handler, for a trap it cannot leave to a checkpoint.
[[noreturn]] void TerminateOnTrap(int code);
// Inside a catch: the failure being handled as an Error (a container's
// shortage as 203 where the run stood); anything else is thrown on.
Error CaughtFailure();

// What the program is doing, for the standard-error line of any failure raised
// while it is in scope ("cannot open the reference configuration \"X.txt\"");
// the failure's own words follow it after a colon. Scopes nest; the innermost
// speaks. Not for loops that run per permutation: it builds a string.
// A context may also give its own words for one code, where the code's
// general words would not say why ("it has no variation" for a division by
// zero in the scaling).
struct FailureContext {
  std::string text;
  int reasonCode;
  std::string reason;
  FailureContext* outer;
  explicit FailureContext(std::string what, int code = 0, std::string because = "");
  ~FailureContext();
  FailureContext(const FailureContext&) = delete;
  FailureContext& operator=(const FailureContext&) = delete;
};

// The one line that explains a failure of this code and location now, without
// the "procrustes: " prefix: the innermost context, then the explanation or
// the words of the code.
std::string FailureMessage(int code, const char* location, const std::string& explanation);

// Something the program does that a user would not guess, said on standard
// error ("procrustes: warning: ..."); the run goes on and its outcome is
// unchanged. In a call it goes to the caller instead.
void Warn(const std::string& text);

// A worker that computes ahead of the main thread must not end the run or touch
// the console: it notes what the sequential run would have done, and the main
// thread replays it in order. Null on every thread that runs in the normal mode.
struct QuietRecord {
  int failureCode;   // first failure met, 0 when none
  int messageCount;  // non-convergence messages owed to the console
};
extern thread_local QuietRecord* Quiet;

// A numeric failure (narrowing overflow, heap shortage): raised at the current
// procedure, or, in the quiet mode, recorded while the caller goes on.
void NumericFailure(int code);
// The same, with the words for standard error.
void NumericFailure(int code, const std::string& explanation);

}  // namespace procrustes
