// Start-up of the run-time services, before the program's own code.
#pragma once

namespace procrustes {

// Installs the handlers, opens the standard streams, loads FloatControl and
// sets the heap's shortage handling and limit.
void StartRuntime();

}  // namespace procrustes
