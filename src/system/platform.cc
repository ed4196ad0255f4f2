// POSIX calls, error-number mapping and signal handlers.
#include "system/platform.h"

#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "system/run_error.h"
#include "system/termination.h"
#include "arithmetic/x87.h"

namespace procrustes {
namespace {

struct sigaction SavedInterrupt, SavedTrap;
bool HandlersInstalled = false;
// The words of the last failure MapError met on this thread, for PlatformFailureWords.
thread_local const char* LastFailureWords = "";

// ENOENT means "path not found" when a folder on the way is missing, so that a
// results file in a missing folder fails as 3, a missing file as 2.
std::string FolderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool FolderOfPathExists(const char* name) {
  struct stat info;
  return stat(FolderOf(name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int MapError(int errnoValue, const char* name) {
  switch (errnoValue) {
    case ENOENT:
      if (name != nullptr && !FolderOfPathExists(name)) {
        LastFailureWords = "no such folder";
        return PathNotFound;
      }
      LastFailureWords = "no such file";
      return FileNotFound;
    case ENOTDIR:
      LastFailureWords = "a part of the path is not a folder";
      return PathNotFound;
    case ENAMETOOLONG:
      LastFailureWords = "the name is too long for the system";
      return PathNotFound;
    case EMFILE:
    case ENFILE:
      LastFailureWords = "too many open files";
      return TooManyOpenFiles;
    case EACCES:
    case EPERM:
      LastFailureWords = "permission denied";
      return AccessDenied;
    case EISDIR:
      LastFailureWords = "it is a folder";
      return AccessDenied;
    case EROFS:
      LastFailureWords = "the file system is read-only";
      return DiskWriteProtected;
    case ENOSPC:
      LastFailureWords = "the disk is full";
      return DiskWriteError;
    // A file-size limit (SIGXFSZ is ignored) and a quota are a full disk to the user.
    case EFBIG:
      LastFailureWords = "the file-size limit is reached";
      return DiskWriteError;
    case EDQUOT:
      LastFailureWords = "the disk quota is exhausted";
      return DiskWriteError;
    case EPIPE:
      LastFailureWords = "the reader of the output has gone (a closed pipe)";
      return WriteFault;
    default:
      LastFailureWords = strerror(errnoValue);
      return GeneralFailure;
  }
}

#ifndef PROCRUSTES_NO_PROCESS_END
void OnInterrupt(int) { TerminateProgram(KeyboardInterrupt); }
#endif

struct sigaction TrapBeforeCalls;

// Inside a call of the library the trap is noted, and the step that waits on
// it runs again with every exception masked: the call goes on quietly to its
// next checkpoint, which raises it. The saved x87 state is what the kernel
// loads back on return.
bool ResumeMasked(int code, void* context) {
  if (!NoteTrapInCall(code)) return false;
  auto* frame = static_cast<ucontext_t*>(context);
  frame->uc_mcontext.fpregs->cwd = static_cast<std::uint16_t>(frame->uc_mcontext.fpregs->cwd | 0x3F);
  // The exception flags, the error summary and the busy bit.
  frame->uc_mcontext.fpregs->swd = static_cast<std::uint16_t>(frame->uc_mcontext.fpregs->swd & 0x7F00);
  return true;
}

// The names of the new files of replacements while they have one, for the signal handlers.
std::atomic<char*> PendingNames[4];

// The command line's handlers, which a host process (the R package) does without.
#ifndef PROCRUSTES_NO_PROCESS_END
void RemovePendingNames() {
  for (std::atomic<char*>& slot : PendingNames) {
    char* name = slot.exchange(nullptr);
    if (name != nullptr) unlink(name);
  }
}

std::atomic<bool>* InterruptRequest = nullptr;

// The default action follows, once the handler returns and the signal is let through.
void OnEndingSignal(int signal) {
  RemovePendingNames();
  struct sigaction fallback;
  std::memset(&fallback, 0, sizeof fallback);
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

void OnCommandLineInterrupt(int) {
  if (InterruptRequest->exchange(true)) {
    RemovePendingNames();
    static const char Interrupted[] = "procrustes: interrupted\n";
    PlatformWriteError(Interrupted, sizeof Interrupted - 1);
    _exit(KeyboardInterrupt);
  }
}
#endif

// The kernel names the trapping exception in si_code; the flag it stands for
// gives the code by the one mapping of flags to codes.
void OnTrap(int signal, siginfo_t* info, void* context) {
  std::uint16_t flag = 0;
  switch (info->si_code) {
    case FPE_FLTINV:
      flag = FlagInvalid;
      break;
    case FPE_FLTDIV:
    case FPE_INTDIV:
      flag = FlagZeroDivide;
      break;
    case FPE_FLTOVF:
      flag = FlagOverflow;
      break;
    default:
      break;
  }
  int code = info->si_code == FPE_FLTUND ? FloatingPointUnderflow : CodeOfFloatFlags(flag);
  if (code == 0) code = InvalidFloatingPointOperation;
  // An integer division would trap again at once: it is never resumed.
  if (info->si_code != FPE_INTDIV && ResumeMasked(code, context)) return;
  // Nothing can be thrown from a handler: the console program ends here,
  // with the report its failures have.
#ifndef PROCRUSTES_NO_PROCESS_END
  if (HandlersInstalled) TerminateOnTrap(code);
#endif
  // A trap of the caller's own code in a process the library was loaded
  // into: what the caller had set up takes it.
  if (TrapBeforeCalls.sa_flags & SA_SIGINFO) {
    if (TrapBeforeCalls.sa_sigaction != nullptr) return TrapBeforeCalls.sa_sigaction(signal, info, context);
  } else if (TrapBeforeCalls.sa_handler != SIG_IGN && TrapBeforeCalls.sa_handler != SIG_DFL) {
    return TrapBeforeCalls.sa_handler(signal);
  }
  // The default action: the faulting instruction runs again and ends the process.
  sigaction(SIGFPE, &TrapBeforeCalls, nullptr);
  if (TrapBeforeCalls.sa_handler == SIG_IGN) {
    struct sigaction fallback;
    std::memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    sigaction(SIGFPE, &fallback, nullptr);
  }
}

}  // namespace

int PlatformOpenForReading(const char* name, int* error) {
  int handle = open(name, O_RDONLY | O_CLOEXEC);
  if (handle < 0) {
    *error = MapError(errno, name);
    return -1;
  }
  // Linux opens a directory for reading; the program's contract refuses it.
  struct stat info;
  if (fstat(handle, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(handle);
    LastFailureWords = "it is a folder";
    *error = AccessDenied;
    return -1;
  }
  return handle;
}

int PlatformCreateForWriting(const char* name, int* error) {
  int handle = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (handle < 0) {
    *error = MapError(errno, name);
    return -1;
  }
  return handle;
}

int PlatformRead(int handle, std::uint8_t* buffer, int count, int* error) {
  ssize_t got;
  do {
    got = read(handle, buffer, static_cast<std::size_t>(count));
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    *error = MapError(errno, nullptr);
    return -1;
  }
  return static_cast<int>(got);
}

int PlatformWrite(int handle, const std::uint8_t* buffer, int count, int* error) {
  ssize_t put;
  do {
    put = write(handle, buffer, static_cast<std::size_t>(count));
  } while (put < 0 && errno == EINTR);
  if (put < 0) {
    *error = MapError(errno, nullptr);
    return -1;
  }
  return static_cast<int>(put);
}

// No retry on EINTR: Linux has released the handle whatever close returns.
int PlatformClose(int handle, int* error) {
  if (close(handle) == 0 || errno == EINTR) return 0;
  *error = MapError(errno, nullptr);
  return -1;
}

const char* PlatformFailureWords() { return LastFailureWords; }

std::string SystemWords(int code) {
  return *LastFailureWords != '\0' ? LastFailureWords : WordsOfRunError(code);
}

bool PlatformIsCharacterDevice(int handle) {
  struct stat info;
  return fstat(handle, &info) == 0 && S_ISCHR(info.st_mode);
}

bool PlatformIsTerminal(int handle) { return isatty(handle) == 1; }

bool PlatformIsFolder(const char* name) {
  struct stat info;
  return stat(name, &info) == 0 && S_ISDIR(info.st_mode);
}

namespace {

// What open(2) gives a new file: 0666 less the umask.
unsigned NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666u & ~static_cast<unsigned>(mask);
}

std::string WordsOf(int errnoValue, const char* name) {
  MapError(errnoValue, name);
  return LastFailureWords;
}

bool MayMakeFilesIn(const std::string& folder, std::string* problem) {
  if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return true;
  *problem = WordsOf(errno, nullptr);
  return false;
}

}  // namespace

PlatformOutputTarget PlatformInspectOutput(const std::string& name) {
  PlatformOutputTarget target;
  target.path = name;
  if (!name.empty() && name.back() == '/') {
    target.kind = PlatformOutputTarget::Folder;
    return target;
  }
  struct stat seen;
  if (lstat(name.c_str(), &seen) != 0) {
    const int cause = errno;
    target.folder = FolderOf(name);
    struct stat folder;
    if (cause == ENOTDIR || (cause == ENOENT && stat(target.folder.c_str(), &folder) != 0)) {
      target.kind = PlatformOutputTarget::NoFolder;
      target.problem = WordsOf(cause, name.c_str());
      return target;
    }
    if (cause != ENOENT) {
      target.kind = PlatformOutputTarget::Unreachable;
      target.problem = WordsOf(cause, name.c_str());
      return target;
    }
    target.kind = PlatformOutputTarget::Absent;
    target.mode = NewFileMode();
    target.device = folder.st_dev;
    target.inode = folder.st_ino;
    target.leaf = name.substr(name.find_last_of('/') + 1);
    target.writable = true;
    target.folderWritable = MayMakeFilesIn(target.folder, &target.problem);
    return target;
  }
  if (S_ISLNK(seen.st_mode)) {
    // Writing through a link that leads nowhere would make a file the user did not name, and
    // replacing the link would lose it; a link to a file keeps, and its file is replaced.
    if (stat(name.c_str(), &seen) != 0) {
      target.kind =
          errno == ENOENT ? PlatformOutputTarget::DanglingLink : PlatformOutputTarget::Unreachable;
      target.problem = WordsOf(errno, nullptr);
      return target;
    }
    char* resolved = realpath(name.c_str(), nullptr);
    if (resolved == nullptr) {
      target.kind = PlatformOutputTarget::Unreachable;
      target.problem = WordsOf(errno, nullptr);
      return target;
    }
    target.path = resolved;
    std::free(resolved);
  }
  target.folder = FolderOf(target.path);
  target.device = seen.st_dev;
  target.inode = seen.st_ino;
  if (S_ISDIR(seen.st_mode)) {
    target.kind = PlatformOutputTarget::Folder;
  } else if (!S_ISREG(seen.st_mode)) {
    target.kind = PlatformOutputTarget::Stream;
    target.writable = target.folderWritable = true;
  } else {
    target.kind = PlatformOutputTarget::RegularFile;
    target.mode = static_cast<unsigned>(seen.st_mode) & 0777u;
    target.owner = seen.st_uid;
    target.group = seen.st_gid;
    target.writable = faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) == 0;
    if (!target.writable) target.problem = WordsOf(errno, nullptr);
    target.folderWritable = MayMakeFilesIn(target.folder, &target.problem);
    // In a sticky folder (/tmp) only the file's owner, the folder's or root may rename over it.
    struct stat folder;
    if (target.writable && stat(target.folder.c_str(), &folder) == 0 &&
        (folder.st_mode & S_ISVTX) != 0 && geteuid() != 0 && geteuid() != seen.st_uid &&
        geteuid() != folder.st_uid) {
      target.writable = false;
      target.problem = "only its owner may replace it in a folder of shared files (sticky)";
    }
  }
  return target;
}

bool PlatformFileIdentity(const std::string& name, std::uint64_t* device, std::uint64_t* inode) {
  struct stat info;
  if (stat(name.c_str(), &info) != 0) return false;
  *device = info.st_dev;
  *inode = info.st_ino;
  return true;
}

namespace {

// A hidden name in the folder that no other run, here or elsewhere, would pick at once.
std::string UniqueName(const std::string& folder) {
  static std::atomic<unsigned> count{0};
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  char leaf[64];
  std::snprintf(leaf, sizeof leaf, "/.procrustes-%ld-%u-%lx", static_cast<long>(getpid()),
                count.fetch_add(1), static_cast<unsigned long>(now.tv_nsec));
  return (folder == "/" ? "" : folder) + leaf;
}

int TakeSlot(const std::string& name) {
  char* copy = strdup(name.c_str());
  if (copy == nullptr) return -1;
  for (int k = 0; k < 4; ++k) {
    char* none = nullptr;
    if (PendingNames[k].compare_exchange_strong(none, copy)) return k;
  }
  std::free(copy);
  return -1;
}

// The name, when still held (a signal handler may have taken it); the slot is free again.
void ReleaseSlot(PlatformReplacement& r, bool remove) {
  if (r.slot < 0) return;
  char* name = PendingNames[r.slot].exchange(nullptr);
  if (name != nullptr && remove) unlink(name);
  std::free(name);
  r.slot = -1;
}

// A file of a fresh unique name, made by this call alone (O_EXCL).
int CreateNamed(const std::string& folder, std::string* name) {
  for (int attempt = 0;; ++attempt) {
    *name = UniqueName(folder);
    int handle = open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (handle >= 0 || errno != EEXIST || attempt == 99) return handle;
  }
}

std::atomic<bool> UnnamedFilesWanted{true};

// Linking an unnamed file goes through /proc, where it can be seen.
bool UnnamedFilesCanBeLinked() {
  static const bool can = access("/proc/self/fd", X_OK) == 0;
  return can && UnnamedFilesWanted.load();
}

}  // namespace

bool PlatformBeginReplacement(const PlatformOutputTarget& target, PlatformReplacement& r,
                              int* error) {
  r = PlatformReplacement{};
  r.path = target.path;
  const std::string folder = FolderOf(target.path);
  if (UnnamedFilesCanBeLinked())
    r.handle = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (r.handle < 0) {
    std::string name;
    r.handle = CreateNamed(folder, &name);
    if (r.handle < 0) {
      *error = MapError(errno, target.path.c_str());
      return false;
    }
    r.slot = TakeSlot(name);
    if (r.slot < 0) {
      unlink(name.c_str());
      close(r.handle);
      r.handle = -1;
      *error = MapError(ENOMEM, nullptr);
      return false;
    }
  }
  // Only the owner, or root, may give the file away: a failure leaves it this process's.
  // (void)! lets the result go unread, which glibc's warn_unused_result would not.
  if (target.kind == PlatformOutputTarget::RegularFile &&
      fchown(r.handle, target.owner, target.group) != 0)
    (void)!fchown(r.handle, static_cast<uid_t>(-1), target.group);
  if (fchmod(r.handle, static_cast<mode_t>(target.mode)) != 0) {
    *error = MapError(errno, nullptr);
    PlatformAbandonReplacement(r);
    return false;
  }
  return true;
}

bool PlatformFinishReplacement(PlatformReplacement& r, int* error) {
  // Some file systems cannot sync; the bytes are then as safe as they can be made.
  if (fsync(r.handle) != 0 && errno != EINVAL) {
    *error = MapError(errno, nullptr);
    PlatformAbandonReplacement(r);
    return false;
  }
  if (r.slot < 0) {
    // Named only for the moment of the rename, so that a kill leaves nothing behind.
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", r.handle);
    std::string name;
    int linked = -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
      name = UniqueName(FolderOf(r.path));
      linked = linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
      if (linked == 0 || errno != EEXIST) break;
    }
    if (linked != 0) {
      *error = MapError(errno, nullptr);
      PlatformAbandonReplacement(r);
      return false;
    }
    r.slot = TakeSlot(name);
    if (r.slot < 0) {
      unlink(name.c_str());
      *error = MapError(ENOMEM, nullptr);
      PlatformAbandonReplacement(r);
      return false;
    }
  }
  const int closed = close(r.handle);
  r.handle = -1;
  if (closed != 0 && errno != EINTR) {
    *error = MapError(errno, nullptr);
    ReleaseSlot(r, true);
    return false;
  }
  char* name = PendingNames[r.slot].load();
  if (name == nullptr || rename(name, r.path.c_str()) != 0) {
    *error = MapError(name == nullptr ? EINTR : errno, r.path.c_str());
    ReleaseSlot(r, true);
    return false;
  }
  ReleaseSlot(r, false);
  return true;
}

bool PlatformUseUnnamedFiles(bool use) { return UnnamedFilesWanted.exchange(use); }

void PlatformAbandonReplacement(PlatformReplacement& r) {
  if (r.handle >= 0) close(r.handle);
  r.handle = -1;
  ReleaseSlot(r, true);
}

bool PlatformIsStandardHandle(int handle) { return handle >= 0 && handle <= 2; }

void PlatformWriteCharacter(char c) {
  ssize_t put;
  do {
    put = write(StandardOutputHandle, &c, 1);
  } while (put < 0 && errno == EINTR);
}

void PlatformWriteError(const char* text, std::size_t count) {
  while (count > 0) {
    ssize_t put = write(2, text, count);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    text += put;
    count -= static_cast<std::size_t>(put);
  }
}

#ifndef PROCRUSTES_NO_PROCESS_END
void PlatformInstallHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &SavedInterrupt);

