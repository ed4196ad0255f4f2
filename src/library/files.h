// Files and the platform as the command line uses them: its outputs, refused before any
// computing when they cannot be written as asked, then each written whole or left as it was;
// standard error, the interrupt and the end of the process.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "system/run_error.h"

namespace procrustes {

// The files of one run, named as the user named them.
struct FilePlan {
  // The option ("-o") and the name of each output; "-" or empty: none to check.
  std::vector<std::pair<std::string, std::string>> outputs;
  // What each input is ("the reference") and its name.
  std::vector<std::pair<std::string, std::string>> inputs;
  // Files that must be distinct, and the option that gives them ("--matrix").
  std::vector<std::string> distinctFiles;
  std::string distinctOption;
};

// Throws Error(UsageError) with the words of the first refusal: an output that is an input or
// that another output names too, an output that is a folder or a link to no file, or whose
// folder is missing or closed to this user, and one of the distinct files given twice.
void CheckOutputFiles(const FilePlan& plan);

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

// For a program that writes one file of its own (procrustes-plot): the bytes as the whole of the
// file `name`, written to a new file beside it, with its permissions (and owner, where allowed),
// and renamed over it once all are on the disk; a link to a file stays, and its file is
// replaced. Only an absent name or a regular file this process may replace is written: a folder,
// a device, a pipe, a socket and a link to no file are refused and left as they were. false with
// the words of why (for "cannot write NAME: ...") in *problem; then nothing has changed and no
// new file is left. Throws nothing.
bool ReplaceFileWhole(const std::string& name, const std::string& bytes, std::string* problem);

// Forwarded as the platform defines them.
// The whole text to standard error at once, unbuffered; failures are ignored.
void PlatformWriteError(const char* text, std::size_t count);
// Whether the handle (2: standard error) is a terminal.
bool PlatformIsTerminal(int handle);
// SIGINT sets *interrupt, so that the analysis stops and frees what it holds (a
// second SIGINT ends the run at once with 255); SIGPIPE and SIGXFSZ are ignored;
// SIGTERM and SIGHUP remove the named new files of replacements before they end the run.
void PlatformInstallCommandLineHandlers(std::atomic<bool>* interrupt);
[[noreturn]] void PlatformExit(int status);

}  // namespace procrustes
