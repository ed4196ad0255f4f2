// The front ends sit on the library: each includes headers of library/ and of its own folder only.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "test_support.h"

namespace procrustes {
namespace {

// A front end: a folder (ending in "/") or a single file of the source tree, and the folders
// beside library/ its includes may name.
struct FrontEnd {
  std::string path;
  std::vector<std::string> mayInclude;
};

const std::vector<FrontEnd>& FrontEnds() {
  static const std::vector<FrontEnd> table = {
      {"src/cli/", {"cli/"}},
      // One program with the command line: main hands it the arguments, and the dialogue
      // shows its progress line.
      {"src/dialogue/", {"dialogue/", "cli/"}},
      {"src/plot/", {"plot/"}},
      {"python/binding.cc", {}},
      {"r/src/binding.cpp", {}},
  };
  return table;
}

bool IsSource(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  const std::string ext = file.extension().string();
  return (ext == ".cc" || ext == ".cpp" || ext == ".h") && name.find("_test.") == std::string::npos;
}

// "path:line: #include "x"" for each quoted include outside library/ and `mayInclude`.
std::vector<std::string> IncludesOutside(const std::filesystem::path& file,
                                         const std::string& shown,
                                         const std::vector<std::string>& mayInclude,
                                         bool libraryAllowed = true) {
  static const std::regex include(R"(^\s*#\s*include\s*"([^"]*)\")");
  std::vector<std::string> found;
  std::ifstream in(file);
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    std::smatch match;
    if (!std::regex_search(text, match, include)) continue;
    const std::string header = match[1];
    auto under = [&header](const std::string& folder) { return header.rfind(folder, 0) == 0; };
    if ((libraryAllowed && under("library/")) || std::any_of(mayInclude.begin(), mayInclude.end(), under)) continue;
    found.push_back(shown + ":" + std::to_string(line) + ": #include \"" + header + "\"");
  }
  return found;
}

// The sources of a front end, with the names they are shown by.
std::vector<std::pair<std::filesystem::path, std::string>> SourcesOf(const FrontEnd& front) {
  const std::filesystem::path root = PROCRUSTES_SOURCE_DIR;
  std::vector<std::pair<std::filesystem::path, std::string>> files;
  if (front.path.back() != '/') {
    files.emplace_back(root / front.path, front.path);
    return files;
  }
  for (const auto& entry : std::filesystem::directory_iterator(root / front.path))
    if (entry.is_regular_file() && IsSource(entry.path()))
      files.emplace_back(entry.path(), front.path + entry.path().filename().string());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(FrontEndIncludes, NameOnlyTheLibraryAndTheirOwnFolder) {
  for (const FrontEnd& front : FrontEnds()) {
    SCOPED_TRACE(front.path);
    const auto files = SourcesOf(front);
    ASSERT_FALSE(files.empty()) << "no source found at " << front.path;
    for (const auto& [file, shown] : files) {
      ASSERT_TRUE(std::filesystem::is_regular_file(file)) << shown << " is not a file";
      for (const std::string& outside : IncludesOutside(file, shown, front.mayInclude))
        ADD_FAILURE() << outside << " is outside library/ and the front end's own folders";
    }
  }
}

// The check itself: an include beyond the library is found with its line, whatever its
// spacing; the library's, the allowed folder's and the system's are not.
TEST(FrontEndIncludes, FindsAnIncludeBeyondTheLibrary) {
  test::TempDir dir;
  dir.Write("front.cc",
            "#include \"front/own.h\"\n"
            "#include <vector>\n"
            "#include \"library/procrustes.h\"\n"
            "  #  include \"system/platform.h\"\n"
            "// #include \"matrix/storage.h\" only in words\n"
            "#include \"librarything/x.h\"\n");
  const std::vector<std::string> found =
      IncludesOutside(dir.File("front.cc"), "front.cc", {"front/"});
  const std::vector<std::string> expected = {"front.cc:4: #include \"system/platform.h\"",
                                             "front.cc:6: #include \"librarything/x.h\""};
  EXPECT_EQ(found, expected);
}

// The engine's folders and the library, in the order src/core_folders.txt gives them: each
// includes only its own and those before it, so the layers have no cycle.
TEST(EngineIncludes, NameOnlyTheLayersBelow) {
  const std::filesystem::path root = PROCRUSTES_SOURCE_DIR;
  std::ifstream list(root / "src/core_folders.txt");
  std::vector<std::string> layers;
  for (std::string line; std::getline(list, line);)
    if (!line.empty() && line[0] != '#') layers.push_back(line);
  ASSERT_GT(layers.size(), 3u);
  for (std::size_t k = 0; k < layers.size(); ++k) {
    SCOPED_TRACE(layers[k]);
    std::vector<std::string> below;
    for (std::size_t j = 0; j <= k; ++j) below.push_back(layers[j] + "/");
    const auto files = SourcesOf({"src/" + layers[k] + "/", {}});
    ASSERT_FALSE(files.empty());
    for (const auto& [file, shown] : files)
      for (const std::string& outside : IncludesOutside(file, shown, below, false))
        ADD_FAILURE() << outside << " is a layer above " << layers[k] << "/";
  }
}

}  // namespace
}  // namespace procrustes
