// procrustes-plot on the command line's JSON document, both programs run whole: the picture of the
// results file of the same run, row names as labels, hostile names in well-formed XML, and a bad
// or huge document refused with nothing written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "plot/figure_text.h"
#include "plot/plot_document.h"
#include "plot/results_file.h"
#include "plot/results_json.h"
#include "plot_run.h"
#include "xml_text.h"

namespace procrustes::plot {
namespace {

using procrustes::test::CommandRun;
using procrustes::test::RunCommand;
using procrustes::test::SourcePath;
using procrustes::test::TempDir;
using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

// The example and the golden cases, with the options that ask for the dialogue's test (see
// command_line_test.cc): a test, none, and fits exact to the arithmetic's last bits.
struct AnalysisRun {
  const char* name;
  std::string reference, target;
  std::vector<std::string> options;
};
const AnalysisRun Runs[] = {
    {"the example", "examples/ordination.txt", "examples/survey.txt", {"-N", "998"}},
    {"general_12x3",
     "tests/golden/general_12x3/reference.txt",
     "tests/golden/general_12x3/target.txt",
     {}},
    {"reversed_5x1",
     "tests/golden/reversed_5x1/reference.txt",
     "tests/golden/reversed_5x1/target.txt",
     {"--arrangements", "1"}},
    {"swapped_columns_3x2",
     "tests/golden/swapped_columns_3x2/reference.txt",
     "tests/golden/swapped_columns_3x2/target.txt",
     {"-N", "9"}},
};

// Runs procrustes on the two files, writing fit.txt and fit.json into `dir`.
bool Analyse(const TempDir& dir, const std::string& reference, const std::string& target,
             std::vector<std::string> options = {}) {
  for (const std::string& o : {std::string("-o"), dir.File("fit.txt"), std::string("--json"),
                               dir.File("fit.json"), reference, target})
    options.push_back(o);
  const CommandRun run = RunCommand(PROCRUSTES_BINARY, options);
  EXPECT_EQ(run.status, 0) << run.errors;
  return run.status == 0;
}

Results FromResultsFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Results r;
  ReadFailure failure;
  EXPECT_TRUE(ReadResults(in, r, failure)) << failure.line << ": " << failure.reason;
  return r;
}

Results FromJson(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Results r;
  ReadFailure failure;
  EXPECT_TRUE(ReadJsonResults(in, r, failure)) << failure.line << ": " << failure.reason;
  return r;
}

// A picture as its elements in order, each its name, attributes and text with every number in an
// attribute taken out into `numbers`; the document's <title> (the input's name) is left out.
struct Shape {
  std::vector<std::string> parts;
  std::vector<double> numbers;
};

void Flatten(const XMLElement* e, bool top, Shape& shape) {
  static const std::regex number(R"(-?\d+(\.\d+)?)");
  std::string part = e->Name();
  for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a != nullptr; a = a->Next()) {
    const std::string value = a->Value();
    for (std::sregex_iterator m(value.begin(), value.end(), number), end; m != end; ++m)
      shape.numbers.push_back(std::stod(m->str()));
    part += std::string(" ") + a->Name() + "=" + std::regex_replace(value, number, "#");
  }
  if (!(top && std::strcmp(e->Name(), "title") == 0) && e->GetText() != nullptr)
    part += std::string(" '") + e->GetText() + "'";
  shape.parts.push_back(part);
  for (const XMLElement* c = e->FirstChildElement(); c != nullptr; c = c->NextSiblingElement())
    Flatten(c, false, shape);
}

Shape ShapeOf(const std::string& svg) {
  XMLDocument doc;
  Shape shape;
  EXPECT_EQ(doc.Parse(svg.c_str()), tinyxml2::XML_SUCCESS) << doc.ErrorStr();
  if (doc.RootElement() == nullptr) return shape;
  shape.parts.push_back(doc.RootElement()->Name());
  for (const XMLElement* c = doc.RootElement()->FirstChildElement(); c != nullptr;
       c = c->NextSiblingElement())
    Flatten(c, true, shape);
  return shape;
}

void Walk(const XMLElement* e, const std::function<void(const XMLElement*)>& visit) {
  for (; e != nullptr; e = e->NextSiblingElement()) {
    visit(e);
    Walk(e->FirstChildElement(), visit);
  }
}

