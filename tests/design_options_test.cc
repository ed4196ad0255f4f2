// The design options of the command line: what each sets, what is refused, and a run of each kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "json_reader.h"
#include "reference_fit.h"
#include "test_support.h"

namespace procrustes {
namespace {

using test::CommandRun;
using test::JsonValue;
using test::RunCommand;
using test::Table;

// Takes the words by value because it frames them: {"--mirror"} becomes procrustes --mirror a b.
// The cases thus list little more than options, and "a" and "b" fill the places of the two files.
bool Parse(std::vector<std::string> words, CommandLine& line, std::string& problem) {
  words.insert(words.begin(), "procrustes");
  words.push_back("a");
  words.push_back("b");
  // Pointers are taken only after the last insertion, since growing `words` may move its strings
  // and leave earlier pointers dangling.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  // argv ends with a null pointer, as main's does, and the count leaves it out: for --mirror there
  // are five entries and argc is 4.
  argv.push_back(nullptr);
  return ParseCommandLine(static_cast<int>(argv.size()) - 1, argv.data(), line, &problem);
}

TEST(DesignOptions, SetTheDesign) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    WithinType within;
    int rows, columns;
    bool mirror, complete;
    PlotsType plotsType;
    std::string plots, plotsColumn;
  } cases[] = {
      {"the default: free", {}, WithinType::Free, 0, 0, false, false, PlotsType::Free, "", ""},
      {"series, mirrored", {"--within", "series", "--mirror"}, WithinType::Series, 0, 0, true,
       false, PlotsType::Free, "", ""},
      {"a grid", {"--within=grid", "--grid", "4,6"}, WithinType::Grid, 4, 6, false, false,
       PlotsType::Free, "", ""},
      {"plots from a file, in series, rows fixed",
       {"--plots", "p.txt", "--plots-type", "series", "--within", "none"}, WithinType::None, 0, 0,
       false, false, PlotsType::Series, "p.txt", ""},
      {"plots from a column, complete", {"--plots-column", "plot", "--complete"}, WithinType::Free,
       0, 0, false, true, PlotsType::Free, "", "plot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new CommandLine for each case, so a field that no option sets shows its default and not
    // what the previous case left.
    CommandLine line;
    std::string problem;
    ASSERT_TRUE(Parse(c.words, line, problem)) << problem;
    EXPECT_EQ(line.design.within, c.within);
    EXPECT_EQ(line.design.gridRows, c.rows);
    EXPECT_EQ(line.design.gridColumns, c.columns);
    EXPECT_EQ(line.design.mirror, c.mirror);
    EXPECT_EQ(line.design.complete, c.complete);
    EXPECT_EQ(line.design.plotsType, c.plotsType);
    EXPECT_EQ(line.plots, c.plots);
    EXPECT_EQ(line.plotsColumn, c.plotsColumn);
  }
}

TEST(DesignOptions, RefuseWhatCannotGoTogether) {
  struct Case {
    std::vector<std::string> words;
    const char* words_;
  } cases[] = {
      {{"--within", "spiral"}, "--within takes free, series, grid or none, not \"spiral\""},
      {{"--within", "grid"}, "--within grid needs the grid's shape: --grid NROW,NCOL"},
      {{"--grid", "4,6"}, "--grid is the shape of --within grid"},
      {{"--within", "grid", "--grid", "4x6"}, "--grid takes NROW,NCOL"},
      {{"--within", "grid", "--grid", "0,6"}, "--grid takes NROW,NCOL"},
      {{"--mirror"}, "--mirror reverses a series or a grid"},
      {{"--within", "none"}, "--within none keeps the rows in place"},
      {{"--plots-type", "free"}, "--plots-type needs the plots"},
      {{"--plots", "p", "--plots-type", "grid"}, "--plots-type takes free, series or none"},
      {{"--plots", "p", "--plots-column", "q"}, "--plots and --plots-column both give the plots"},
      {{"--plots-column", "p", "--strata-column", "q"}, "only one column of labels is read"},
      {{"--matrix", "--within", "series", "c"}, "--matrix runs the free test or strata"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words_);
    CommandLine line;
    std::string problem;
    EXPECT_FALSE(Parse(c.words, line, problem));
    // The fragment need only occur somewhere in the problem, so a message may say more. "4x6" and
    // "0,6" share one fragment: a shape that cannot be read and one without rows are refused in
    // the same words.
    EXPECT_NE(problem.find(c.words_), std::string::npos) << problem;
  }
}

// The rows of a table as CSV, with a header and a column of plot labels.
std::string CsvWithPlots(const Table& t, int plotSize) {
  // Integer division makes the plots: with plotSize 4, rows 0 to 3 get p0 and rows 4 to 7 get p1.
  // std::to_string writes six decimals, so the values are the table's own only as far as six
  // decimals hold them.
  std::string text = "site,plot,a,b\n";
  for (std::size_t i = 0; i < t.size(); ++i)
    text += "s" + std::to_string(i + 1) + ",p" + std::to_string(static_cast<int>(i) / plotSize) +
            "," + std::to_string(t[i][0]) + "," + std::to_string(t[i][1]) + "\n";
  return text;
}

JsonValue Json(const std::vector<std::string>& arguments, std::string* text = nullptr,
               const std::string& binary = PROCRUSTES_BINARY) {
  CommandRun run = RunCommand(binary, arguments);
  EXPECT_EQ(run.status, 0) << run.errors;
  JsonValue doc;
  EXPECT_EQ(test::ParseJson(run.output, doc), "");
  // Only the text from "results" on is kept, so that runs given different file names or plot
  // sources can be compared byte for byte.
  if (text != nullptr) *text = run.output.substr(run.output.find("\"results\""));
  return doc;
}

// A series of n sites is enumerated (n arrangements, whatever -N asked); its
// P is the share of the n cyclic shifts, computed here in double, that fit at
// least as well. Plots from a column are the plots from a file, and every
// build gives the same document.
TEST(DesignOptions, RunsEnumeratedAndDrawnDesigns) {
  test::TempDir dir;
  const Table x = test::RandomTable(24, 2, 70), y = test::RandomTable(24, 2, 71);
  dir.Write("x.txt", test::ConfigurationText(x));
  dir.Write("y.txt", test::ConfigurationText(y));
  const std::string a = dir.File("x.txt"), b = dir.File("y.txt");

  const test::ReferenceFit fit = test::FitInDouble(x, y);
  // Counting starts at shift 1, so the observed order is left out, as it is from as_good. Shifting
  // rows changes neither the mean nor the size of a column, so fit.ys can be shifted as it stands,
  // without fitting anew.
  int asGood = 0;
  for (int shift = 1; shift < 24; ++shift) {
    Table shifted;
    // The modulo closes the series into a ring: at shift 1, k = 23 takes row 0.
    for (int k = 0; k < 24; ++k) shifted.push_back(fit.ys[static_cast<std::size_t>((k + shift) % 24)]);
    // The 1e-9 lets a tie count as at least as good when rounding puts it slightly above.
    if (test::StatisticInDouble(fit.xs, shifted) <= fit.rss + 1e-9) ++asGood;
  }
  // At least three shifts must fit as well; with none, a program that never counted would pass the
  // as_good check.
  ASSERT_GT(asGood, 2) << "a fit the shifts cannot tell from chance";
  JsonValue series = Json({"--json", "-", "-N", "999", "--within", "series", a, b});
  // The 23 shifts and the observed order.
  EXPECT_EQ(series["results"]["arrangements"].text, "24");
  EXPECT_EQ(series["inputs"]["design"]["within"].text, "series");
  EXPECT_EQ(series["results"]["as_good"].text, std::to_string(asGood));

  dir.Write("x.csv", CsvWithPlots(x, 4));
  dir.Write("y.csv", CsvWithPlots(y, 4));
  std::string plots;
  // The same labels by the same division as CsvWithPlots, one line per row, so that file and
  // column describe one design.
  for (int i = 0; i < 24; ++i) plots += "p" + std::to_string(i / 4) + "\n";
  dir.Write("plots.txt", plots);
  std::string fromColumn, fromFile;
  const std::vector<std::string> drawn = {"--json", "-", "-N", "199", "--within", "series",
                                          "--plots-type", "free"};
  std::vector<std::string> column = drawn, file = drawn;
  column.insert(column.end(), {"--plots-column", "plot", dir.File("x.csv"), dir.File("y.csv")});
  file.insert(file.end(), {"--plots", dir.File("plots.txt"), a, b});
  JsonValue byColumn = Json(column, &fromColumn);
  Json(file, &fromFile);
  EXPECT_EQ(byColumn["results"]["arrangements"].text, "200");
  EXPECT_EQ(fromColumn, fromFile);
  // A target with the column too must put each row in the reference's plot.
  std::string moved = CsvWithPlots(y, 4);
  // The first ",p0," belongs to row 1, so just that row leaves the reference's plot. The column
  // also has p5 elsewhere, so the refusal is about the row's place and not about an unknown label.
  moved.replace(moved.find(",p0,"), 4, ",p5,");
  dir.Write("moved.csv", moved);
  // Called without Json, which expects exit code 0.
  CommandRun mismatch = RunCommand(PROCRUSTES_BINARY, {"--plots-column", "plot", dir.File("x.csv"),
                                                      dir.File("moved.csv")});
  EXPECT_EQ(mismatch.status, 106);
  EXPECT_NE(mismatch.errors.find("row 1 is in the plot \"p5\" of the column \"plot\""),
            std::string::npos)
      << mismatch.errors;
  for (const std::string& build : test::ProgramBuilds()) {
    SCOPED_TRACE(build);
    std::string again;
    Json(column, &again, build);
    EXPECT_EQ(again, fromColumn);
  }
}

}  // namespace
}  // namespace procrustes
