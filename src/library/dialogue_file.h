// A configuration read the dialogue's way: n lines of p values, whatever else the file holds.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "library/procrustes.h"

namespace procrustes {

// The console program's reader on one file: n rows of p values exactly as the
// dialogue reads them (a short file leaves zeros), row by row, `name` the path;
// its messages, which the dialogue writes to the console, in `warnings`. n or p
// above 6552 is Error 203 before the file is opened; the reader's failures are
// its codes (2, 3, 106, ...). `interrupt` stops a long read with Error 255.
Configuration ReadDialogueConfiguration(const std::string& path, int n, int p,
                                        std::vector<std::string>* warnings,
                                        const std::atomic<bool>* interrupt = nullptr);

}  // namespace procrustes