// The texts of the elements of a class, in document order.
std::vector<std::string> TextsOfClass(const std::string& svg, const char* cls,
                                      const char* name = nullptr) {
  XMLDocument doc;
  std::vector<std::string> texts;
  if (doc.Parse(svg.c_str()) != tinyxml2::XML_SUCCESS) return texts;
  Walk(doc.RootElement(), [&](const XMLElement* e) {
    if (!e->Attribute("class", cls)) return;
    const XMLElement* holder = name == nullptr ? e : e->FirstChildElement(name);
    texts.push_back(holder != nullptr && holder->GetText() != nullptr ? holder->GetText() : "");
  });
  return texts;
}

// The label texts of a group of labels ("labels" on the left, "bar-labels" on the right).
std::vector<std::string> LabelsOf(const std::string& svg, const char* group) {
  XMLDocument doc;
  std::vector<std::string> labels;
  if (doc.Parse(svg.c_str()) != tinyxml2::XML_SUCCESS) return labels;
  Walk(doc.RootElement(), [&](const XMLElement* e) {
    if (!e->Attribute("class", group)) return;
    for (const XMLElement* t = e->FirstChildElement("text"); t; t = t->NextSiblingElement())
      labels.push_back(t->GetText() != nullptr ? t->GetText() : "");
  });
  return labels;
}

std::size_t Characters(const std::string& utf8) {
  std::size_t count = 0;
  for (const char byte : utf8) count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  return count;
}

// The numbers drawn come from the JSON at full precision and differ from the results file's by up
// to 0.00005, but every printed figure must be the results file's: rounded as that file rounds,
// the JSON's values give the results file's picture byte for byte, and as they are, a picture of
// the same elements and texts whose positions differ by a fraction of a pixel.
TEST(PlotJson, DrawsTheResultsFilesPictureOfTheSameRun) {
  for (const AnalysisRun& run : Runs) {
    SCOPED_TRACE(run.name);
    TempDir dir;
    ASSERT_TRUE(Analyse(dir, SourcePath(run.reference), SourcePath(run.target), run.options));
    const Results file = FromResultsFile(dir.File("fit.txt"));
    const Results json = FromJson(dir.File("fit.json"));
    ASSERT_EQ(json.n, file.n);
    ASSERT_EQ(json.p, file.p);
    EXPECT_TRUE(json.names.empty());
    EXPECT_EQ(json.residualTexts, file.residualTexts);
    EXPECT_EQ(json.sumOfSquaresText, file.sumOfSquaresText);
    EXPECT_EQ(json.m12Text, file.m12Text);
    EXPECT_EQ(json.probabilityText, file.probabilityText);
    EXPECT_EQ(json.probability.has_value(), file.probability.has_value());

    Results rounded = json;
    for (auto [full, shown] :
         {std::pair{&rounded.rotation, &file.rotation},
          std::pair{&rounded.reference, &file.reference},
          std::pair{&rounded.rotated, &file.rotated},
          std::pair{&rounded.residualsPerDimension, &file.residualsPerDimension},
          std::pair{&rounded.residuals, &file.residuals}}) {
      ASSERT_EQ(full->size(), shown->size());
      for (std::size_t k = 0; k < full->size(); ++k) {
        EXPECT_NEAR((*full)[k], (*shown)[k], 0.00005 + 1e-12) << k;
        (*full)[k] = std::stod(ResultsFileFigure((*full)[k]));
      }
    }
    rounded.residualSumOfSquares = file.residualSumOfSquares;
    rounded.m12 = file.m12;
    rounded.probability = file.probability;
    EXPECT_EQ(DrawPlot(rounded, "fit"), DrawPlot(file, "fit"));

    for (const auto& [input, output] :
         {std::pair{"fit.json", "json.svg"}, {"fit.txt", "txt.svg"}}) {
      const test::PlotRun plot = test::RunPlotBinary({input, output}, dir.path);
      EXPECT_EQ(plot.status, 0) << plot.err;
      EXPECT_EQ(plot.err, "");
    }
    const std::string fromJson = dir.Read("json.svg"), fromFile = dir.Read("txt.svg");
    EXPECT_TRUE(test::IsXmlText(fromJson));
    const Shape a = ShapeOf(fromJson), b = ShapeOf(fromFile);
    EXPECT_EQ(a.parts, b.parts);
    ASSERT_EQ(a.numbers.size(), b.numbers.size());
    // 0.00005 at the steepest scale of these pictures (the example's bars, some 4800 px a unit)
    // is 0.25 px; a frame fitted to the rounded values may move by as much again.
    double largest = 0;
    for (std::size_t k = 0; k < a.numbers.size(); ++k)
      largest = std::max(largest, std::fabs(a.numbers[k] - b.numbers[k]));
    EXPECT_LE(largest, 0.5);
  }
}

