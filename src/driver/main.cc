// Program entry: the run-time services start, then the driver owns the run.
#include "driver/dialogue.h"
#include "runtime/startup.h"

int main() {
  procrustes::StartRuntime();
  procrustes::RunProgram();
}
