// The command line's outputs: refused before any computing when they cannot be written as asked,
// then each file written whole or left as it was (library/files.h).
#pragma once

#include "cli/command_line.h"
#include "library/files.h"

namespace procrustes {

// The files the line names, checked as library/files.h's CheckOutputFiles checks them.
void CheckFiles(const CommandLine& line);

}  // namespace procrustes
