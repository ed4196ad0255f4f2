// The exit table's codes by name, and the kind of failure each is for a binding's exceptions:
// the one table the Python and R packages take theirs from.
#pragma once

#include <string>

#include "system/run_error.h"

namespace procrustes {

struct NamedCode {
  const char* name;
  int code;
};

constexpr NamedCode ErrorCodes[] = {
    {"FileNotFound", FileNotFound},
    {"PathNotFound", PathNotFound},
    {"TooManyOpenFiles", TooManyOpenFiles},
    {"AccessDenied", AccessDenied},
    {"DiskWriteError", DiskWriteError},
    {"FileNotAssigned", FileNotAssigned},
    {"FileNotOpen", FileNotOpen},
    {"FileNotOpenForInput", FileNotOpenForInput},
    {"FileNotOpenForOutput", FileNotOpenForOutput},
    {"InvalidNumericFormat", InvalidNumericFormat},
    {"DiskWriteProtected", DiskWriteProtected},
    {"WriteFault", WriteFault},
    {"ReadFault", ReadFault},
    {"GeneralFailure", GeneralFailure},
    {"DivisionByZero", DivisionByZero},
    {"StackOverflow", StackOverflow},
    {"HeapOverflow", HeapOverflow},
    {"InvalidPointerOperation", InvalidPointerOperation},
    {"FloatingPointOverflow", FloatingPointOverflow},
    {"FloatingPointUnderflow", FloatingPointUnderflow},
    {"InvalidFloatingPointOperation", InvalidFloatingPointOperation},
    {"KeyboardInterrupt", KeyboardInterrupt},
};

// What a failure is to a caller that sorts them: "InvalidInput" (106, and 203
// for a size the analysis refuses), "FileError" (a file that cannot be read or
// written), "DivisionByZero", "OutOfMemory", "FloatingPointOverflow",
// "InvalidOperation" (207), "Interrupted" (255), "Error" for any other.
const char* ErrorKind(int code, const std::string& procedure);

}  // namespace procrustes