TEST(PlotJson, LabelsTheObservationsByTheRowNamesOfTheDataFiles) {
  struct Case {
    const char* name;
    std::string reference, target;
  } cases[] = {
      {"R's write.csv, quoted names", "tests/data/written/ordination.csv",
       "tests/data/written/survey.csv"},
      {"R's write.table and pandas' to_csv in TSV", "tests/data/written/ordination.tsv",
       "tests/data/written/survey-pandas.tsv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_TRUE(Analyse(dir, SourcePath(c.reference), SourcePath(c.target), {"-N", "998"}));
    const test::PlotRun plot = test::RunPlotBinary({"fit.json"}, dir.path);
    ASSERT_EQ(plot.status, 0) << plot.err;
    const std::string svg = dir.Read("fit.svg");
    const Results file = FromResultsFile(dir.File("fit.txt"));

    // Every point's and bar's tooltip names its row and gives the results file's residual.
    std::vector<std::string> points, bars;
    for (int i = 0; i < 12; ++i) {
      const std::string site = "site" + std::to_string(i + 1);
      points.push_back(site + " (observation " + std::to_string(i + 1) + "): residual " +
                       file.residualTexts[static_cast<std::size_t>(i)]);
      bars.push_back(site + " (observation " + std::to_string(i + 1) +
                     "): " + file.residualTexts[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(TextsOfClass(svg, "rotated", "title"), points);
    EXPECT_EQ(TextsOfClass(svg, "bar", "title"), bars);

    // Labels are names, no numbers; the worst fit, site10 (0.0551), is named on both panels.
    for (const char* group : {"labels", "bar-labels"}) {
      const std::vector<std::string> labels = LabelsOf(svg, group);
      EXPECT_FALSE(labels.empty()) << group;
      for (const std::string& label : labels) EXPECT_EQ(label.rfind("site", 0), 0u) << label;
      EXPECT_NE(std::find(labels.begin(), labels.end(), "site10"), labels.end()) << group;
    }
    EXPECT_NE(svg.find(">labels: "), std::string::npos);
    EXPECT_EQ(svg.find("numbers: "), std::string::npos);
  }
}

// The example's values under names no picture may print as they are. CSV quotes hold the
// separators and line ends; the JSON writer passes stray bytes on or writes U+FFFD for them.
TEST(PlotJson, AnyRowNameGivesWellFormedXml) {
  const std::vector<std::string> names = {
      "<b>&\"x\"</b>",
      "]]><!-- -->",
      "bad\xff\xfe",
      "\xc0\xaf overlong",
      "\xed\xa0\x80 surrogate",
      "tab\there",
      "line\nend",
      "ctl\x01",
      std::string(300, 'A') + "end",
      "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe9\x95\xb7\xe3\x81\x84\xe5\x90\x8d\xe5\x89"
      "\x8d\xe3\x81\xa7\xe3\x81\x99\xe3\x81\xad\xe3\x80\x82",
      "\xf0\x9f\xa6\x86\xf0\x9f\xa6\x86\xf0\x9f\xa6\x86\xf0\x9f\xa6\x86\xf0\x9f\xa6\x86\xf0\x9f\xa6"
      "\x86\xf0\x9f\xa6\x86\xf0\x9f\xa6\x86\xf0\x9f\xa6\x86\xf0\x9f\xa6\x86\xf0\x9f\xa6\x86\xf0\x9f"
      "\xa6\x86\xf0\x9f\xa6\x86",
      "\xef\xbf\xbe\xef\xbf\xbf",
  };
  TempDir dir;
  std::istringstream ordination(
      procrustes::test::ReadFileBytes(SourcePath("examples/ordination.txt")));
  std::istringstream survey(procrustes::test::ReadFileBytes(SourcePath("examples/survey.txt")));
  std::string reference = "\"\",\"x\",\"y\"\n", target = reference;
  for (const std::string& name : names) {
    std::string quoted = "\"";
    for (const char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += "\"";
    double a, b, c, d;
    ordination >> a >> b;
    survey >> c >> d;
    reference += quoted + "," + std::to_string(a) + "," + std::to_string(b) + "\n";
    target += quoted + "," + std::to_string(c) + "," + std::to_string(d) + "\n";
  }
  dir.Write("reference.csv", reference);
  dir.Write("target.csv", target);
  ASSERT_TRUE(Analyse(dir, dir.File("reference.csv"), dir.File("target.csv")));
  ASSERT_EQ(FromJson(dir.File("fit.json")).names.size(), names.size());

  // The same names as JSON escapes no data file can hold: a NUL, lone surrogates, a bidi override.
  std::string json = dir.Read("fit.json");
  const std::string escaped =
      R"(["\u0000", "\udc80", "\ud800", "\u202eright to left", "\ufffe", "a\u0001b", "7", "8", "9",)"
      R"( "10", "11", "12"])";
  const std::size_t at = json.find("\"row_names\": [");
  ASSERT_NE(at, std::string::npos);
  const std::size_t end = json.find("],\n", at);
  dir.Write("escaped.json", json.replace(at + 13, end + 1 - (at + 13), escaped));

  for (const char* input : {"fit.json", "escaped.json"}) {
    SCOPED_TRACE(input);
    const test::PlotRun plot = test::RunPlotBinary({input, "out.svg"}, dir.path);
    ASSERT_EQ(plot.status, 0) << plot.err;
    const std::string svg = dir.Read("out.svg");
    EXPECT_TRUE(test::IsXmlText(svg));
    XMLDocument doc;
    ASSERT_EQ(doc.Parse(svg.c_str()), tinyxml2::XML_SUCCESS) << doc.ErrorStr();
    std::size_t count = 0;
    for (const char* group : {"labels", "bar-labels"})
      for (const std::string& label : LabelsOf(svg, group)) {
        EXPECT_LE(Characters(label), 12u) << label;
        ++count;
      }
    EXPECT_GT(count, 0u);
  }
  // Markup comes back as the text it was; the long name is cut in its middle in the tooltip.
  ASSERT_EQ(test::RunPlotBinary({"fit.json"}, dir.path).status, 0);
  const std::vector<std::string> titles = TextsOfClass(dir.Read("fit.svg"), "rotated", "title");
  ASSERT_EQ(titles.size(), names.size());
  EXPECT_EQ(titles[0].rfind("<b>&\"x\"</b> (observation 1): residual ", 0), 0u) << titles[0];
  EXPECT_EQ(titles[2].rfind("bad\xef\xbf\xbd\xef\xbf\xbd (observation 3)", 0), 0u) << titles[2];
  EXPECT_EQ(
      titles[8].rfind(
          std::string(60, 'A') + "\xe2\x80\xa6" + std::string(56, 'A') + "end (observation 9)", 0),
      0u)
      << titles[8];
}

// A refusal: one line naming the file and the line, status 1, and nothing written, not even over
// an older picture.
void ExpectRefused(const std::string& file, const std::string& text, const std::string& located,
                   const test::Setting& setting = {}) {
  TempDir folder;
  std::string input = file;
  if (input.empty()) {
    folder.Write("bad.json", text);
    input = "bad.json";
  }
  folder.Write("old.svg", "an older picture");
  const std::set<std::string> before = test::Listing(folder.path);
  const test::PlotRun run = test::RunPlotBinary({input, "old.svg"}, folder.path, setting);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("procrustes-plot: \"" + input + "\", line ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(located), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(test::Listing(folder.path), before);
  EXPECT_EQ(folder.Read("old.svg"), "an older picture");
}

TEST(PlotJson, RefusesABadDocumentAndWritesNothing) {
  TempDir inputs;
  ASSERT_TRUE(
      Analyse(inputs, SourcePath("examples/ordination.txt"), SourcePath("examples/survey.txt")));
  const std::string good = inputs.Read("fit.json");
  auto edited = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  struct Case {
    const char* name;
    std::string text;
    const char* located;  // "line: what" expected after the quoted file name
  } cases[] = {
      {"cut in the middle", good.substr(0, good.size() / 2),
       ": not a JSON document of procrustes: the file ends"},
      {"a comma missing", edited("\"p\": 2,", "\"p\": 2"),
       "16: not a JSON document of procrustes: expected ','"},
      {"a residual missing", edited("[0.00977529117498674505, ", "["),
       "71: not a JSON document of procrustes: results.observation_residuals has 11 values; n is "
       "12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefused("", c.text, c.located);
  }
}

// The non-symmetric fit's documents, as the command line writes them, are no picture's: each is
// refused at its kind, before any field the picture reads could be mistaken for one of its own.
TEST(PlotJson, RefusesTheDocumentsOfTheNonSymmetricFit) {
  TempDir inputs;
  const CommandRun run = RunCommand(
      PROCRUSTES_BINARY,
      {"--asymmetric", "--save-fit", inputs.File("saved.json"), "--json", inputs.File("full.json"),
       SourcePath("examples/ordination.txt"), SourcePath("examples/survey.txt")});
  ASSERT_EQ(run.status, 0) << run.errors;
  for (const char* name : {"saved.json", "full.json"}) {
    SCOPED_TRACE(name);
    ExpectRefused(inputs.File(name), "",
                  "3: not a JSON document of procrustes: this is the document of a non-symmetric "
                  "fit");
  }
}

// Documents far larger than the address space the program is given, which a reader that held
// them whole would not have: each is refused at its first token past a limit, or read through in
// little memory.
TEST(PlotJson, RefusesAHugeDocumentInASmallAddressSpace) {
  TempDir inputs;
  const std::size_t hundredMegabytes = std::size_t{100} << 20;
  inputs.Write("name.json",
               "{\"inputs\": {\"row_names\": [\"" + std::string(hundredMegabytes, 'x'));
  inputs.Write("blanks.json", "{" + std::string(hundredMegabytes, ' ') + "}");
  inputs.Write("deep.json", "{\"a\": " + std::string(1 << 20, '['));
  std::string rows = "{\"results\": {\"rotation\": [";
  for (int i = 0; i < 1000000; ++i) rows += "\n[0.5],";
  inputs.Write("rows.json", rows);
  std::string wide = "{\"results\": {\"rotation\": [[0.5";
  for (int i = 0; i < 1000000; ++i) wide += ", 0.5";
  inputs.Write("wide.json", wide);
  {
    std::ofstream sparse(inputs.File("sparse.json"));
    sparse << '{';
  }
  std::filesystem::resize_file(inputs.File("sparse.json"), std::size_t{200} << 20);
  struct Case {
    const char* name;
    std::string file;
    const char* located;
  } cases[] = {
      {"a name of 100 MB", inputs.File("name.json"),
       "1: not a JSON document of procrustes: a string longer than 65536 bytes"},
      {"100 MB of blanks", inputs.File("blanks.json"),
       "1: not a JSON document of procrustes: the object of the document has no \"format\""},
      {"a million arrays deep", inputs.File("deep.json"),
       "1: not a JSON document of procrustes: more than 32 objects and arrays"},
      {"a million rows, read through", inputs.File("rows.json"),
       "1000001: not a JSON document of procrustes: the file ends where a value should be"},
      {"a row of a million values", inputs.File("wide.json"),
       "1: not a JSON document of procrustes: results.rotation row 1 goes on past 8192 values"},
      {"200 MB of NUL after its brace", inputs.File("sparse.json"),
       "1: not a JSON document of procrustes: expected a key in quotes, found byte 0x00"},
  };
  test::Setting setting;
  setting.addressSpace = rlim_t{64} << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefused(c.file, "", c.located, setting);
  }
}

// The kind of the input is found from its first bytes, which a pipe cannot give twice: they are
// read again by the reader of that kind, blanks and a byte-order mark before the JSON included.
TEST(PlotJson, FindsTheKindOfAnInputThatCanBeReadOnce) {
  TempDir inputs;
  ASSERT_TRUE(
      Analyse(inputs, SourcePath("examples/ordination.txt"), SourcePath("examples/survey.txt")));
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"a JSON document", inputs.Read("fit.json")},
      {"after a byte-order mark and blank lines",
       "\xef\xbb\xbf\r\n\n  \t" + inputs.Read("fit.json")},
      {"a results file, whose first byte is a blank", inputs.Read("fit.txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder, regular;
    ASSERT_EQ(mkfifo(folder.File("in").c_str(), 0600), 0);
    std::thread writer([&] {
      std::ofstream pipe(folder.File("in"), std::ios::binary);
      pipe << c.bytes;
    });
    const test::PlotRun run = test::RunPlotBinary({"in", "out.svg"}, folder.path);
    writer.join();
    EXPECT_EQ(run.status, 0) << run.err;
    // The same bytes from a file of the same name give the same picture.
    regular.Write("in", c.bytes);
    ASSERT_EQ(test::RunPlotBinary({"in", "out.svg"}, regular.path).status, 0);
    EXPECT_EQ(folder.Read("out.svg"), regular.Read("out.svg"));
  }
}

}  // namespace
}  // namespace procrustes::plot
