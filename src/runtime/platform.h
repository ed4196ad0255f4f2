// The thin layer over POSIX: every system call of the program is made here.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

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
bool PlatformIsCharacterDevice(int handle);
bool PlatformIsStandardHandle(int handle);
// A terminal a person reads (isatty), not a file, a pipe or /dev/null.
bool PlatformIsTerminal(int handle);
// An existing folder (or a link to one) of that name.
bool PlatformIsFolder(const char* name);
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
// 255); SIGPIPE and SIGXFSZ are ignored, as in the dialogue.
void PlatformInstallCommandLineHandlers(std::atomic<bool>* interrupt);
[[noreturn]] void PlatformExit(int status);
// A worker thread leaves the keyboard interrupt to the main thread.
void PlatformBlockInterrupt();

// The number of cores this process may run on (sched_getaffinity), at least 1.
int PlatformUsableCores();

}  // namespace procrustes
