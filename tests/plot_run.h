// Running the procrustes-plot binary for whole-program tests: the child's limits and user, its
// two output streams, and the listing of a folder before and after.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace procrustes::plot::test {

struct PlotRun {
  int status = -1;
  std::string out, err;
};

// How the child process is set up before procrustes-plot starts in it.
struct Setting {
  int umask = -1;                       // -1 keeps the test's own
  rlim_t fileSize = RLIM_INFINITY;      // RLIMIT_FSIZE, bytes
  rlim_t addressSpace = RLIM_INFINITY;  // RLIMIT_AS, bytes
  bool unprivileged = false;            // as nobody when the tests run as root
  bool pipedInput = false;              // standard input a pipe that carries `input`
  std::string input;
  std::string inputFile;  // else standard input this file, when named
};

// Runs procrustes-plot with these arguments in `folder`; its two output streams go to files
// outside the folder so that they do not show in the folder's listing.
inline PlotRun RunPlotBinary(const std::vector<std::string>& arguments, const std::string& folder,
                             const Setting& setting = {}) {
  procrustes::test::TempDir streams;
  const std::string outName = streams.File("out"), errName = streams.File("err");
  // The unprivileged child may be unable to reach the build's folder (a checkout
  // inside a private mktemp -d folder): it runs a copy from a folder anyone may enter.
  procrustes::test::TempDir copyFolder;
  std::string binary = PROCRUSTES_PLOT_BINARY;
  if (setting.unprivileged && geteuid() == 0) {
    binary = copyFolder.File("procrustes-plot");
    std::error_code error;
    std::filesystem::copy_file(PROCRUSTES_PLOT_BINARY, binary, error);
    if (error || chmod(copyFolder.path.c_str(), 0755) != 0 || chmod(binary.c_str(), 0755) != 0)
      return {};
  }
  int pipeEnds[2] = {-1, -1};
  if (setting.pipedInput && pipe(pipeEnds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    if (setting.pipedInput) {
      dup2(pipeEnds[0], 0);
      close(pipeEnds[0]);
      close(pipeEnds[1]);
    }
    const int in = setting.inputFile.empty() ? -1 : open(setting.inputFile.c_str(), O_RDONLY);
    if (!setting.inputFile.empty() && (in < 0 || dup2(in, 0) != 0)) _exit(126);
    const int out = open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || chdir(folder.c_str()) != 0) _exit(126);
    dup2(out, 1);
    dup2(err, 2);
    if (setting.umask >= 0) umask(static_cast<mode_t>(setting.umask));
    for (auto [resource, value] :
         {std::pair{RLIMIT_FSIZE, setting.fileSize}, std::pair{RLIMIT_AS, setting.addressSpace}}) {
      const rlimit limit{value, value};
      if (value != RLIM_INFINITY && setrlimit(resource, &limit) != 0) _exit(126);
    }
    if (setting.unprivileged && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      _exit(126);
    // A program that hangs (on a pipe with no reader, say) fails the test instead of blocking it.
    alarm(60);
    std::vector<char*> argv{const_cast<char*>(PROCRUSTES_PLOT_BINARY)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  if (setting.pipedInput) {
    close(pipeEnds[0]);
    // A child that stops reading early ends the write with EPIPE, not the test with SIGPIPE.
    struct sigaction ignore {
    }, saved{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved);
    for (std::size_t done = 0; done < setting.input.size();) {
      const ssize_t put =
          write(pipeEnds[1], setting.input.data() + done, setting.input.size() - done);
      if (put <= 0) break;
      done += static_cast<std::size_t>(put);
    }
    close(pipeEnds[1]);
    sigaction(SIGPIPE, &saved, nullptr);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  PlotRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = streams.Read("out");
  run.err = streams.Read("err");
  return run;
}

inline std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    names.insert(entry.path().lexically_relative(folder).string());  // links not followed
  return names;
}

}  // namespace procrustes::plot::test
