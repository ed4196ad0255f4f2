// Work spread over the cores the process may use, with results identical to one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "runtime/termination.h"

namespace procrustes {

// The cores this process may run on (taskset limits them), at least 1.
int UsableCores();

// Starts a thread running body; false, and nothing started, when the system
// cannot give one.
bool StartThread(std::vector<std::thread>& threads, std::function<void()> body);

// Starts, in the background, the threads that later work is given to.
void StartWorkerPool();

// Runs body(worker) for worker = 1 .. workers - 1 on other threads, the pool's
// when it is started and new ones otherwise, and returns at once. Fewer may
// take part (threads the system cannot give, pool threads not yet started), so
// a body must claim its work in pieces rather than count on its index.
struct WorkerGroup {
  std::vector<std::thread> threads;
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
// Starts a quiet step that records into `record`; FinishQuietStep adds a
// trapping flag raised during the step as its failure.
void StartQuietStep(QuietRecord& record);
void FinishQuietStep(QuietRecord& record);

}  // namespace procrustes
