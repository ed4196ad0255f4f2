// Program entry: any argument is the command line; none is the dialogue, which owns the run.
#include "cli/command_line.h"
#include "dialogue/dialogue.h"
#include "library/console.h"
#include "library/files.h"

int main(int argc, char** argv) {
  if (argc > 1) procrustes::PlatformExit(procrustes::RunCommandLine(argc, argv));
  procrustes::StartRuntime();
  // The dialogue's one boundary: every failure of the run ends here, its
  // frames gone, with the console's report and exit status.
  try {
    procrustes::RunProgram();
  } catch (const procrustes::Error& failure) {
    procrustes::TerminateOnFailure(failure);
  }
}
