// Replacing a file whole: an unnamed new file and the named one of file systems without them.
#include "system/platform.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace procrustes {
namespace {

// Replaces a file through the platform calls and checks, from what the folder then holds, that
// old.txt is wholly new or untouched. The first test begins at a symlink, writes, then finishes or
// abandons, for both kinds of new file. The second does the same begin and write in a child
// process that a signal ends, and the parent inspects the folder left behind. Listing sorts
// because directory_iterator promises no order and the comparisons need one.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// stat follows a symlink, and a failure gives 0, which cannot pass for the 0640 the test expects.
unsigned ModeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<unsigned>(info.st_mode) & 0777u : 0u;
}

// Back to unnamed files when a test ends, as the program runs.
struct NamedFiles {
  bool before;
  // The call takes the opposite sense, hence the negation; its result is kept for the destructor
  // to put back.
  explicit NamedFiles(bool named) : before(PlatformUseUnnamedFiles(!named)) {}
  ~NamedFiles() { PlatformUseUnnamedFiles(before); }
};

// A short write counts as failure, not just an error return.
bool Write(PlatformReplacement& r, const std::string& bytes) {
  int error = 0;
  return PlatformWrite(r.handle, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                       static_cast<int>(bytes.size()), &error) == static_cast<int>(bytes.size());
}

TEST(PlatformReplacement, ReplacesTheFileWholeOrLeavesItAsItWas) {
  for (bool named : {false, true}) {
    for (bool finish : {true, false}) {
      SCOPED_TRACE(std::string(named ? "a named" : "an unnamed") + " new file, " +
                   (finish ? "finished" : "abandoned"));
      NamedFiles mode(named);
      test::TempDir dir;
      dir.Write("old.txt", "old bytes, longer than the new ones");
      // Under the common umask of 022 a new file would get 0644, so 0640 shows that the mode was
      // carried over.
      ASSERT_EQ(chmod(dir.File("old.txt").c_str(), 0640), 0);
      // The relative target resolves in the link's own folder.
      std::filesystem::create_symlink("old.txt", dir.File("link"));
      PlatformOutputTarget target = PlatformInspectOutput(dir.File("link"));
      ASSERT_EQ(target.kind, PlatformOutputTarget::RegularFile);
      EXPECT_EQ(target.mode, 0640u);
      PlatformReplacement r;
      int error = 0;
      ASSERT_TRUE(PlatformBeginReplacement(target, r, &error)) << error;
      ASSERT_TRUE(Write(r, "new"));
      // Nothing is seen beside the file but, for a named one, the new file itself.
      EXPECT_EQ(Listing(dir.path).size(), named ? 3u : 2u);
      EXPECT_EQ(dir.Read("old.txt"), "old bytes, longer than the new ones");
      if (finish) {
        EXPECT_TRUE(PlatformFinishReplacement(r, &error)) << error;
      } else {
        PlatformAbandonReplacement(r);
      }
      EXPECT_EQ(Listing(dir.path), (std::vector<std::string>{"link", "old.txt"}));
      EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link")));
      EXPECT_EQ(dir.Read("old.txt"), finish ? "new" : "old bytes, longer than the new ones");
      EXPECT_EQ(ModeOf(dir.File("old.txt")), 0640u);
    }
  }
}

// The signals that end a run take a named new file with them; an unnamed one never shows.
TEST(PlatformReplacementDeathTest, ASignalThatEndsTheRunRemovesTheNewFile) {
  struct Case {
    const char* name;
    bool named;
    int signal;
    int times;
  };
  const Case cases[] = {
      {"SIGTERM, named", true, SIGTERM, 1},
      {"SIGHUP, named", true, SIGHUP, 1},
      {"a second SIGINT, named", true, SIGINT, 2},
      {"SIGKILL, unnamed", false, SIGKILL, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    dir.Write("old.txt", "old");
    auto body = [&] {
      PlatformUseUnnamedFiles(!c.named);
      // Static, so the address handed to the handlers outlives this call.
      static std::atomic<bool> interrupt{false};
      PlatformInstallCommandLineHandlers(&interrupt);
      PlatformReplacement r;
      int error = 0;
      if (!PlatformBeginReplacement(PlatformInspectOutput(dir.File("old.txt")), r, &error) ||
          !Write(r, "new"))
        _exit(1);
      for (int k = 0; k < c.times; ++k) raise(c.signal);
      // Reached only if the signals did not end the child; 2, like the 1 above, matches no
      // expected outcome, so the case fails.
      _exit(2);
    };
    // SIGINT is expected to end in an ordinary exit with KeyboardInterrupt's 255 and a message,
    // the others in death by the signal itself.
    if (c.signal == SIGINT) {
      EXPECT_EXIT(body(), testing::ExitedWithCode(255), "procrustes: interrupted");
    } else {
      EXPECT_EXIT(body(), testing::KilledBySignal(c.signal), "");
    }
    EXPECT_EQ(Listing(dir.path), std::vector<std::string>{"old.txt"});
    EXPECT_EQ(dir.Read("old.txt"), "old");
  }
}

}  // namespace
}  // namespace procrustes
