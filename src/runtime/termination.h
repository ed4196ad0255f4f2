// The end of every run: normal end, run-time error report, and the quiet mode of workers.
#pragma once

namespace procrustes {

// Name of the innermost running procedure, for the location of a report.
extern thread_local const char* CurrentProcedure;

struct ProcedureScope {
  const char* saved;
  explicit ProcedureScope(const char* name) : saved(CurrentProcedure) { CurrentProcedure = name; }
  ~ProcedureScope() { CurrentProcedure = saved; }
  ProcedureScope(const ProcedureScope&) = delete;
  ProcedureScope& operator=(const ProcedureScope&) = delete;
};

[[noreturn]] void TerminateProgram(int exitCode);
[[noreturn]] void RaiseRunError(int code, const char* location);

// A worker that computes ahead of the main thread must not end the run or touch
// the console: it notes what the sequential run would have done, and the main
// thread replays it in order. Null on every thread that runs in the normal mode.
struct QuietRecord {
  int failureCode;   // first failure met, 0 when none
  int messageCount;  // non-convergence messages owed to the console
};
extern thread_local QuietRecord* Quiet;

// A numeric failure (narrowing overflow, heap shortage): ends the run at the
// current procedure, or, in the quiet mode, is recorded and the caller goes on.
void NumericFailure(int code);

}  // namespace procrustes