  std::memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  action.sa_sigaction = OnTrap;
  action.sa_flags = SA_SIGINFO;
  sigaction(SIGFPE, &action, &SavedTrap);

  std::memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  action.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &action, nullptr);
  // Beyond a file-size limit a write fails with EFBIG, a disk write error with a
  // report, instead of the signal ending the run silently.
  sigaction(SIGXFSZ, &action, nullptr);
  HandlersInstalled = true;
}
#endif

// SIGPIPE and SIGXFSZ stay ignored: the report line still to be written may go to the
// closed pipe that ended the run, and the run must end with its code, not the signal.
void PlatformRestoreHandlers() {
  if (!HandlersInstalled) return;
  HandlersInstalled = false;
  sigaction(SIGINT, &SavedInterrupt, nullptr);
  sigaction(SIGFPE, &SavedTrap, nullptr);
}

void PlatformInstallTrapForCalls() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current;
    sigaction(SIGFPE, nullptr, &current);
    if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == OnTrap) return;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    action.sa_sigaction = OnTrap;
    action.sa_flags = SA_SIGINFO;
    sigaction(SIGFPE, &action, &TrapBeforeCalls);
  });
}

#ifndef PROCRUSTES_NO_PROCESS_END
void PlatformInstallCommandLineHandlers(std::atomic<bool>* interrupt) {
  InterruptRequest = interrupt;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnCommandLineInterrupt;
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);

  std::memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  action.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &action, nullptr);
  sigaction(SIGXFSZ, &action, nullptr);

  // A signal its sender ignored (nohup) stays ignored.
  for (int ending : {SIGTERM, SIGHUP}) {
    struct sigaction current;
    if (sigaction(ending, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    std::memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnEndingSignal;
    sigaction(ending, &action, nullptr);
  }
}

void PlatformExit(int status) { _exit(status); }
#endif

namespace {
std::mutex FileSizeSignalLock;
int FileSizeSignalHolds = 0;
struct sigaction FileSizeSignalBefore;
}  // namespace

void PlatformHoldFileSizeSignal() {
  std::lock_guard<std::mutex> lock(FileSizeSignalLock);
  if (FileSizeSignalHolds++ > 0) return;
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  sigemptyset(&ignore.sa_mask);
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &FileSizeSignalBefore);
}

