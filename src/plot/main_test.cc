// Whole-binary tests of procrustes-plot: where it writes, what it refuses, and that a refusal
// writes nothing.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "plot_fixtures.h"
#include "plot_run.h"
#include "test_support.h"
#include "xml_text.h"

namespace procrustes::plot {
namespace {

using procrustes::test::TempDir;
using test::Listing;
using test::PlotRun;
using test::RunPlotBinary;
using test::Setting;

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

// A pipe or a device has no name to put .svg on, nor has /dev/stdin when it
// leads to a file: the picture goes to standard output, as a filter's would,
// and nothing is written beside it (not /dev/stdin.svg, which root could make).
TEST(ProcrustesPlot, APipedInputWithoutAnOutputNameDrawsOnStandardOutput) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool piped;           // else standard input is a results file
    std::string written;  // the file the picture goes to, or none
  } cases[] = {
      {"/dev/stdin alone", {"/dev/stdin"}, true, ""},
      {"/dev/fd/0 alone", {"/dev/fd/0"}, true, ""},
      {"/dev/stdin from a file", {"/dev/stdin"}, false, ""},
      {"/dev/stdin and an output named", {"/dev/stdin", "out.svg"}, true, "out.svg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder, source;
    source.Write("fit.txt", test::SmallFit());
    const std::set<std::string> before = Listing(folder.path);
    Setting setting;
    setting.pipedInput = c.piped;
    setting.input = test::SmallFit();
    if (!c.piped) setting.inputFile = source.File("fit.txt");
    const PlotRun run = RunPlotBinary(c.arguments, folder.path, setting);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    if (c.written.empty()) {
      EXPECT_EQ(CountReferencePoints(run.out), 3u) << run.out.substr(0, 200);
      EXPECT_EQ(Listing(folder.path), before);
    } else {
      EXPECT_EQ(run.out, "procrustes-plot: wrote " + c.written + "\n");
      EXPECT_EQ(CountReferencePoints(folder.Read(c.written)), 3u);
    }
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
    const char* located;  // "\"name\", line N:" expected in the message
  } cases[] = {
      {"wrong heading", edited(5, " coordinates for the reference matrix:"),
       "\"bad.txt\", line 6:"},
      {"a line missing at the end", test::Joined(cut), "\"bad.txt\", line 34:"},
      {"a line too many", test::SmallFit() + "\r\n", "\"bad.txt\", line 35:"},
      {"a number it cannot read", edited(14, " -0.3000  0.4O00"), "\"bad.txt\", line 15:"},
      {"an empty file", "", "\"bad.txt\", line 1:"},
      {"another kind of text file", "procrustes\r\n", "\"bad.txt\", line 1:"},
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
      {"no such file", {"absent.txt"}, "procrustes-plot: cannot read \"absent.txt\": "},
      {"a folder", {"sub"}, "procrustes-plot: cannot read \"sub\": Is a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    std::filesystem::create_directories(folder.File("sub"));
    const PlotRun run = RunPlotBinary(c.arguments, folder.path);
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(run.err.find(c.message), 0u) << run.err;
    EXPECT_EQ(Listing(folder.path), std::set<std::string>{"sub"});
  }
}

// A file name reaches the terminal only quoted, its control bytes shown as escapes: a name
// holding ESC once set the terminal's colours or title, and a newline split the message.
TEST(ProcrustesPlot, QuotesEveryFileNameItNamesOnStandardError) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* file;  // made with `text`, when not null
    std::string text;
    const char* folder;  // made as a folder, when not null
    std::string expected;
  } cases[] = {
      {"an input that is not there",
       {"no\x1b[2Jsuch\n.txt"},
       nullptr,
       "",
       nullptr,
       "procrustes-plot: cannot read \"no\\x1B[2Jsuch\\n.txt\": "},
      {"an input that is no results file",
       {"bad\x1b]0;title\x07.txt"},
       "bad\x1b]0;title\x07.txt",
       "procrustes\n",
       nullptr,
       "procrustes-plot: \"bad\\x1B]0;title\\x07.txt\", line 1: not a results file: "},
      {"an output that is a folder",
       {"fit.txt", "out\x1b[31m\n.svg"},
       "fit.txt",
       test::SmallFit(),
       "out\x1b[31m\n.svg",
       "procrustes-plot: cannot write \"out\\x1B[31m\\n.svg\": it is a folder\n"},
      {"an output that is the input",
       {"fit\n.txt", "./fit\n.txt"},
       "fit\n.txt",
       test::SmallFit(),
       nullptr,
       "procrustes-plot: \"./fit\\n.txt\" is the results file itself"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    if (c.file != nullptr) folder.Write(c.file, c.text);
    if (c.folder != nullptr) std::filesystem::create_directories(folder.File(c.folder));
    const PlotRun run = RunPlotBinary(c.arguments, folder.path);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.find(c.expected), 0u) << run.err;
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_TRUE(std::none_of(run.err.begin(), run.err.end() - 1, [](char byte) {
      return static_cast<unsigned char>(byte) < 0x20 || byte == 0x7f;
    })) << run.err;
  }
}

