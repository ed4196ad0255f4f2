// Shared test helpers.
#include "test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "library/call_guard.h"
#include "system/termination.h"
#include "system/text_file.h"

namespace procrustes {

// These helpers show numbers as their bytes, run code under the program's own failure handling,
// keep temporary files, and start programs as child processes. Both process runners fork, set up
// the child's descriptors and limits, read output and errors at the same time through pipes, and
// only then wait for the child. The status they return is the exit code, or 128 plus the signal
// number; a child whose checked setup fails exits with 126, and one that cannot be executed with
// 127. The last two functions examine the error text such a run gives back.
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
  // Only ten bytes carry the value; the rest of the object is padding with no fixed content, and
  // including it could make equal numbers print differently. The lowest byte comes first, so 1.0
  // prints as "00 00 00 00 00 00 00 80 ff 3f", with the sign and exponent at the end.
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
  // The cast keeps the low 16 bits, one for the sign and 15 for the exponent.
  return FromBits(significand, static_cast<std::uint16_t>(signAndExponent));
}

// Descriptor 1 is not restored, so the redirection lasts for the rest of the process.
void ReportToStandardError() { dup2(2, 1); }

void AsTheConsole(const std::function<void()>& body) {
  try {
    body();
  } catch (...) {
    // Called inside the handler, while the exception is still the current one.
    TerminateOnFailure(CaughtFailure());
  }
}

void AsTheDialogue(const std::function<void()>& body) {
  CallState call;
  call.onWarning = [](const std::string& text) {
    WriteString(StandardOutput, text, 0);
    WriteLineEnd(StandardOutput);
    CheckIo();
  };
  // The guarded call runs inside the console's try block, so an exception that leaves it ends in
  // TerminateOnFailure.
  AsTheConsole([&] { GuardedCall(call, body); });
}

TempDir::TempDir() {
  // mkdtemp writes the chosen name over the six X characters, so this must be a writable array and
  // not a pointer to a literal.
  char pattern[] = "/tmp/procrustes-test-XXXXXX";
  char* made = mkdtemp(pattern);
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path = made;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The overload with an error code reports a failed removal without throwing; an exception from
  // this destructor would end the test process.
  std::filesystem::remove_all(path, ignored);
}

void TempDir::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(File(name), std::ios::binary);
  // The stream closes when the function returns, so a program started afterwards finds the whole
  // text.
  out << bytes;
}

std::string TempDir::Read(const std::string& name) const { return ReadFileBytes(File(name)); }

bool TempDir::Exists(const std::string& name) const { return std::filesystem::exists(File(name)); }