void PlatformReleaseFileSizeSignal() {
  std::lock_guard<std::mutex> lock(FileSizeSignalLock);
  if (FileSizeSignalHolds == 0 || --FileSizeSignalHolds > 0) return;
  sigaction(SIGXFSZ, &FileSizeSignalBefore, nullptr);
}

void PlatformBlockInterrupt() {
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
}

int PlatformUsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

namespace {

void* ThreadEntry(void* record) {
  PlatformThread& thread = *static_cast<PlatformThread*>(record);
  thread.entry(thread.argument);
  return nullptr;
}

}  // namespace

bool PlatformStartThread(PlatformThread& thread, std::size_t stackBytes, void (*entry)(void*),
                         void* argument) {
  static_assert(sizeof(pthread_t) <= sizeof thread.id);
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const long least = sysconf(_SC_THREAD_STACK_MIN);
  std::size_t size = stackBytes;
  if (least > 0 && size < static_cast<std::size_t>(least)) size = static_cast<std::size_t>(least);
  size = (size + page - 1) / page * page;
  const std::size_t bytes = size + page;
  void* mapping =
      mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED) return false;
  // The stack grows down: a run past its end faults on the page below.
  mprotect(mapping, page, PROT_NONE);
  thread.entry = entry;
  thread.argument = argument;
  thread.mapping = mapping;
  thread.mappingBytes = bytes;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstack(&attributes, static_cast<char*>(mapping) + page, size);
  // Blocked from its first instruction: the keyboard interrupt is the main thread's.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_attr_setsigmask_np(&attributes, &interrupt);
  pthread_t id;
  int failed = pthread_create(&id, &attributes, ThreadEntry, &thread);
  pthread_attr_destroy(&attributes);
  if (failed != 0) {
    munmap(mapping, bytes);
    thread = PlatformThread{};
    return false;
  }
  thread.id = static_cast<unsigned long>(id);
  return true;
}

