// The codes a run can end with, by the names of the exit table, and the words for each.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "arithmetic/x87.h"

namespace procrustes {

// A failure that unwinds to a caller of the library instead of ending the
// process: what the console reports as "Runtime error NNN at PROCEDURE." and
// explains on standard error.
struct Error : std::exception {
  int code = 0;           // the exit table's code below
  std::string procedure;  // where it was raised ("svdcmp", "ReadConfigurations", ...)
  std::string message;    // the words, without the "procrustes: " prefix
  // A library call's warnings said before it that no hook took, in order.
  std::vector<std::string> warnings;
  Error() = default;
  Error(int c, std::string where, std::string words)
      : code(c), procedure(std::move(where)), message(std::move(words)) {}
  const char* what() const noexcept override { return message.c_str(); }
};

constexpr int NormalEnd = 0;
constexpr int FileNotFound = 2;
constexpr int PathNotFound = 3;
constexpr int TooManyOpenFiles = 4;
constexpr int AccessDenied = 5;
// The command line's own, for one that cannot run as written (sysexits' EX_USAGE).
constexpr int UsageError = 64;
constexpr int DiskWriteError = 101;
constexpr int FileNotAssigned = 102;
constexpr int FileNotOpen = 103;
constexpr int FileNotOpenForInput = 104;
constexpr int FileNotOpenForOutput = 105;
constexpr int InvalidNumericFormat = 106;
constexpr int DiskWriteProtected = 150;  // 150 + the device error number, up to 181
constexpr int WriteFault = 160;
constexpr int ReadFault = 161;
constexpr int GeneralFailure = 162;
constexpr int DivisionByZero = 200;
constexpr int StackOverflow = 202;
constexpr int HeapOverflow = 203;
constexpr int InvalidPointerOperation = 204;
constexpr int FloatingPointOverflow = 205;
constexpr int FloatingPointUnderflow = 206;
constexpr int InvalidFloatingPointOperation = 207;
constexpr int KeyboardInterrupt = 255;

// The one table of the codes: what every front end exits with or raises, and
// the words of each for standard error. The other device errors, 151 to 181
// less those named, are "device failure"; any other code is "run-time error".
struct RunErrorEntry {
  int code;
  const char* name;
  const char* words;
};
inline constexpr RunErrorEntry RunErrorTable[] = {
    {NormalEnd, "NormalEnd", "done"},
    {FileNotFound, "FileNotFound", "no such file"},
    {PathNotFound, "PathNotFound", "no such folder, or a name the system cannot take"},
    {TooManyOpenFiles, "TooManyOpenFiles", "too many open files"},
    {AccessDenied, "AccessDenied", "access denied (a folder, or a file without permission)"},
    {UsageError, "UsageError", "the command line cannot be run as written"},
    {DiskWriteError, "DiskWriteError",
     "disk write error (the disk is full or a file-size limit was reached)"},
    {FileNotAssigned, "FileNotAssigned", "file operation out of order"},
    {FileNotOpen, "FileNotOpen", "file operation out of order"},
    {FileNotOpenForInput, "FileNotOpenForInput", "file operation out of order"},
    {FileNotOpenForOutput, "FileNotOpenForOutput", "file operation out of order"},
    {InvalidNumericFormat, "InvalidNumericFormat", "not a number"},
    {DiskWriteProtected, "DiskWriteProtected",
     "the disk is write-protected (a read-only file system)"},
    {WriteFault, "WriteFault", "write fault (the reader of the output has gone)"},
    {ReadFault, "ReadFault", "read fault"},
    {GeneralFailure, "GeneralFailure", "the system refused the file operation"},
    {DivisionByZero, "DivisionByZero", "division by zero"},
    {StackOverflow, "StackOverflow", "stack overflow"},
    {HeapOverflow, "HeapOverflow", "not enough memory"},
    {InvalidPointerOperation, "InvalidPointerOperation", "invalid pointer operation"},
    {FloatingPointOverflow, "FloatingPointOverflow", "floating-point overflow"},
    {FloatingPointUnderflow, "FloatingPointUnderflow", "floating-point underflow"},
    {InvalidFloatingPointOperation, "InvalidFloatingPointOperation",
     "invalid floating-point operation"},
    {KeyboardInterrupt, "KeyboardInterrupt", "interrupted"},
};

// The code of the trapping exceptions among `flags`, 0 when none: invalid
// first, then zero-divide, then overflow, the order in which a trap names them.
constexpr int CodeOfFloatFlags(std::uint16_t flags) {
  if (flags & FlagInvalid) return InvalidFloatingPointOperation;
  if (flags & FlagZeroDivide) return DivisionByZero;
  if (flags & FlagOverflow) return FloatingPointOverflow;
  return 0;
}

// What the code means, in words for standard error ("no such file").
const char* WordsOfRunError(int code);

}  // namespace procrustes
