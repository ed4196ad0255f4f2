// Work spread over the cores the process may use, with results identical to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "system/termination.h"

namespace procrustes {

// The cores a computation started on this thread may use: those the process
// may run on (taskset limits them), at most the cap of a ThreadCapScope in
// force here, at least 1.
int UsableCores();

// While in scope, computations started on this thread use at most `cap`
// cores (0 or less sets no cap); an outer scope's smaller cap still holds.
// For callers that run analyses side by side, each with its share.
struct ThreadCapScope {
  int saved;
  explicit ThreadCapScope(int cap);
  ~ThreadCapScope();
  ThreadCapScope(const ThreadCapScope&) = delete;
  ThreadCapScope& operator=(const ThreadCapScope&) = delete;
};

// How many of `wanted` helpers may take bytesEach of storage of their own: as
// many as fit in half of the memory left (the system's limits and the
// heap's), so that the rest stays for the run itself.
int HelpersWithin(int wanted, std::size_t bytesEach);

// Starts, in the background, the threads that later work is given to: as
// many as the cores and the memory left allow, on small stacks. Once per
// process, from whichever threads call it. On a shortage the run would end
// with, idle pool threads give their stacks back and later work starts its own.
void StartWorkerPool();

// Runs body(worker) for worker = 1 .. workers - 1 on other threads, the pool's
// when it is started and free, and threads of the group's own otherwise (the
// pool is busy with another caller's work), and returns at once. Fewer may
// take part (threads the system or the memory left cannot give, pool threads
// not yet started), so a body must claim its work in pieces rather than count
// on its index.
struct OwnWorker;
struct WorkerGroup {
  std::function<void(int)> body;                  // LaunchOnWorkers' job, kept here
  const std::function<void(int)>* job = nullptr;  // what the workers run
  OwnWorker* own = nullptr;                       // ownSlots records, ownCount threads started
  int ownSlots = 0, ownCount = 0;
  bool pooled = false;
  WorkerGroup() = default;
  WorkerGroup(const WorkerGroup&) = delete;
  WorkerGroup& operator=(const WorkerGroup&) = delete;
  // A failure that unwinds past a group waits for its bodies, which may use
  // what the unwinding is about to free.
  ~WorkerGroup();
};
void LaunchOnWorkers(WorkerGroup& group, int workers, std::function<void(int)> body);
// Returns when every body launched in the group has returned.
void WaitForWorkers(WorkerGroup& group);

// Runs body(worker) for worker = 0 .. workers - 1, worker 0 on the calling
// thread, and returns when all have returned.
void RunOnWorkers(int workers, const std::function<void(int)>& body);

// Quiet computation on a worker: failures and console messages are recorded
// instead of ending the run, and floating-point exceptions are masked and read
// back from the flags. The caller replays anything recorded, in order.
struct QuietScope {
  std::uint16_t savedControl;
  QuietScope();
  ~QuietScope();
  QuietScope(const QuietScope&) = delete;
  QuietScope& operator=(const QuietScope&) = delete;
};
// One step computed quietly, within a QuietScope: the record collects what
// the step owes from its start, and at its end the step's trapping flags are
// added as its failure and the record stops being the thread's, even when
// the step is left by a failure of the caller's.
struct QuietStep {
  QuietRecord& record;
  explicit QuietStep(QuietRecord& r);
  ~QuietStep();
  QuietStep(const QuietStep&) = delete;
  QuietStep& operator=(const QuietStep&) = delete;
};

}  // namespace procrustes