void PlatformJoinThread(PlatformThread& thread) {
  pthread_join(static_cast<pthread_t>(thread.id), nullptr);
  // The thread is gone once joined, and nothing of the library uses its stack any more.
  munmap(thread.mapping, thread.mappingBytes);
  thread = PlatformThread{};
}

void PlatformOnFork(void (*child)()) { pthread_atfork(nullptr, nullptr, child); }

namespace {

constexpr std::uint64_t Unknown = UINT64_MAX;

// The first bytes of a file of /proc or /sys, NUL-terminated; empty when it
// cannot be read. Into the caller's buffer: workers ask too, and must not allocate.
template <std::size_t Size>
const char* ReadSmallFile(const char* path, char (&buffer)[Size]) {
  buffer[0] = '\0';
  int handle = open(path, O_RDONLY | O_CLOEXEC);
  if (handle < 0) return buffer;
  ssize_t got;
  do {
    got = read(handle, buffer, Size - 1);
  } while (got < 0 && errno == EINTR);
  close(handle);
  buffer[got > 0 ? got : 0] = '\0';
  return buffer;
}

// The decimal number that text starts with, after blanks; Unknown when there
// is none (as for "max").
std::uint64_t NumberIn(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  if (*text < '0' || *text > '9') return Unknown;
  std::uint64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    auto digit = static_cast<std::uint64_t>(*text - '0');
    if (value > (Unknown - digit) / 10) return Unknown;
    value = value * 10 + digit;
  }
  return value;
}

