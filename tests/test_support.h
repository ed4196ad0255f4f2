// Shared test helpers: hex forms of reals, temporary folders, running the built binary.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "matrix/real48.h"
#include "arithmetic/extended.h"

namespace procrustes {

// GoogleTest prints a Real48 as its six bytes, exponent byte first.
void PrintTo(const Real48& r, std::ostream* os);

}  // namespace procrustes

namespace procrustes::test {

// The ten bytes of an Extended, lowest first, as "00 00 00 00 00 00 00 80 ff 3f".
std::string HexOf(Extended x);
// The six bytes of a Real48, exponent byte first, as "81 00 00 00 00 00".
std::string HexOf(Real48 r);
// Exact Extended from its sign/exponent word and significand.
Extended ExtendedOf(unsigned signAndExponent, unsigned long long significand);

// Inside a death test: sends the run's report line, written on standard
// output, to standard error, where the death test's pattern looks for it.
void ReportToStandardError();

// Inside a death test: runs body as the console program's main runs the
// dialogue, so that a failure it throws ends the process with the report.
void AsTheConsole(const std::function<void()>& body);
// The same, with body run as the dialogue runs the analysis: in a call of the
// library whose warnings are lines on the console.
void AsTheDialogue(const std::function<void()>& body);

// A fresh folder under the system's temporary folder, removed with its contents
// when the object goes.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  std::string File(const std::string& name) const { return path + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
};

struct RunResult {
  std::string output;  // everything the program wrote on standard output
  std::string errors;  // everything it wrote on standard error
  int status = -1;     // exit status, or 128 + signal
};

struct RunOptions {
  std::string workingDir;  // empty for the current folder
  std::vector<std::string> env;
  bool inputFromFile = false;    // standard input a regular file of the input, not a pipe
  long long fileSizeLimit = -1;  // RLIMIT_FSIZE of the child in bytes (ulimit -f), -1 for none
  int cpus = 0;                  // the first cpus of this process's cores, 0 for all of them
  std::uint64_t addressSpace = 0;  // RLIMIT_AS of the child in bytes (ulimit -v), 0 for none
};

// Runs a binary with the given bytes as standard input (a pipe) and standard
// output and standard error captured through pipes; workingDir empty for the
// current folder.
RunResult RunBinary(const std::string& binary, const std::string& input,
                    const std::string& workingDir = "", const std::vector<std::string>& env = {});
RunResult RunBinary(const std::string& binary, const std::string& input, const RunOptions& options);

// A run of the command line: the arguments after the program's name, the
// input bytes and the working folder as for RunBinary; standard error is
// captured apart. With closedOutput, standard output is a pipe whose reader
// has gone; with interruptAfterMs > 0, SIGINT is sent after that long.
struct CommandRun {
  std::string output, errors;
  int status = -1;
};
CommandRun RunCommand(const std::string& binary, const std::vector<std::string>& arguments,
                      const std::string& workingDir = "", bool closedOutput = false,
                      int interruptAfterMs = 0);
// The same, with the child's limits and user.
struct CommandSetting {
  std::string workingDir;
  int interruptAfterMs = 0;
  long long fileSizeLimit = -1;  // RLIMIT_FSIZE of the child in bytes (ulimit -f), -1 for none
  bool unprivileged = false;     // as nobody (65534) when the tests run as root
};
CommandRun RunCommand(const std::string& binary, const std::vector<std::string>& arguments,
                      const CommandSetting& setting, bool closedOutput = false);

// The three builds of the program: default, -O0 and -O3.
std::vector<std::string> ProgramBuilds();

std::string ReadFileBytes(const std::string& path);

// What keeps standard error's text from being one line a terminal shows as
// written: a byte that is a control (other than its final line end), DEL, a
// raw C1 control or stray byte of 128 or more that is no UTF-8; empty when none.
std::string InvisibleBytesIn(const std::string& errors);
// The standard error of a run less the notes of what was found in the files it read.
std::string WithoutNotes(const std::string& errors);
std::string SourcePath(const std::string& relative);

}  // namespace procrustes::test
