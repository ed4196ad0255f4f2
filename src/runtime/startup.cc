// Start-up order: handlers, standard streams, then the floating-point setting.
#include "runtime/startup.h"

#include "runtime/float_control.h"
#include "runtime/platform.h"
#include "runtime/text_file.h"

namespace procrustes {

void StartRuntime() {
  PendingIoError = 0;
  PlatformInstallHandlers();
  AssignName(StandardInput, "");
  OpenForReading(StandardInput);
  AssignName(StandardOutput, "");
  OpenForWriting(StandardOutput);
  SetFloatControl(FloatControl);
}

}  // namespace procrustes