std::uint64_t NumberInFile(const char* path) {
  char buffer[64];
  return NumberIn(ReadSmallFile(path, buffer));
}

// The memory cgroup of this process and those above it, by the files of its
// limit and its use: version 2 (memory.max) or version 1 (memory.limit_in_bytes).
struct Cgroup {
  std::string limit, use;
  std::uint64_t bytes = 0;  // the limit, read once: it is set before a program starts
};

std::vector<Cgroup> FindCgroups() {
  std::vector<Cgroup> found;
  char buffer[4096];
  std::string lines = ReadSmallFile("/proc/self/cgroup", buffer);
  struct Version {
    const char* root;
    const char* marker;  // a file of the root that only this version has
    const char* prefix;  // of this version's line in /proc/self/cgroup
    const char *limit, *use;
  } versions[] = {
      {"/sys/fs/cgroup", "/cgroup.controllers", "0::", "/memory.max", "/memory.current"},
      {"/sys/fs/cgroup/memory", "/memory.usage_in_bytes", ":memory:", "/memory.limit_in_bytes",
       "/memory.usage_in_bytes"}};
  for (const Version& v : versions) {
    struct stat info;
    if (stat((std::string(v.root) + v.marker).c_str(), &info) != 0) continue;
    // The path below the root, as a cgroup namespace shows it; without a
    // namespace it may not exist in this mount, and the root is all there is.
    std::string path;
    std::size_t at = lines.find(v.prefix);
    if (at != std::string::npos && (at == 0 || lines[at - 1] == '\n' || v.prefix[0] == ':')) {
      std::size_t start = at + std::strlen(v.prefix), end = lines.find('\n', start);
      path = lines.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    if (path == "/" || stat((v.root + path).c_str(), &info) != 0) path.clear();
    for (;;) {
      found.push_back({v.root + path + v.limit, v.root + path + v.use});
      if (path.empty()) break;
      path.resize(path.find_last_of('/'));
    }
    break;
  }
  return found;
}

// The first version shows "no limit" as the largest page multiple of a 64-bit long.
bool IsLimit(std::uint64_t value) { return value < (std::uint64_t{1} << 62); }

// Those of the cgroups that have a limit.
const std::vector<Cgroup>& LimitingCgroups() {
  static std::once_flag once;
  static std::vector<Cgroup>* cgroups;
  std::call_once(once, [] {
    cgroups = new std::vector<Cgroup>;
    for (Cgroup& group : FindCgroups()) {
      group.bytes = NumberInFile(group.limit.c_str());
      if (IsLimit(group.bytes)) cgroups->push_back(group);
    }
  });
  return *cgroups;
}

std::uint64_t Least(std::uint64_t a, std::uint64_t b) { return a < b ? a : b; }

}  // namespace

