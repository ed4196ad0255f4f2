// Words for the codes of the exit table.
#include "runtime/run_error.h"

namespace procrustes {

// Turns a run-time error code into the fixed words that FailureMessage falls back on when a
// failure carries no explanation of its own. A code without a case still gets words from the
// default branch, so the result is never null, and it points to a literal that the caller must not
// free.
const char* WordsOfRunError(int code) {
  switch (code) {
    case FileNotFound:
      return "no such file";
    case PathNotFound:
      return "no such folder, or a name the system cannot take";
    case TooManyOpenFiles:
      return "too many open files";
    case AccessDenied:
      return "access denied (a folder, or a file without permission)";
    case DiskWriteError:
      return "disk write error (the disk is full or a file-size limit was reached)";
    // Four codes share one text because each means that an assign, open, read, write or close came
    // in the wrong order.
    case FileNotAssigned:
    case FileNotOpen:
    case FileNotOpenForInput:
    case FileNotOpenForOutput:
      return "file operation out of order";
    case InvalidNumericFormat:
      return "not a number";
    case DiskWriteProtected:
      return "the disk is write-protected (a read-only file system)";
    case WriteFault:
      return "write fault (the reader of the output has gone)";
    case ReadFault:
      return "read fault";
    case GeneralFailure:
      return "the system refused the file operation";
    case DivisionByZero:
      return "division by zero";
    case StackOverflow:
      return "stack overflow";
    case HeapOverflow:
      return "not enough memory";
    case InvalidPointerOperation:
      return "invalid pointer operation";
    case FloatingPointOverflow:
      return "floating-point overflow";
    case FloatingPointUnderflow:
      return "floating-point underflow";
    case InvalidFloatingPointOperation:
      return "invalid floating-point operation";
    case KeyboardInterrupt:
      return "interrupted";
    default:
      // Reached only by codes without a case above: the 31 codes that follow DiskWriteProtected
      // read as a device failure, and the rest get the general words.
      return code > DiskWriteProtected && code <= DiskWriteProtected + 31 ? "device failure"
                                                                          : "run-time error";
  }
}

}  // namespace procrustes
