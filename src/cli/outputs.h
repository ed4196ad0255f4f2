// The command line's outputs: refused before any computing when they cannot be written as asked,
// then each file written whole or left as it was.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "cli/command_line.h"

namespace procrustes {

// Throws Error(UsageError) with the words of the first refusal: an output that is an input or
// that another output names too, an output that is a folder or a link to no file, or whose
// folder is missing or closed to this user, and with --matrix one file given twice.
void CheckFiles(const CommandLine& line);

struct OutputText {
  std::string name;  // "-" for standard output
  std::string what;  // for messages: "the results file", "the JSON document", ...
  std::string text;
};

// Writes each output file to a new file beside it, and renames them into place only once every
// one is written and the run has not been interrupted; then what goes to standard output, a
// device or a pipe, as it comes. Throws Error, with no file replaced when a write fails.
void WriteOutputs(const std::vector<OutputText>& outputs, const std::atomic<bool>& interrupt);

// The text to standard output ("-"), a device or a pipe. Throws Error.
void WriteStream(const std::string& name, const std::string& text, const std::string& what);

}  // namespace procrustes
