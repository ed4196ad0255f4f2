// The caller's floating-point state, kept at a library entry and given back at its every exit.
#pragma once

#include "arithmetic/float_control.h"

namespace procrustes {

// A Python or R process must not start trapping, nor find its sticky flags
// cleared, because it called in. Within the scope every exception is masked,
// x87 and SSE, so text conversions of a library cannot trap either.
struct CallerFloatState {
  FloatEnvironment saved;
  CallerFloatState() {
    SaveFloatEnvironment(saved);
    SetSseControl(SseControlMasked);
  }
  ~CallerFloatState() { RestoreFloatEnvironment(saved); }
  CallerFloatState(const CallerFloatState&) = delete;
  CallerFloatState& operator=(const CallerFloatState&) = delete;
};

}  // namespace procrustes
