// Program entry: any argument is the command line; none is the dialogue, whose driver owns the run.
#include "cli/command_line.h"
#include "driver/dialogue.h"
#include "library/console.h"
#include "library/files.h"

int main(int argc, char** argv) {
  if (argc > 1) procrustes::PlatformExit(procrustes::RunCommandLine(argc, argv));
  procrustes::StartRuntime();
  procrustes::RunProgram();
}
