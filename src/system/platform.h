// The thin layer over POSIX: every system call of the program is made here.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace procrustes {

constexpr int StandardInputHandle = 0;
constexpr int StandardOutputHandle = 1;

// Each returns the handle, or -1 with the run-time error code in *error.
int PlatformOpenForReading(const char* name, int* error);
int PlatformCreateForWriting(const char* name, int* error);
// Bytes transferred, or -1 with the run-time error code in *error.
int PlatformRead(int handle, std::uint8_t* buffer, int count, int* error);
int PlatformWrite(int handle, const std::uint8_t* buffer, int count, int* error);
// 0, or -1 with the run-time error code in *error (a write-back the system could not finish).
int PlatformClose(int handle, int* error);
// The system's words for the last failure a call above met on this thread ("no such file").
const char* PlatformFailureWords();
// The same, or the words of the run-time code where the system gave none.
std::string SystemWords(int code);
bool PlatformIsCharacterDevice(int handle);
bool PlatformIsStandardHandle(int handle);
// A terminal a person reads (isatty), not a file, a pipe or /dev/null.
bool PlatformIsTerminal(int handle);
// An existing folder (or a link to one) of that name.
bool PlatformIsFolder(const char* name);
// What an output name of the command line leads to, looked at before anything is computed.
struct PlatformOutputTarget {
  enum Kind {
    Absent,        // no file of the name yet, in a folder that is there
    RegularFile,   // replaced whole
    Stream,        // a device, a pipe or a socket: written as the bytes come
    Folder,        // or a name that ends in "/"
    DanglingLink,  // a link that leads to no file
    NoFolder,      // the folder it would be in is missing, or a part of the path is no folder
    Unreachable    // the system would not say (problem holds its words)
  } kind = Absent;
  std::string path;               // the file to write: the name, or where its links end
  std::string folder;             // the folder of path
  unsigned mode = 0;              // the file's permissions, or a new file's (0666 less the umask)
  unsigned owner = 0, group = 0;  // the file's, given to its replacement where allowed
  bool writable = false;          // the file may be written (an absent one: true)
  bool folderWritable = false;    // a new file may be made in its folder
  // The file (links followed) or, for an absent one, its folder and its leaf, so that two
  // spellings of one file are told for one.
  std::uint64_t device = 0, inode = 0;
  std::string leaf;
  std::string problem;  // the system's words, when unreachable or either is not writable
};
PlatformOutputTarget PlatformInspectOutput(const std::string& name);
// The device and inode of the file a name leads to, links followed; false when there is none.
bool PlatformFileIdentity(const std::string& name, std::uint64_t* device, std::uint64_t* inode);

// A new file written beside the one it replaces, which nobody sees until it is finished: an
// unnamed file (O_TMPFILE) where the file system has them, else one of a hidden unique name,
// which SIGINT, SIGTERM and SIGHUP remove before the process ends.
struct PlatformReplacement {
  int handle = -1;
  std::string path;  // the file to replace
  int slot = -1;     // of a named new file, in the table the signal handlers clear
};
// Opens the new file with the permissions (and, where allowed, the owner) of `target`; false
// with the run-time code in *error. Write it with PlatformWrite.
bool PlatformBeginReplacement(const PlatformOutputTarget& target, PlatformReplacement& r,
                              int* error);
// Flushes the new file to the disk and renames it over the path; false with the run-time code
// in *error, the new file removed and the old one as it was.
bool PlatformFinishReplacement(PlatformReplacement& r, int* error);
// Removes the new file, and only it.
void PlatformAbandonReplacement(PlatformReplacement& r);
// false makes every new file a named one, as on a file system without unnamed files, so that a
// test can check that path too; returns the setting it replaces.
bool PlatformUseUnnamedFiles(bool use);

// Unbuffered, for the report line of a failed run; failures are ignored.
void PlatformWriteCharacter(char c);
// The whole text to standard error at once, unbuffered; failures are ignored.
void PlatformWriteError(const char* text, std::size_t count);

// SIGINT ends the run with 255, SIGFPE with the trap's run-time error; SIGPIPE and
// SIGXFSZ are ignored, so a closed pipe or a file-size limit is a failed write.
void PlatformInstallHandlers();
void PlatformRestoreHandlers();
// For calls of the library in a process that is not the console program: the
// trap handler, installed once, which hands traps outside a call on to the
// handler it replaced.
void PlatformInstallTrapForCalls();
// The command line's handlers: SIGINT sets *interrupt, so that the analysis
// stops and frees what it holds (a second SIGINT ends the run at once with
// 255); SIGPIPE and SIGXFSZ are ignored, as in the dialogue; SIGTERM and SIGHUP remove
// the named new files of replacements before they end the run.
void PlatformInstallCommandLineHandlers(std::atomic<bool>* interrupt);
[[noreturn]] void PlatformExit(int status);
// SIGXFSZ ignored from Hold to the matching Release, which puts back what the process had: a
// write beyond a file-size limit then fails (EFBIG) in a process that installed no handlers.
void PlatformHoldFileSizeSignal();
void PlatformReleaseFileSizeSignal();
// A worker thread leaves the keyboard interrupt to the main thread.
void PlatformBlockInterrupt();

// The number of cores this process may run on (sched_getaffinity), at least 1.
int PlatformUsableCores();

// A thread on a stack mapped for it, so that the stack is given back when it is joined.
struct PlatformThread {
  unsigned long id = 0;
  void* mapping = nullptr;
  std::size_t mappingBytes = 0;
  void (*entry)(void*) = nullptr;
  void* argument = nullptr;
};
// Starts entry(argument) on a new thread with a stack of stackBytes above a
// guard page, SIGINT blocked; false, and nothing started, when the system
// cannot give the thread or its stack. The record must stay where it is
// until the thread is joined.
bool PlatformStartThread(PlatformThread& thread, std::size_t stackBytes, void (*entry)(void*),
                         void* argument);
// Waits for the thread to end and unmaps its stack.
void PlatformJoinThread(PlatformThread& thread);
// Runs `child` in the child of every later fork, which has no thread but the
// one that forked.
void PlatformOnFork(void (*child)());

// The bytes the process may still take before a limit refuses them, for a
// request of `wanted` bytes: the least of the address space left under
// RLIMIT_AS, the container's memory limit less its use (cgroup memory.max and
// memory.current, or the first version's files) and, for a request of
// MemAvailableFrom or more, MemAvailable. UINT64_MAX when none is known.
constexpr std::uint64_t MemAvailableFrom = std::uint64_t{16} << 20;
std::uint64_t PlatformMemoryLeft(std::uint64_t wanted);
// The container's memory limit, UINT64_MAX when none is set.
std::uint64_t PlatformContainerMemoryLimit();
// The bytes malloc set aside for a block it gave, at least those asked for.
std::size_t PlatformBlockBytes(void* block);
// Every thread allocates from the one heap arena: a thread's first malloc
// would otherwise reserve 64 MB of address space for an arena of its own.
void PlatformSetUpHeap();

}  // namespace procrustes
