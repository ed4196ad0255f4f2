// A computation run for a caller that must get control back, as the library's calls are.
#pragma once

#include <functional>

#include "system/termination.h"

namespace procrustes {

// Runs body as one call: FloatControl in force, failures thrown as Error (a
// trap at the next checkpoint, a heap shortage as 203), every heap block the
// call still holds released when it fails, and the caller's floating-point
// state as it was on every return.
void GuardedCall(CallState& state, const std::function<void()>& body);

}  // namespace procrustes
