// ReplaceFileWhole as a library call: the file replaced whole, and the process left as it was.
#include "library/files.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "system/platform.h"
#include "test_support.h"

namespace procrustes {
namespace {

using test::TempDir;

void OnFileSize(int) {}

// The call ignores SIGXFSZ while it writes, so that a file-size limit is a failed write; a
// caller's own handling of it (none, ignored, a handler) must be there again afterwards, whether
// the file was written or refused, and whether the new file was an unnamed or a named one.
TEST(ReplaceFileWhole, WritesTheFileAndGivesBackTheFileSizeSignal) {
  struct Case {
    const char* name;
    void (*handler)(int);
    bool unnamed;
    bool refused;  // the output a folder
  } cases[] = {
      {"default, written", SIG_DFL, true, false},
      {"a handler, written through a named new file", OnFileSize, false, false},
      {"ignored, refused", SIG_IGN, true, true},
      {"a handler, refused", OnFileSize, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct sigaction set = {}, saved = {}, after = {};
    set.sa_handler = c.handler;
    sigemptyset(&set.sa_mask);
    ASSERT_EQ(sigaction(SIGXFSZ, &set, &saved), 0);
    const bool wasUnnamed = PlatformUseUnnamedFiles(c.unnamed);
    TempDir folder;
    if (c.refused) std::filesystem::create_directory(folder.File("out.svg"));
    std::string problem;
    const bool written = ReplaceFileWhole(folder.File("out.svg"), "<svg/>\n", &problem);
    PlatformUseUnnamedFiles(wasUnnamed);
    sigaction(SIGXFSZ, nullptr, &after);
    sigaction(SIGXFSZ, &saved, nullptr);
    EXPECT_EQ(after.sa_handler, c.handler);
    EXPECT_EQ(written, !c.refused) << problem;
    EXPECT_EQ(problem, c.refused ? "it is a folder" : "");
    if (!c.refused) {
      EXPECT_EQ(folder.Read("out.svg"), "<svg/>\n");
    }
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path))
      entries += entry.path().filename() == "out.svg" ? 1 : 100;
    EXPECT_EQ(entries, 1u) << "a new file was left beside the output";
  }
}

}  // namespace
}  // namespace procrustes