std::string ReadFileBytes(const std::string& path) {
  // A file that cannot be opened gives an empty string, the same as an empty file.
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

RunResult RunBinary(const std::string& binary, const std::string& input,
                    const std::string& workingDir, const std::vector<std::string>& env) {
  RunOptions options;
  options.workingDir = workingDir;
  options.env = env;
  return RunBinary(binary, input, options);
}

namespace {

std::string ReadAll(int handle) {
  std::string all;
  char chunk[4096];
  ssize_t got;
  // The loop ends when every writing end of the pipe is closed, so the parent must close its own
  // copy before it calls this. The handle is closed here and must not be used again.
  while ((got = read(handle, chunk, sizeof chunk)) > 0)
    all.append(chunk, static_cast<std::size_t>(got));
  close(handle);
  return all;
}

}  // namespace

// Ignoring SIGPIPE applies to the whole test process from here on, and the started program
// inherits it through exec.
RunResult RunBinary(const std::string& binary, const std::string& input,
                    const RunOptions& options) {
  // The program may stop reading early; the feeder must then fail, not die.
  signal(SIGPIPE, SIG_IGN);
  int toChild[2], fromChild[2], errorsFromChild[2];
  if (pipe(toChild) != 0 || pipe(fromChild) != 0 || pipe(errorsFromChild) != 0)
    throw std::runtime_error("pipe failed");
  std::string inputPath;
  if (options.inputFromFile) {
    char pattern[] = "/tmp/procrustes-input-XXXXXX";
    int handle = mkstemp(pattern);
    if (handle < 0) throw std::runtime_error("mkstemp failed");
    close(handle);
    inputPath = pattern;
    // The temporary stream is closed at the end of this statement, before the fork, so the child
    // opens a complete file.
    std::ofstream(inputPath, std::ios::binary) << input;
  }
  pid_t pid = fork();
  if (pid == 0) {
    if (options.inputFromFile) {
      int in = open(inputPath.c_str(), O_RDONLY);
      if (in < 0) _exit(126);
      dup2(in, 0);
      close(in);
    } else {
      dup2(toChild[0], 0);
    }
    dup2(fromChild[1], 1);
    dup2(errorsFromChild[1], 2);
    // The child drops the original pipe handles once they are duplicated. If it kept the writing
    // end of its own input, it would never see the end of that input.
    for (int handle : {toChild[0], toChild[1], fromChild[0], fromChild[1], errorsFromChild[0],
                       errorsFromChild[1]})
      close(handle);
    if (!options.workingDir.empty() && chdir(options.workingDir.c_str()) != 0) _exit(126);
    // putenv stores the pointer and not a copy; the strings live in the child's copy of the
    // options until exec.
    for (const std::string& setting : options.env) putenv(const_cast<char*>(setting.c_str()));
    // Here 0 is a real limit that forbids any growth, and only a negative value means none; for
    // the processor count and the address space, 0 means no limit.
    if (options.fileSizeLimit >= 0) {
      struct rlimit limit;
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.fileSizeLimit);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (options.cpus > 0) {
      // Takes the first processors among those the process may already use: with 2, 3 and 5
      // allowed and a count of 2, the program gets 2 and 3.
      cpu_set_t all, first;
      sched_getaffinity(0, sizeof all, &all);
      CPU_ZERO(&first);
      for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < options.cpus; ++c)
        if (CPU_ISSET(c, &all)) {
          CPU_SET(c, &first);
          ++taken;
        }
      sched_setaffinity(0, sizeof first, &first);
    }
    if (options.addressSpace > 0) {
      struct rlimit limit;
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.addressSpace);
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // With these copies left open in the parent, the readers below would wait for ever after the
  // child has ended.
  close(toChild[0]);
  close(fromChild[1]);
  close(errorsFromChild[1]);
  // Feed the input from a thread so that a program that stops reading early,
  // or writes much before it reads, cannot block the test.
  std::thread feeder([&] {
    std::size_t done = 0;
    // A write may take only part of the data, so the loop goes on from `done`. When the input
    // comes from a file nothing is written and the pipe is closed at once.
    while (!options.inputFromFile && done < input.size()) {
      ssize_t put = write(toChild[1], input.data() + done, input.size() - done);
      if (put <= 0) break;
      done += static_cast<std::size_t>(put);
    }
    close(toChild[1]);
  });
  RunResult result;
  // Errors need a thread of their own: read one after the other, a child that filled the second
  // pipe would block while the parent still waited on the first.
  std::thread errorReader([&] { result.errors = ReadAll(errorsFromChild[0]); });
  result.output = ReadAll(fromChild[0]);
  errorReader.join();
  feeder.join();
  int status = 0;
  waitpid(pid, &status, 0);
  // An exit with 3 gives 3, and an end by SIGSEGV, signal 11, gives 139.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (!inputPath.empty()) unlink(inputPath.c_str());
  return result;
}

namespace {

void ReadAll(int handle, std::string& into) {
  char chunk[4096];
  ssize_t got;
  while ((got = read(handle, chunk, sizeof chunk)) > 0)
    into.append(chunk, static_cast<std::size_t>(got));
  close(handle);
}

}  // namespace

CommandRun RunCommand(const std::string& binary, const std::vector<std::string>& arguments,
                      const std::string& workingDir, bool closedOutput, int interruptAfterMs) {
  CommandSetting setting;
  setting.workingDir = workingDir;
  setting.interruptAfterMs = interruptAfterMs;
  return RunCommand(binary, arguments, setting, closedOutput);
}

CommandRun RunCommand(const std::string& binary, const std::vector<std::string>& arguments,
                      const CommandSetting& setting, bool closedOutput) {
  const std::string& workingDir = setting.workingDir;
  const int interruptAfterMs = setting.interruptAfterMs;
  int fromOut[2], fromErr[2];
  if (pipe(fromOut) != 0 || pipe(fromErr) != 0) throw std::runtime_error("pipe failed");
  // With no reader left, the program's writes to standard output fail. The -1 marks the end as
  // closed for the checks further down.
  if (closedOutput) {
    close(fromOut[0]);
    fromOut[0] = -1;
  }
  std::vector<std::string> words = {binary};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into `words`, which must stay unchanged until exec.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // Standard input is empty, so a program that reads it meets the end at once.
    int none = open("/dev/null", O_RDONLY);
    dup2(none, 0);
    dup2(fromOut[1], 1);
    dup2(fromErr[1], 2);
    if (fromOut[0] >= 0) close(fromOut[0]);
    close(fromErr[0]);
    if (!workingDir.empty() && chdir(workingDir.c_str()) != 0) _exit(126);
    if (setting.fileSizeLimit >= 0) {
      struct rlimit limit;
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(setting.fileSizeLimit);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    // The order matters: once the user is changed, the process may no longer change its groups. A
    // test that is not run as root skips this and keeps its own user.
    if (setting.unprivileged && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      _exit(126);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  close(fromOut[1]);
  close(fromErr[1]);
  CommandRun run;
  std::thread errors([&] { ReadAll(fromErr[0], run.errors); });
  std::thread interrupter;
  if (interruptAfterMs > 0)
    interrupter = std::thread([pid, interruptAfterMs] {
      std::this_thread::sleep_for(std::chrono::milliseconds(interruptAfterMs));
      kill(pid, SIGINT);
    });
  if (fromOut[0] >= 0) ReadAll(fromOut[0], run.output);
  errors.join();
  if (interrupter.joinable()) interrupter.join();
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

std::string WithoutNotes(const std::string& errors) {
  std::string kept;
  for (std::size_t start = 0, end; start < errors.size(); start = end) {
    end = errors.find('\n', start);
    end = end == std::string::npos ? errors.size() : end + 1;
    // 18 is the length of "procrustes: note: ". Only lines that begin with it are dropped; the
    // rest keep their line ends, and a last line without one is kept as it is.
    if (errors.compare(start, 18, "procrustes: note: ") != 0)
      kept += errors.substr(start, end - start);
  }
  return kept;
}

// Returns "" when the text is one printable line. Only the final line end is allowed; one further
// in is reported as byte 10.
std::string InvisibleBytesIn(const std::string& errors) {
  if (errors.empty() || errors.back() != '\n') return "no line end at the end";
  for (std::size_t i = 0; i + 1 < errors.size(); ++i) {
    const auto byte = static_cast<unsigned char>(errors[i]);
    if (byte < 32 || byte == 127)
      return "byte " + std::to_string(byte) + " at " + std::to_string(i);
    if (byte < 128) continue;
    // A UTF-8 character other than a C1 control is printable text.
    std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
    // The whole character must fit before the final line end. A first byte of 0x80 to 0xC1 has
    // length 0 and is refused, and so is 0xC2 0x85, a C1 control, while 0xC2 0xA0 passes.
    bool valid = length > 0 && i + length <= errors.size() - 1 &&
                 !(byte == 0xC2 && static_cast<unsigned char>(errors[i + 1]) < 0xA0);
    for (std::size_t k = 1; valid && k < length; ++k)
      valid = (static_cast<unsigned char>(errors[i + k]) & 0xC0) == 0x80;
    if (!valid) return "byte " + std::to_string(byte) + " at " + std::to_string(i);
    // The loop's own increment adds the last step: a 3-byte character moves i by 2 here and by 1
    // there.
    i += length - 1;
  }
  return "";
}

}  // namespace procrustes::test
