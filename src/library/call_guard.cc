// The boundary of a call: the caller's state saved and restored, failures caught once.
#include "library/call_guard.h"

#include "arithmetic/float_control.h"
#include "system/heap.h"
#include "system/platform.h"
#include "system/text_file.h"
#include "arithmetic/x87.h"

namespace procrustes {
namespace {

// The blocks a failed call still holds: its procedures free their storage
// before they return, and a failure skipped the rest of them.
void ReleaseHeldBlocks(CallState& state) {
  std::unordered_map<void*, std::size_t> held;
  held.swap(state.blocks);
  for (auto& [block, size] : held) ReleaseBlock(block, size);
}

struct CallScope {
  CallState& state;
  CallState* outer;
  FloatEnvironment saved;
  explicit CallScope(CallState& s) : state(s), outer(ActiveCall) {
    SaveFloatEnvironment(saved);
    state.callerFloat = saved;  // for the hooks, which run as the caller's code
    ActiveCall = &state;
    SetFloatControl(FloatControl);
    SetSseControl(SseControlMasked);
  }
  ~CallScope() {
    ActiveCall = outer;
    RestoreFloatEnvironment(saved);
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;
};

}  // namespace

void GuardedCall(CallState& state, const std::function<void()>& body) {
  PlatformInstallTrapForCalls();
  CallScope scope(state);
  // An earlier call's failure on this thread was raised and is over; the console program ends
  // at its first, but a caller goes on, and its next call must not meet the same one again.
  PendingIoError = 0;
  PendingIoWords.clear();
  PendingIoToken.clear();
  try {
    body();
    Checkpoint();
  } catch (...) {
    ActiveCall = nullptr;
    ReleaseHeldBlocks(state);
    throw CaughtFailure();
  }
  state.blocks.clear();
}

}  // namespace procrustes
