// One version, the file VERSION: what --version, the JSON document, the library and the Python
// and R packages say must be it.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "library/version.h"
#include "test_support.h"

namespace procrustes::test {
namespace {

// The text up to the first line end; with no line end, find gives npos and substr keeps the whole
// file. A carriage return before the line end would stay and fail the test's form check.
std::string Release() {
  const std::string text = ReadFileBytes(std::string(PROCRUSTES_SOURCE_DIR) + "/VERSION");
  return text.substr(0, text.find('\n'));
}

// major.minor, the form the programs show.
std::string Shown(const std::string& release) { return release.substr(0, release.rfind('.')); }

std::string Match(const std::string& text, const std::string& pattern) {
  std::smatch match;
  return std::regex_search(text, match, std::regex(pattern)) ? match[1].str() : "<none>";
}

TEST(Version, EverySourceSaysTheOneInTheFileVersion) {
  const std::string release = Release();
  // Checked first because Shown cuts at the last dot: "1.2.3" gives "1.2", but "1.2" would give
  // "1".
  ASSERT_TRUE(std::regex_match(release, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+"))) << release;
  const std::string example = std::string(PROCRUSTES_SOURCE_DIR) + "/examples/";
  const CommandRun version = RunCommand(PROCRUSTES_BINARY, {"--version"});
  const CommandRun json = RunCommand(PROCRUSTES_BINARY, {"-N", "0", "--json", "-",
                                                         example + "ordination.txt",
                                                         example + "survey.txt"});
  ASSERT_EQ(version.status, 0) << version.errors;
  ASSERT_EQ(json.status, 0) << json.errors;
  const std::string description =
      ReadFileBytes(std::string(PROCRUSTES_SOURCE_DIR) + "/r/DESCRIPTION");

  struct Case {
    const char* what;
    std::string said, expected;
  };
  // The programs and ProgramVersion are held to major.minor, ReleaseVersion and r/DESCRIPTION to
  // all three numbers. "Version:" must begin a line, so a field whose name merely ends in it is
  // not taken.
  const Case cases[] = {
      {"procrustes --version", version.output, "procrustes " + Shown(release) + "\n"},
      {"the JSON's version", Match(json.output, "\"version\": *\"([^\"]*)\""), Shown(release)},
      {"the library's ReleaseVersion", ReleaseVersion, release},
      {"the library's ProgramVersion", ProgramVersion, Shown(release)},
      {"r/DESCRIPTION", Match(description, "(?:^|\n)Version: *([^\n]*)"), release},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.said, c.expected);
  }
}

#ifdef PROCRUSTES_PYTHONPATH
TEST(Version, PythonPackageSaysTheOneInTheFileVersion) {
  // env sets PYTHONPATH for the interpreter it starts. A package without __version__ prints an
  // empty line, so it fails the comparison, not the status check.
  const CommandRun python = RunCommand(
      "/usr/bin/env", {"PYTHONPATH=" PROCRUSTES_PYTHONPATH, PROCRUSTES_PYTHON, "-c",
                       "import procrustes; print(getattr(procrustes, '__version__', ''))"});
  ASSERT_EQ(python.status, 0) << python.errors;
  EXPECT_EQ(python.output, Release() + "\n");
}
#endif

}  // namespace
}  // namespace procrustes::test
