// Shared test helpers.
#include "test_support.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace procrustes {

void PrintTo(const Real48& r, std::ostream* os) { *os << test::HexOf(r); }

}  // namespace procrustes

namespace procrustes::test {

std::string HexOf(Real48 r) {
  std::array<std::uint8_t, 6> bytes = BytesOf(r);
  std::string text;
  char part[4];
  for (int i = 0; i < 6; ++i) {
    std::snprintf(part, sizeof part, i == 0 ? "%02X" : " %02X", bytes[i]);
    text += part;
  }
  return text;
}

std::string HexOf(Extended x) {
  unsigned char bytes[10];
  std::memcpy(bytes, &x, 10);
  std::string text;
  char part[4];
  for (int i = 0; i < 10; ++i) {
    std::snprintf(part, sizeof part, i == 0 ? "%02x" : " %02x", bytes[i]);
    text += part;
  }
  return text;
}

Extended ExtendedOf(unsigned signAndExponent, unsigned long long significand) {
  return FromBits(significand, static_cast<std::uint16_t>(signAndExponent));
}

void ReportToStandardError() { dup2(2, 1); }

TempDir::TempDir() {
  char pattern[] = "/tmp/procrustes-test-XXXXXX";
  char* made = mkdtemp(pattern);
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path = made;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

void TempDir::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(File(name), std::ios::binary);
  out << bytes;
}

std::string TempDir::Read(const std::string& name) const { return ReadFileBytes(File(name)); }

bool TempDir::Exists(const std::string& name) const { return std::filesystem::exists(File(name)); }

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

std::string SourcePath(const std::string& relative) {
  return std::string(PROCRUSTES_SOURCE_DIR) + "/" + relative;
}

std::vector<std::string> ProgramBuilds() {
  return {PROCRUSTES_BINARY, PROCRUSTES_BINARY_O0, PROCRUSTES_BINARY_O3};
}

namespace {

// Runs the binary in a child, which `prepare` sets up before the program starts.
RunResult RunChild(const std::string& binary, const std::string& input,
                   const std::string& workingDir, const std::function<void()>& prepare) {
  // The program may stop reading early; the feeder must then fail, not die.
  signal(SIGPIPE, SIG_IGN);
  int toChild[2], fromChild[2];
  if (pipe(toChild) != 0 || pipe(fromChild) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    close(toChild[0]);
    close(toChild[1]);
    close(fromChild[0]);
    close(fromChild[1]);
    if (!workingDir.empty() && chdir(workingDir.c_str()) != 0) _exit(126);
    prepare();
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);
  // Feed the input from a thread so that a program that stops reading early,
  // or writes much before it reads, cannot block the test.
  std::thread feeder([&] {
    std::size_t done = 0;
    while (done < input.size()) {
      ssize_t put = write(toChild[1], input.data() + done, input.size() - done);
      if (put <= 0) break;
      done += static_cast<std::size_t>(put);
    }
    close(toChild[1]);
  });
  RunResult result;
  char chunk[4096];
  ssize_t got;
  while ((got = read(fromChild[0], chunk, sizeof chunk)) > 0)
    result.output.append(chunk, static_cast<std::size_t>(got));
  close(fromChild[0]);
  feeder.join();
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace

RunResult RunBinary(const std::string& binary, const std::string& input,
                    const std::string& workingDir, const std::vector<std::string>& env) {
  return RunChild(binary, input, workingDir, [&] {
    for (const std::string& setting : env) putenv(const_cast<char*>(setting.c_str()));
  });
}

RunResult RunBinaryLimited(const std::string& binary, const std::string& input,
                           const std::string& workingDir, int cpus, std::uint64_t addressSpace) {
  return RunChild(binary, input, workingDir, [&] {
    if (cpus > 0) {
      cpu_set_t all, first;
      sched_getaffinity(0, sizeof all, &all);
      CPU_ZERO(&first);
      for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < cpus; ++c)
        if (CPU_ISSET(c, &all)) {
          CPU_SET(c, &first);
          ++taken;
        }
      sched_setaffinity(0, sizeof first, &first);
    }
    if (addressSpace > 0) {
      rlimit limit{addressSpace, addressSpace};
      setrlimit(RLIMIT_AS, &limit);
    }
  });
}

}  // namespace procrustes::test
