// Words for the codes of the exit table.
#include "system/run_error.h"

namespace procrustes {

const char* WordsOfRunError(int code) {
  for (const RunErrorEntry& entry : RunErrorTable)
    if (entry.code == code) return entry.words;
  return code > DiskWriteProtected && code <= DiskWriteProtected + 31 ? "device failure"
                                                                      : "run-time error";
}

}  // namespace procrustes
