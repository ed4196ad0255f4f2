// Start-up order: handlers, standard streams, then the floating-point setting.
#include "runtime/startup.h"

#include <new>

#include "runtime/float_control.h"
#include "runtime/platform.h"
#include "runtime/run_error.h"
#include "runtime/termination.h"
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
  // The library's containers come from the same heap: a shortage there is the
  // run's heap failure too, not an abort.
  std::set_new_handler([] { RaiseRunError(HeapOverflow, CurrentProcedure); });
}

}  // namespace procrustes
