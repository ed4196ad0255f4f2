// Start-up order: handlers, standard streams, the floating-point setting, then the heap.
#include "system/startup.h"

#include <new>

#include "arithmetic/float_control.h"
#include "system/heap.h"
#include "system/platform.h"
#include "system/text_file.h"

namespace procrustes {

#ifndef PROCRUSTES_NO_PROCESS_END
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
  std::set_new_handler(OnHeapShortage);
  // Beyond the container's limit the kernel would kill the process without a report.
  SetHeapLimit(PlatformContainerMemoryLimit());
  PlatformSetUpHeap();
}
#endif

}  // namespace procrustes
