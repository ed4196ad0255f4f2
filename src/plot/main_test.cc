// Whole-binary tests of procrustes-plot: where it writes, what it refuses, and that a refusal
// writes nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "plot_fixtures.h"
#include "test_support.h"

namespace procrustes::plot {
namespace {

using procrustes::test::TempDir;

struct PlotRun {
  int status = -1;
  std::string out, err;
};

// Runs procrustes-plot with these arguments in `folder`; its two output streams go to files
// outside the folder so that they do not show in the folder's listing.
PlotRun RunPlotBinary(const std::vector<std::string>& arguments, const std::string& folder) {
  TempDir streams;
  const std::string outName = streams.File("out"), errName = streams.File("err");
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || chdir(folder.c_str()) != 0) _exit(126);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv{const_cast<char*>(PROCRUSTES_PLOT_BINARY)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(PROCRUSTES_PLOT_BINARY, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  PlotRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = streams.Read("out");
  run.err = streams.Read("err");
  return run;
}

std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    names.insert(std::filesystem::relative(entry.path(), folder).string());
  return names;
}

std::size_t CountReferencePoints(const std::string& svg) {
  tinyxml2::XMLDocument doc;
  if (doc.Parse(svg.c_str()) != tinyxml2::XML_SUCCESS) return 0;
  std::size_t count = 0;
  std::vector<const tinyxml2::XMLElement*> stack{doc.RootElement()};
  while (!stack.empty()) {
    const tinyxml2::XMLElement* e = stack.back();
    stack.pop_back();
    if (e->Attribute("class", "reference")) ++count;
    for (const tinyxml2::XMLElement* c = e->FirstChildElement(); c != nullptr;
         c = c->NextSiblingElement())
      stack.push_back(c);
  }
  return count;
}

TEST(ProcrustesPlot, WritesTheSvgBesideTheResultsOrWhereTold) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> arguments;
    std::string output;
  } cases[] = {
      {"extension replaced", "fit.txt", {"fit.txt"}, "fit.svg"},
      {"extension added", "fit", {"fit"}, "fit.svg"},
      {"only the last extension, not the folder's",
       "run.v2/fit.out.txt",
       {"run.v2/fit.out.txt"},
       "run.v2/fit.out.svg"},
      {"output named", "fit.txt", {"fit.txt", "pictures/picture.svg"}, "pictures/picture.svg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    std::filesystem::create_directories(folder.File("run.v2"));
    std::filesystem::create_directories(folder.File("pictures"));
    folder.Write(c.input, test::SmallFit());
    const PlotRun run = RunPlotBinary(c.arguments, folder.path);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ASSERT_TRUE(folder.Exists(c.output));
    EXPECT_EQ(CountReferencePoints(folder.Read(c.output)), 3u);
    EXPECT_EQ(folder.Read(c.input), test::SmallFit());
  }
}

TEST(ProcrustesPlot, NeverOverwritesItsInput) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> arguments;
    const char* link;  // a second name made for the input, when not null
  } cases[] = {
      {"results named .svg", "fit.svg", {"fit.svg"}, nullptr},
      {"output is the input", "fit.txt", {"fit.txt", "fit.txt"}, nullptr},
      {"output is the input spelt otherwise", "fit.txt", {"fit.txt", "./sub/../fit.txt"}, nullptr},
      {"output is a link to the input", "fit.txt", {"fit.txt", "link.svg"}, "link.svg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    std::filesystem::create_directories(folder.File("sub"));
    folder.Write(c.input, test::SmallFit());
    if (c.link != nullptr) std::filesystem::create_symlink(c.input, folder.File(c.link));
    const std::set<std::string> before = Listing(folder.path);
    const PlotRun run = RunPlotBinary(c.arguments, folder.path);
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(folder.Read(c.input), test::SmallFit());
    EXPECT_EQ(Listing(folder.path), before);
  }
}

// Each kind of file that is not a results file: one line naming the file and the line, a failing
// status, and no file written, not even over an older picture.
TEST(ProcrustesPlot, RefusesWhatIsNotAResultsFileAndWritesNothing) {
  std::vector<std::string> lines = test::Lines(test::SmallFit());
  auto edited = [&](std::size_t index, const std::string& replacement) {
    std::vector<std::string> copy = lines;
    copy[index] = replacement;
    return test::Joined(copy);
  };
  std::vector<std::string> cut(lines.begin(), lines.end() - 1);
  struct Case {
    const char* name;
    std::string text;
    const char* located;  // "name:line:" expected in the message
  } cases[] = {
      {"wrong heading", edited(5, " coordinates for the reference matrix:"), "bad.txt:6:"},
      {"a line missing at the end", test::Joined(cut), "bad.txt:34:"},
      {"a line too many", test::SmallFit() + "\r\n", "bad.txt:35:"},
      {"a number it cannot read", edited(14, " -0.3000  0.4O00"), "bad.txt:15:"},
      {"an empty file", "", "bad.txt:1:"},
      {"another kind of text file", "procrustes\r\n", "bad.txt:1:"},
  };
  for (const Case& c : cases) {
    for (bool named : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (named ? ", output named" : ", output by default"));
      TempDir folder;
      folder.Write("bad.txt", c.text);
      folder.Write("old.svg", "an older picture");
      const std::set<std::string> before = Listing(folder.path);
      const PlotRun run = RunPlotBinary(named ? std::vector<std::string>{"bad.txt", "old.svg"}
                                              : std::vector<std::string>{"bad.txt"},
                                        folder.path);
      EXPECT_NE(run.status, 0);
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
      EXPECT_EQ(run.err.find(std::string("procrustes-plot: ") + c.located), 0u) << run.err;
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(Listing(folder.path), before);
      EXPECT_EQ(folder.Read("old.svg"), "an older picture");
    }
  }
}

TEST(ProcrustesPlot, ExplainsItsArgumentsAndAMissingFile) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {"no arguments", {}, "usage: procrustes-plot RESULTS [OUTPUT.svg]"},
      {"three arguments",
       {"a.txt", "b.svg", "c.svg"},
       "usage: procrustes-plot RESULTS [OUTPUT.svg]"},
      {"no such file", {"absent.txt"}, "procrustes-plot: cannot read absent.txt: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    const PlotRun run = RunPlotBinary(c.arguments, folder.path);
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(run.err.find(c.message), 0u) << run.err;
    EXPECT_TRUE(Listing(folder.path).empty());
  }
}

}  // namespace
}  // namespace procrustes::plot
