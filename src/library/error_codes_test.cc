// The kinds the bindings sort failures by (the codes' one table is run_error_test's).
#include "library/error_codes.h"

#include <gtest/gtest.h>

namespace procrustes {
namespace {

// Only for code 203 does the procedure change the answer: raised in Analyze it is InvalidInput,
// raised in AllocMatrix it is OutOfMemory. The rows for 181 and 182 pin the upper edge of the
// range that ErrorKind's default branch counts as FileError.
TEST(ErrorKind, SortsTheExitTable) {
  struct Case {
    int code;
    const char* procedure;
    const char* kind;
  };
  const Case cases[] = {
      {106, "ReadDataFile", "InvalidInput"},  {203, "Analyze", "InvalidInput"},
      {203, "AllocMatrix", "OutOfMemory"},    {2, "ReadDataFile", "FileError"},
      {5, "Assign", "FileError"},             {101, "Close", "FileError"},
      {150, "Rewrite", "FileError"},          {181, "Rewrite", "FileError"},
      {182, "Rewrite", "Error"},              {162, "Reset", "FileError"},
      {200, "Standardize", "DivisionByZero"}, {205, "svdcmp", "FloatingPointOverflow"},
      {207, "svdcmp", "InvalidOperation"},    {255, "Analyze", "Interrupted"},
      {204, "FreeMatrix", "Error"},
  };
  for (const Case& c : cases) {
    // The label needs the procedure as well as the code, since 203 stands in two rows.
    SCOPED_TRACE(std::to_string(c.code) + " at " + c.procedure);
    EXPECT_STREQ(ErrorKind(c.code, c.procedure), c.kind);
  }
}

}  // namespace
}  // namespace procrustes
