// The table of codes: one row per code, and the words every front end shows for it.
#include "system/run_error.h"

#include <gtest/gtest.h>

#include <set>

namespace procrustes {
namespace {

// A code given twice would take the words of its first row wherever it is shown.
TEST(RunErrorTable, HoldsEachCodeOnceAndFitsAnExitStatus) {
  std::set<int> codes;
  for (const RunErrorEntry& entry : RunErrorTable) {
    SCOPED_TRACE(entry.name);
    EXPECT_TRUE(codes.insert(entry.code).second);
    EXPECT_GE(entry.code, 0);
    EXPECT_LE(entry.code, 255);
    EXPECT_STRNE(entry.words, "");
  }
}

TEST(WordsOfRunError, NamedCodesFirstThenTheDeviceRange) {
  struct Case {
    const char* name;
    int code;
    const char* words;
  } cases[] = {
      {"a named code", HeapOverflow, "not enough memory"},
      {"a named code inside the device range", WriteFault,
       "write fault (the reader of the output has gone)"},
      {"the first device error", DiskWriteProtected + 1, "device failure"},
      {"the last device error", DiskWriteProtected + 31, "device failure"},
      {"past the device range", DiskWriteProtected + 32, "run-time error"},
      {"no code of the table", 1, "run-time error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(WordsOfRunError(c.code), c.words);
  }
}

}  // namespace
}  // namespace procrustes
