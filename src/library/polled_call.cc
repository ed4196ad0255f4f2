// The worker thread of a polled call and the caller's wait for it.
#include "library/polled_call.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "system/platform.h"

namespace procrustes {

bool RunPolled(const std::function<void(const std::atomic<bool>*)>& work,
               const std::function<bool()>& poll) {
  std::atomic<bool> interrupt{false};
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::exception_ptr failure;
  std::thread worker([&] {
    PlatformBlockInterrupt();
    try {
      work(&interrupt);
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    finished.notify_one();
  });
  bool stopped = false;
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (!finished.wait_for(lock, PollInterval, [&] { return done; })) {
      if (stopped) continue;
      // The host's check may run its own code (Python's signal handlers): not under the lock.
      lock.unlock();
      if (poll()) {
        stopped = true;
        interrupt = true;
      }
      lock.lock();
    }
  }
  worker.join();
  if (failure) std::rethrow_exception(failure);
  return stopped;
}

}  // namespace procrustes
