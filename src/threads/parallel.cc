// Worker threads and the quiet mode in which they compute.
#include "threads/parallel.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

#include "arithmetic/float_control.h"
#include "system/heap.h"
#include "system/platform.h"
#include "system/run_error.h"
#include "system/termination.h"

namespace procrustes {
namespace {

// The tests' worker bodies (permutations decomposed in full, number texts,
// the centring) touch at most 5.4 KiB of a stack, the thread's own record and
// TLS at its top included; a signal frame adds at most 4 KiB. The rest is margin.
constexpr std::size_t WorkerStackBytes = 64 * 1024;
// A thread's share of the address space: its stack and guard page.
constexpr std::size_t WorkerThreadBytes = WorkerStackBytes + 4096;

thread_local int CoreCap = 0;
// A worker never gives memory back itself: the thread that waits for it may.
thread_local bool OnWorker = false;

std::uint64_t MemoryLeft(std::uint64_t wanted) {
  std::uint64_t system = PlatformMemoryLeft(wanted), heap = HeapLimitLeft();
  return system < heap ? system : heap;
}

}  // namespace

int UsableCores() {
  int cores = PlatformUsableCores();
  return CoreCap > 0 && CoreCap < cores ? CoreCap : cores;
}

ThreadCapScope::ThreadCapScope(int cap) : saved(CoreCap) {
  if (cap > 0 && (saved <= 0 || cap < saved)) CoreCap = cap;
}

ThreadCapScope::~ThreadCapScope() { CoreCap = saved; }

int HelpersWithin(int wanted, std::size_t bytesEach) {
  if (wanted <= 0) return 0;
  if (bytesEach == 0) return wanted;
  std::uint64_t fit = MemoryLeft(static_cast<std::uint64_t>(wanted) * bytesEach) / 2 / bytesEach;
  return fit < static_cast<std::uint64_t>(wanted) ? static_cast<int>(fit) : wanted;
}

namespace {

// Threads started once, early, and parked until given work: starting a thread
// costs tens of microseconds to milliseconds here, which a run of 10 ms cannot spare.
struct Pool {
  std::mutex mutex;
  std::condition_variable wake, idle, launched;
  const std::function<void(int)>* job = nullptr;
  bool active = false;    // a job is under way, and threads may still join it
  bool closing = false;   // the threads are ending, to give their stacks back
  bool launching = true;  // the first thread is still starting the others
  int requested = 0;      // workers 1 .. requested - 1 may take part
  int busy = 0;           // pool threads in the job
  int registered = 0;     // pool threads that came to wait for work
  int started = 0;        // threads[0 .. started - 1] were started
  std::uint64_t generation = 0;
  PlatformThread* threads = nullptr;
  int capacity = 0;
};
std::atomic<Pool*> ThePool{nullptr};
std::once_flag PoolOnce;

// A forked child has none of the pool's threads: it starts a pool of its own
// if asked, and the old one, whose mutex a thread may have held, is left alone.
void ForgetPoolInChild() {
  ThePool.store(nullptr);
  new (&PoolOnce) std::once_flag;
}

void RunJob(Pool& pool, std::unique_lock<std::mutex>& lock, int worker) {
  ++pool.busy;
  const std::function<void(int)>& job = *pool.job;
  lock.unlock();
  job(worker);
  lock.lock();
  if (--pool.busy == 0) pool.idle.notify_all();
}

void PoolThread(Pool& pool) {
  OnWorker = true;
  std::unique_lock<std::mutex> lock(pool.mutex);
  int worker = ++pool.registered;
  std::uint64_t seen = pool.generation;
  // A thread that arrives while a job runs joins it: its work is claimed in
  // pieces, so a late helper only takes what is left.
  if (pool.active && worker < pool.requested) RunJob(pool, lock, worker);
  while (!pool.closing) {
    pool.wake.wait(lock, [&] { return pool.generation != seen; });
    seen = pool.generation;
    if (pool.active && worker < pool.requested) RunJob(pool, lock, worker);
  }
}

void PoolEntry(void* pool) { PoolThread(*static_cast<Pool*>(pool)); }

// The first pool thread starts the others, so that the caller goes on at
// once, and then waits for work like them.
void LauncherEntry(void* argument) {
  OnWorker = true;
  Pool& pool = *static_cast<Pool*>(argument);
  int threads = 1;
  TryToAllocate([&] { threads = 1 + HelpersWithin(pool.capacity - 1, WorkerThreadBytes); });
  for (int t = 1; t < threads; ++t) {
    {
      std::lock_guard<std::mutex> lock(pool.mutex);
      if (pool.closing) break;
    }
    if (!PlatformStartThread(pool.threads[t], WorkerStackBytes, PoolEntry, &pool)) break;
    std::lock_guard<std::mutex> lock(pool.mutex);
    pool.started = t + 1;
  }
  {
    std::lock_guard<std::mutex> lock(pool.mutex);
    pool.launching = false;
  }
  pool.launched.notify_all();
  PoolThread(pool);
}

// The shortage hook: the stacks of an idle pool are memory the run itself may
// need. Later work starts threads of its own, if the memory then allows.
bool GiveBackPoolStacks() {
  Pool* pool = ThePool.load(std::memory_order_acquire);
  if (OnWorker || pool == nullptr) return false;
  std::unique_lock<std::mutex> lock(pool->mutex);
  if (pool->active || pool->closing) return false;
  pool->closing = true;
  ++pool->generation;
  pool->wake.notify_all();
  pool->launched.wait(lock, [&] { return !pool->launching; });
  int started = pool->started;
  lock.unlock();
  for (int t = 0; t < started; ++t) PlatformJoinThread(pool->threads[t]);
  return started > 0;
}

}  // namespace

void StartWorkerPool() {
  std::call_once(PoolOnce, [] {
    int capacity = PlatformUsableCores() - 1;
    if (capacity < 1) return;
    Pool* pool = nullptr;
    PlatformThread* threads = nullptr;
    if (!TryToAllocate([&] {
          pool = new Pool;
          threads = new PlatformThread[static_cast<std::size_t>(capacity)];
        })) {
      delete pool;
      return;
    }
    pool->threads = threads;
    pool->capacity = capacity;
    pool->started = 1;
    if (!PlatformStartThread(threads[0], WorkerStackBytes, LauncherEntry, pool)) {
      delete[] threads;
      delete pool;
      return;
    }
    ThePool.store(pool, std::memory_order_release);
    SetShortageHook(GiveBackPoolStacks);
    static std::once_flag forkHandler;
    std::call_once(forkHandler, [] { PlatformOnFork(ForgetPoolInChild); });
  });
}

struct OwnWorker {
  PlatformThread thread;
  WorkerGroup* group;
  int worker;
};

namespace {

void OwnEntry(void* argument) {
  OnWorker = true;
  OwnWorker& own = *static_cast<OwnWorker*>(argument);
  (*own.group->job)(own.worker);
}

void StartOwnThreads(WorkerGroup& group, int helpers) {
  int count = 0;
  TryToAllocate([&] { count = HelpersWithin(helpers, WorkerThreadBytes); });
  if (count <= 0) return;
  void* block = TryAllocateBlock(sizeof(OwnWorker) * static_cast<std::size_t>(count));
  if (block == nullptr) return;
  group.own = static_cast<OwnWorker*>(block);
  for (int t = 0; t < count; ++t) {
    OwnWorker* own = new (&group.own[t]) OwnWorker{PlatformThread{}, &group, t + 1};
    if (!PlatformStartThread(own->thread, WorkerStackBytes, OwnEntry, own)) break;
    group.ownCount = t + 1;
  }
  group.ownSlots = count;
}

// The job is run where it is, without a copy: the caller's storage must not
// depend on how many workers there are.
void Launch(WorkerGroup& group, int workers, const std::function<void(int)>* job) {
  if (workers < 2) return;
  group.job = job;
  if (Pool* pool = ThePool.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(pool->mutex);
    // A pool busy with another caller's job, or given back, is not this group's.
    if (!pool->active && !pool->closing) {
      pool->job = job;
      pool->requested = workers;
      pool->active = true;
      ++pool->generation;
      group.pooled = true;
      pool->wake.notify_all();
      return;
    }
  }
  StartOwnThreads(group, workers - 1);
}

}  // namespace

void LaunchOnWorkers(WorkerGroup& group, int workers, std::function<void(int)> body) {
  if (workers < 2) return;
  group.body = std::move(body);
  Launch(group, workers, &group.body);
}

WorkerGroup::~WorkerGroup() { WaitForWorkers(*this); }

void WaitForWorkers(WorkerGroup& group) {
  if (group.pooled) {
    Pool& pool = *ThePool.load(std::memory_order_acquire);
    std::unique_lock<std::mutex> lock(pool.mutex);
    pool.idle.wait(lock, [&] { return pool.busy == 0; });
    pool.active = false;
    group.pooled = false;
  } else if (group.own != nullptr) {
    for (int t = 0; t < group.ownCount; ++t) PlatformJoinThread(group.own[t].thread);
    ReleaseBlock(group.own, sizeof(OwnWorker) * static_cast<std::size_t>(group.ownSlots));
    group.own = nullptr;
    group.ownCount = group.ownSlots = 0;
  }
  group.job = nullptr;
  group.body = nullptr;
}

void RunOnWorkers(int workers, const std::function<void(int)>& body) {
  WorkerGroup group;
  Launch(group, workers, &body);
  body(0);
  WaitForWorkers(group);
}

QuietScope::QuietScope() : savedControl(GetFloatControl()) { SetFloatControl(FloatControlMasked); }

QuietScope::~QuietScope() { SetFloatControl(savedControl); }

QuietStep::QuietStep(QuietRecord& r) : record(r) {
  Quiet = &record;
  record.failureCode = 0;
  record.messageCount = 0;
  ClearFailureFlags();
}

QuietStep::~QuietStep() {
  Quiet = nullptr;
  std::uint16_t flags = GetFloatFlags();
  // The code only marks the step as failed: the caller re-runs it in the normal
  // mode, where it fails with the code and location of the sequential run.
  if (record.failureCode == 0) record.failureCode = CodeOfFloatFlags(flags);
  if ((flags & FailureFlags) != 0) ClearFloatFlags();
}

}  // namespace procrustes
