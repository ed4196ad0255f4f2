// Shared test helpers: hex forms of reals, temporary folders, running the built binary.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "matrix/real48.h"
#include "runtime/extended.h"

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
  int status = -1;     // exit status, or 128 + signal
};

// Runs a binary with the given bytes as standard input (a pipe) and standard
// output captured through a pipe; workingDir empty for the current folder.
RunResult RunBinary(const std::string& binary, const std::string& input,
                    const std::string& workingDir = "", const std::vector<std::string>& env = {});

// As RunBinary, on the first `cpus` of this process's cores (0: all of them)
// and within an address space of `addressSpace` bytes (0: no limit), both
// set in the child (RLIMIT_AS, as `ulimit -v` sets it).
RunResult RunBinaryLimited(const std::string& binary, const std::string& input,
                           const std::string& workingDir, int cpus, std::uint64_t addressSpace);

// The three builds of the program: default, -O0 and -O3.
std::vector<std::string> ProgramBuilds();

std::string ReadFileBytes(const std::string& path);
std::string SourcePath(const std::string& relative);

}  // namespace procrustes::test
