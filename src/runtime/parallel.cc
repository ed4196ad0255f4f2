// Worker threads and the quiet mode in which they compute.
#include "runtime/parallel.h"

#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/float_control.h"
#include "runtime/platform.h"
#include "runtime/termination.h"

namespace procrustes {

int UsableCores() { return PlatformUsableCores(); }

bool StartThread(std::vector<std::thread>& threads, std::function<void()> body) {
  // A thread the system cannot give (no memory for its stack, a process limit)
  // leaves more work to the others: the results do not depend on how many there are.
  try {
    threads.emplace_back(std::move(body));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void RunOnWorkers(int workers, const std::function<void(int)>& body) {
  std::vector<std::thread> threads;
  for (int worker = 1; worker < workers; ++worker)
    if (!StartThread(threads, [&body, worker] { body(worker); })) break;
  body(0);
  for (std::thread& thread : threads) thread.join();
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
  ClearFloatFlags();
}

void FinishQuietStep(QuietRecord& record) {
  std::uint16_t flags = GetFloatFlags();
  // The code only marks the step as failed: the caller re-runs it in the normal
  // mode, where it fails with the code and location of the sequential run.
  if (record.failureCode == 0) {
    if (flags & FlagInvalid) record.failureCode = 207;
    else if (flags & FlagZeroDivide) record.failureCode = 200;
    else if (flags & FlagOverflow) record.failureCode = 205;
  }
  ClearFloatFlags();
}

}  // namespace procrustes
