// Worker threads and the quiet mode in which they compute.
#include "runtime/parallel.h"

#include <thread>
#include <vector>

#include "runtime/float_control.h"
#include "runtime/platform.h"
#include "runtime/termination.h"

namespace procrustes {

int UsableCores() { return PlatformUsableCores(); }

void RunOnWorkers(int workers, const std::function<void(int)>& body) {
  std::vector<std::thread> threads;
  for (int worker = 1; worker < workers; ++worker) threads.emplace_back(body, worker);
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
