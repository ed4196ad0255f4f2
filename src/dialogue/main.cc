// Program entry: any argument is the command line; none is the dialogue, which owns the run.
#include "cli/command_line.h"
#include "dialogue/dialogue.h"
#include "library/console.h"
#include "library/files.h"
#include "library/messages.h"

int main(int argc, char** argv) {
  if (argc > 1) procrustes::PlatformExit(procrustes::RunCommandLine(argc, argv));
  procrustes::StartRuntime();
  // The dialogue's one boundary: every failure of the run ends here, its
  // frames gone, with the console's report and exit status.
  try {
    procrustes::RunProgram();
  } catch (...) {
    // A container's shortage too: the command line's one conversion makes it 203.
    procrustes::TerminateOnFailure(procrustes::CaughtFailure());
  }
}
