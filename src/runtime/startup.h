// Start-up of the run-time services, before the program's own code.
#pragma once

namespace procrustes {

// Installs the handlers, opens the standard streams and loads FloatControl.
void StartRuntime();

}  // namespace procrustes
