// The dialogue's reader through the library: its values, its short file, its refusals.
#include "library/dialogue_file.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace procrustes {
namespace {

TEST(ReadDialogueConfiguration, ReadsNRowsOfPAndLeavesZerosPastTheEnd) {
  test::TempDir dir;
  // Each value exact in binary, so the expected bits are the decimals themselves.
  dir.Write("x.txt", "1.5 -2\n0.25 4\n");
  std::vector<std::string> warnings;
  Configuration c = ReadDialogueConfiguration(dir.File("x.txt"), 3, 2, &warnings);
  EXPECT_EQ(c.rows, 3);
  EXPECT_EQ(c.columns, 2);
  EXPECT_EQ(c.name, dir.File("x.txt"));
  const std::vector<Extended> expected = {1.5L, -2.0L, 0.25L, 4.0L, 0.0L, 0.0L};
  EXPECT_EQ(c.values, expected);
  // The short file is said once, naming the file: it is read once.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("x.txt"), std::string::npos) << warnings[0];
}

TEST(ReadDialogueConfiguration, RefusesWithTheReadersCodes) {
  test::TempDir dir;
  dir.Write("x.txt", "1 2\n");
  struct Case {
    const char* name;
    std::string path;
    int n, p, code;
  };
  const Case cases[] = {
      {"no such file", dir.File("none.txt"), 1, 1, FileNotFound},
      {"too many rows", dir.File("x.txt"), 6553, 2, HeapOverflow},
      {"no columns", dir.File("x.txt"), 1, 0, InvalidNumericFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ReadDialogueConfiguration(c.path, c.n, c.p, nullptr);
      ADD_FAILURE() << "no Error";
    } catch (const Error& e) {
      EXPECT_EQ(e.code, c.code) << e.message;
    }
  }
}

}  // namespace
}  // namespace procrustes