std::uint64_t PlatformContainerMemoryLimit() {
  std::uint64_t limit = Unknown;
  for (const Cgroup& group : LimitingCgroups()) limit = Least(limit, group.bytes);
  return limit;
}

std::uint64_t PlatformMemoryLeft(std::uint64_t wanted) {
  std::uint64_t left = Unknown;
  rlimit space;
  if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
    std::uint64_t pages = NumberInFile("/proc/self/statm");
    std::uint64_t mapped = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    left = pages != Unknown && mapped < space.rlim_cur ? space.rlim_cur - mapped : 0;
  }
  for (const Cgroup& group : LimitingCgroups()) {
    std::uint64_t use = NumberInFile(group.use.c_str());
    if (use != Unknown) left = Least(left, use < group.bytes ? group.bytes - use : 0);
  }
  // The kernel takes some 40 us to form /proc/meminfo, more than a short run's
  // workers gain if they need little.
  if (wanted < MemAvailableFrom) return left;
  char meminfo[512];
  const char* available = std::strstr(ReadSmallFile("/proc/meminfo", meminfo), "MemAvailable:");
  if (available != nullptr) {
    std::uint64_t kib = NumberIn(available + std::strlen("MemAvailable:"));
    if (kib != Unknown) left = Least(left, kib * 1024);
  }
  return left;
}

std::size_t PlatformBlockBytes(void* block) { return malloc_usable_size(block); }

void PlatformSetUpHeap() { mallopt(M_ARENA_MAX, 1); }

}  // namespace procrustes
