// System calls of procrustes-plot: looking at the output path, and replacing it whole.
#include "plot/platform.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace procrustes::plot {
namespace {

std::string Folder(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A new file gets what open(2) would give it: 0666 less the umask.
unsigned NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666u & ~static_cast<unsigned>(mask);
}

bool WriteAll(int handle, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(handle, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

bool IsRegularFile(const std::string& name) {
  struct stat seen;
  return stat(name.c_str(), &seen) == 0 && S_ISREG(seen.st_mode);
}

OutputTarget InspectOutput(const std::string& name) {
  OutputTarget target;
  target.path = name;
  struct stat seen;
  if (lstat(name.c_str(), &seen) != 0) {
    if (errno != ENOENT) {
      target.kind = OutputTarget::Unreachable;
      target.problem = std::strerror(errno);
      return target;
    }
    target.kind = OutputTarget::Absent;
    target.mode = NewFileMode();
    return target;
  }
  if (S_ISLNK(seen.st_mode)) {
    // Writing through a link that leads nowhere would create a file somewhere the user did not
    // name; replacing the link itself would lose it. Neither is what was asked.
    if (stat(name.c_str(), &seen) != 0) {
      target.kind = errno == ENOENT ? OutputTarget::DanglingLink : OutputTarget::Unreachable;
      target.problem = std::strerror(errno);
      return target;
    }
    // A link to a file is kept, and the file it leads to is replaced.
    char* resolved = realpath(name.c_str(), nullptr);
    if (resolved == nullptr) {
      target.kind = OutputTarget::Unreachable;
      target.problem = std::strerror(errno);
      return target;
    }
    target.path = resolved;
    std::free(resolved);
  }
  if (S_ISDIR(seen.st_mode)) {
    target.kind = OutputTarget::Folder;
  } else if (!S_ISREG(seen.st_mode)) {
    target.kind = OutputTarget::NotAFile;
  } else {
    target.kind = OutputTarget::RegularFile;
    target.mode = static_cast<unsigned>(seen.st_mode) & 0777u;
    target.writable = faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) == 0;
    if (!target.writable) target.problem = std::strerror(errno);
  }
  return target;
}

bool ReplaceFile(const std::string& path, const std::string& bytes, unsigned mode,
                 std::string& problem) {
  std::string pattern = Folder(path) + "/.procrustes-plot-XXXXXX";
  std::vector<char> temporary(pattern.begin(), pattern.end());
  temporary.push_back('\0');
  // A file-size limit then fails the write, and the new file is removed, instead of a signal
  // ending the program with the file left behind.
  struct sigaction ignore = {};
  struct sigaction previous = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &previous);

  const int handle = mkstemp(temporary.data());
  bool written = handle >= 0;
  int cause = errno;
  if (written) {
    written = fchmod(handle, static_cast<mode_t>(mode)) == 0 && WriteAll(handle, bytes) &&
              // Some file systems cannot sync; the bytes are then as safe as they can be.
              (fsync(handle) == 0 || errno == EINVAL);
    cause = errno;
    if (close(handle) != 0 && written) {
      written = false;
      cause = errno;
    }
    if (written && rename(temporary.data(), path.c_str()) != 0) {
      written = false;
      cause = errno;
    }
    if (!written) unlink(temporary.data());
  }
  if (!written) problem = std::strerror(cause);
  sigaction(SIGXFSZ, &previous, nullptr);
  return written;
}

}  // namespace procrustes::plot
