// Which codes of the one table (RunErrorTable) a binding raises, and the kind of failure each is
// for its exceptions.
#pragma once

#include <string>

#include "system/run_error.h"

namespace procrustes {

// The codes a binding raises: those of RunErrorTable but the normal end and the command
// line's usage status.
constexpr bool IsRaisedCode(int code) { return code != NormalEnd && code != UsageError; }

// What a failure is to a caller that sorts them: "InvalidInput" (106, and 203
// for a size the analysis refuses), "FileError" (a file that cannot be read or
// written), "DivisionByZero", "OutOfMemory", "FloatingPointOverflow",
// "InvalidOperation" (207), "Interrupted" (255), "Error" for any other.
const char* ErrorKind(int code, const std::string& procedure);

}  // namespace procrustes
