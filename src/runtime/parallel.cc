// Worker threads and the quiet mode in which they compute.
#include "runtime/parallel.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/float_control.h"
#include "runtime/platform.h"
#include "runtime/run_error.h"
#include "runtime/termination.h"

namespace procrustes {

int UsableCores() { return PlatformUsableCores(); }

bool StartThread(std::vector<std::thread>& threads, std::function<void()> body) {
  // A thread the system cannot give (no memory for its stack, a process limit)
  // leaves more work to the others: the results do not depend on how many there are.
  try {
    threads.emplace_back([body = std::move(body)] {
      PlatformBlockInterrupt();
      body();
    });
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

namespace {

// Threads started once, early, and parked until given work: starting a thread
// costs tens of microseconds to milliseconds here, which a run of 10 ms cannot spare.
struct Pool {
  std::mutex mutex;
  std::condition_variable wake, idle;
  std::function<void(int)> job;
  bool active = false;  // a job is under way, and threads may still join it
  int requested = 0;    // workers 1 .. requested - 1 may take part
  int busy = 0;         // pool threads in the job
  int registered = 0;   // pool threads waiting for work
  std::uint64_t generation = 0;
};
Pool* ThePool = nullptr;

void RunJob(Pool& pool, std::unique_lock<std::mutex>& lock, int worker) {
  ++pool.busy;
  std::function<void(int)>& job = pool.job;
  lock.unlock();
  job(worker);
  lock.lock();
  if (--pool.busy == 0) pool.idle.notify_all();
}

void PoolThread(Pool& pool) {
  PlatformBlockInterrupt();
  std::unique_lock<std::mutex> lock(pool.mutex);
  int worker = ++pool.registered;
  std::uint64_t seen = pool.generation;
  // A thread that arrives while a job runs joins it: its work is claimed in
  // pieces, so a late helper only takes what is left.
  if (pool.active && worker < pool.requested) RunJob(pool, lock, worker);
  for (;;) {
    pool.wake.wait(lock, [&] { return pool.generation != seen; });
    seen = pool.generation;
    if (pool.active && worker < pool.requested) RunJob(pool, lock, worker);
  }
}

}  // namespace

void StartWorkerPool() {
  if (ThePool != nullptr) return;
  int threads = UsableCores() - 1;
  if (threads < 1) return;
  ThePool = new Pool;
  Pool& pool = *ThePool;
  std::vector<std::thread> launcher;
  // One thread starts the others, so this one goes on at once.
  if (!StartThread(launcher, [&pool, threads] {
        PlatformBlockInterrupt();
        std::vector<std::thread> started;
        for (int t = 0; t < threads; ++t)
          if (!StartThread(started, [&pool] { PoolThread(pool); })) break;
        for (std::thread& thread : started) thread.detach();
      }))
    return;
  launcher[0].detach();
}

void LaunchOnWorkers(WorkerGroup& group, int workers, std::function<void(int)> body) {
  if (ThePool != nullptr) {
    Pool& pool = *ThePool;
    std::lock_guard<std::mutex> lock(pool.mutex);
    pool.job = std::move(body);
    pool.requested = workers;
    pool.active = true;
    ++pool.generation;
    group.pooled = true;
    pool.wake.notify_all();
    return;
  }
  for (int worker = 1; worker < workers; ++worker)
    if (!StartThread(group.threads, [body, worker] { body(worker); })) break;
}

WorkerGroup::~WorkerGroup() { WaitForWorkers(*this); }

void WaitForWorkers(WorkerGroup& group) {
  if (group.pooled) {
    Pool& pool = *ThePool;
    std::unique_lock<std::mutex> lock(pool.mutex);
    pool.idle.wait(lock, [&] { return pool.busy == 0; });
    pool.active = false;
    group.pooled = false;
    return;
  }
  for (std::thread& thread : group.threads) thread.join();
  group.threads.clear();
}

void RunOnWorkers(int workers, const std::function<void(int)>& body) {
  WorkerGroup group;
  LaunchOnWorkers(group, workers, body);
  body(0);
  WaitForWorkers(group);
}

QuietScope::QuietScope() : savedControl(GetFloatControl()) { SetFloatControl(FloatControlMasked); }

QuietScope::~QuietScope() {
  Quiet = nullptr;
  SetFloatControl(savedControl);
}

void StartQuietStep(QuietRecord& record) {
  Quiet = &record;
  record.failureCode = 0;
  record.messageCount = 0;
  ClearFailureFlags();
}

void FinishQuietStep(QuietRecord& record) {
  std::uint16_t flags = GetFloatFlags();
  // The code only marks the step as failed: the caller re-runs it in the normal
  // mode, where it fails with the code and location of the sequential run.
  if (record.failureCode == 0) record.failureCode = CodeOfFloatFlags(flags);
  if ((flags & FailureFlags) != 0) ClearFloatFlags();
}

}  // namespace procrustes