// The file type and permission bits, and the target of a link.
std::string Kind(const std::string& path) {
  struct stat seen;
  if (lstat(path.c_str(), &seen) != 0) return "absent";
  char mode[16];
  std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(seen.st_mode));
  std::string kind = mode;
  if (S_ISLNK(seen.st_mode)) kind += " -> " + std::filesystem::read_symlink(path).string();
  return kind;
}

// Whatever the output names, if it is not a file this run may replace it stays exactly as it was:
// the program once removed it after its failed write (as root even a device node).
TEST(ProcrustesPlot, LeavesAnOutputItMayNotReplaceAsItWas) {
  struct Case {
    const char* name;
    std::function<bool(const TempDir&)> make;  // false when this system cannot make it
    const char* reason;
    bool unprivileged;
  } cases[] = {
      {"a fifo", [](const TempDir& d) { return mkfifo(d.File("out.svg").c_str(), 0644) == 0; },
       "not a regular file", false},
      {"a device node like /dev/full",
       [](const TempDir& d) {
         return mknod(d.File("out.svg").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
       },
       "not a regular file", false},
      {"an empty folder",
       [](const TempDir& d) { return mkdir(d.File("out.svg").c_str(), 0755) == 0; }, "a folder",
       false},
      {"a link that leads nowhere",
       [](const TempDir& d) { return symlink("absent.svg", d.File("out.svg").c_str()) == 0; },
       "does not exist", false},
      {"a read-only file",
       [](const TempDir& d) {
         d.Write("out.svg", "a picture the user kept");
         return chmod(d.File("out.svg").c_str(), 0444) == 0;
       },
       "permission denied", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    // Open to the unprivileged run, which must still be able to write beside the output.
    chmod(folder.path.c_str(), 0777);
    folder.Write("fit.txt", test::SmallFit());
    if (!c.make(folder)) {
      ADD_FAILURE() << "cannot make the output: " << std::strerror(errno);
      continue;
    }
    // A reader on the fifo, so that an open for writing goes through instead of waiting.
    struct stat made;
    const int reader = lstat(folder.File("out.svg").c_str(), &made) == 0 && S_ISFIFO(made.st_mode)
                           ? open(folder.File("out.svg").c_str(), O_RDONLY | O_NONBLOCK)
                           : -1;
    const std::string kind = Kind(folder.File("out.svg"));
    const std::set<std::string> before = Listing(folder.path);
    Setting setting;
    setting.unprivileged = c.unprivileged;
    const PlotRun run = RunPlotBinary({"fit.txt", "out.svg"}, folder.path, setting);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.find("procrustes-plot: cannot write \"out.svg\": "), 0u) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Kind(folder.File("out.svg")), kind);
    EXPECT_EQ(Listing(folder.path), before);
    if (c.unprivileged) {
      EXPECT_EQ(folder.Read("out.svg"), "a picture the user kept");
    }
    if (reader >= 0) {
      char byte;
      EXPECT_LE(read(reader, &byte, 1), 0) << "the picture went into the output";
      close(reader);
    }
  }
}

// A file the user may write, in a folder that takes no new file: the picture would have to be
// written over the old one in place, and a failure part way would lose both, so it is refused.
TEST(ProcrustesPlot, RefusesAFileWhoseFolderTakesNoNewFile) {
  TempDir folder;
  chmod(folder.path.c_str(), 0777);
  folder.Write("fit.txt", test::SmallFit());
  std::filesystem::create_directories(folder.File("closed"));
  folder.Write("closed/out.svg", "a picture the user kept");
  chmod(folder.File("closed/out.svg").c_str(), 0666);
  chmod(folder.File("closed").c_str(), 0555);
  const std::set<std::string> before = Listing(folder.File("closed"));
  Setting setting;
  setting.unprivileged = true;
  const PlotRun run = RunPlotBinary({"fit.txt", "closed/out.svg"}, folder.path, setting);
  chmod(folder.File("closed").c_str(), 0755);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "procrustes-plot: cannot write \"closed/out.svg\": its folder \"closed\" takes no new "
            "file (permission denied), and the file is replaced by a new one made there first\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(folder.Read("closed/out.svg"), "a picture the user kept");
  EXPECT_EQ(Listing(folder.File("closed")), before);
}

