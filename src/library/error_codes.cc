// The kinds of failure, from the code and, for 203, where it was raised.
#include "library/error_codes.h"

namespace procrustes {

const char* ErrorKind(int code, const std::string& procedure) {
  switch (code) {
    case InvalidNumericFormat:
      return "InvalidInput";
    // The size the analysis refuses before it asks for storage is the input's fault.
    case HeapOverflow:
      return procedure == "Analyze" ? "InvalidInput" : "OutOfMemory";
    case FileNotFound:
    case PathNotFound:
    case TooManyOpenFiles:
    case AccessDenied:
    case DiskWriteError:
    case WriteFault:
    case ReadFault:
    case GeneralFailure:
      return "FileError";
    case DivisionByZero:
      return "DivisionByZero";
    case FloatingPointOverflow:
      return "FloatingPointOverflow";
    case InvalidFloatingPointOperation:
      return "InvalidOperation";
    case KeyboardInterrupt:
      return "Interrupted";
    default:
      return code >= DiskWriteProtected && code <= DiskWriteProtected + 31 ? "FileError" : "Error";
  }
}

}  // namespace procrustes