// A write that fails part way (here at a file-size limit) leaves the older picture whole, with its
// permissions, and no file of its own behind.
TEST(ProcrustesPlot, AFailedWriteLeavesTheOlderPictureAndNothingElse) {
  TempDir folder;
  folder.Write("fit.txt", test::SmallFit());
  folder.Write("old.svg", "an older picture");
  chmod(folder.File("old.svg").c_str(), 0640);
  const std::set<std::string> before = Listing(folder.path);
  Setting setting;
  setting.fileSize = 1024;  // the picture of SmallFit is some 10 kB
  const PlotRun run = RunPlotBinary({"fit.txt", "old.svg"}, folder.path, setting);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "procrustes-plot: cannot write \"old.svg\": the file-size limit is reached\n");
  EXPECT_EQ(folder.Read("old.svg"), "an older picture");
  EXPECT_EQ(Kind(folder.File("old.svg")), "100640");
  EXPECT_EQ(Listing(folder.path), before);
}

// The picture replaces what it may whole, with the permissions a plain write would give: a new
// file 0666 less the umask, an existing one its own, and a link stays a link to the new picture.
TEST(ProcrustesPlot, ReplacesAFileWithThePermissionsItWouldHave) {
  struct Case {
    const char* name;
    int umask;
    std::function<void(const TempDir&)> make;
    const char* written;  // where the picture is
    std::string kind;     // of what is written, afterwards
    std::string output;   // of out.svg, afterwards
  } cases[] = {
      {"a new file, umask 022", 022, [](const TempDir&) {}, "out.svg", "100644", "100644"},
      {"a new file, umask 027", 027, [](const TempDir&) {}, "out.svg", "100640", "100640"},
      {"an older picture keeps its mode", 022,
       [](const TempDir& d) {
         d.Write("out.svg", "an older picture");
         chmod(d.File("out.svg").c_str(), 0604);
       },
       "out.svg", "100604", "100604"},
      {"a link to an older picture", 022,
       [](const TempDir& d) {
         d.Write("older.svg", "an older picture");
         chmod(d.File("older.svg").c_str(), 0600);
         symlink("older.svg", d.File("out.svg").c_str());
       },
       "older.svg", "100600", "120777 -> older.svg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    folder.Write("fit.txt", test::SmallFit());
    c.make(folder);
    std::set<std::string> expected = Listing(folder.path);
    expected.insert("out.svg");
    Setting setting;
    setting.umask = c.umask;
    const PlotRun run = RunPlotBinary({"fit.txt", "out.svg"}, folder.path, setting);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Kind(folder.File(c.written)), c.kind);
    EXPECT_EQ(Kind(folder.File("out.svg")), c.output);
    EXPECT_EQ(CountReferencePoints(folder.Read(c.written)), 3u);
    EXPECT_EQ(Listing(folder.path), expected);
  }
}

// Input with no end of line, or far too long to read whole, is refused at line 1 in the little
// memory a results file's line needs: the whole file was once read first, and /dev/zero ended
// with std::bad_alloc.
TEST(ProcrustesPlot, RefusesAnyLargeInputAtItsFirstLineInASmallAddressSpace) {
  TempDir inputs;
  // Sparse: 200 MB of NUL bytes that take no room on the disk.
  const std::string sparse = inputs.File("sparse.txt");
  { std::ofstream{sparse}; }
  std::filesystem::resize_file(sparse, std::size_t{200} << 20);
  // Short lines, each of which once took a string of its own.
  std::string lines;
  for (int i = 0; i < 4 << 20; ++i) lines += "1\n";
  inputs.Write("lines.txt", lines);
  struct Case {
    const char* name;
    std::string input;
  } cases[] = {
      {"/dev/zero", "/dev/zero"},
      {"200 MB without a line end", sparse},
      {"8 MB of short lines", inputs.File("lines.txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    Setting setting;
    setting.addressSpace = rlim_t{64} << 20;
    const PlotRun run = RunPlotBinary({c.input, "out.svg"}, folder.path, setting);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.find("procrustes-plot: \"" + c.input + "\", line 1: not a results file: "),
              0u)
        << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(Listing(folder.path).empty());
  }
}

// A file name is written into the picture's title; bytes that are not UTF-8 once made an SVG
// that no XML parser reads, with status 0.
TEST(ProcrustesPlot, AnyFileNameGivesWellFormedXml) {
  const std::string replacement = "\xef\xbf\xbd";  // U+FFFD
  struct Case {
    const char* name;
    std::string input, output, title;
  } cases[] = {
      {"a stray byte", "bad\xff.txt", "bad\xff.svg", "bad" + replacement + ".txt"},
      {"a cut sequence and a control byte", "a\xe2\x82\x01.txt", "a\xe2\x82\x01.svg",
       "a" + replacement + "?.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    folder.Write(c.input, test::SmallFit());
    const PlotRun run = RunPlotBinary({c.input}, folder.path);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string svg = folder.Read(c.output);
    EXPECT_TRUE(test::IsXmlText(svg));
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse(svg.c_str()), tinyxml2::XML_SUCCESS) << doc.ErrorStr();
    const tinyxml2::XMLElement* title = doc.RootElement()->FirstChildElement("title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(std::string(title->GetText()), "Procrustes fit: " + c.title);
  }
}

}  // namespace
}  // namespace procrustes::plot
