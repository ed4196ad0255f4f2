// The non-symmetric fit from the command line: its documents in full precision, --apply, refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "json_reader.h"
#include "library/data_file.h"
#include "library/scaled_fit.h"
#include "reference_fit.h"
#include "test_support.h"

namespace procrustes::test {
namespace {

// The tests run the program as a separate process and hold its files, output and exit status
// against what the library computes in the test process from the same input files. Numbers that
// must agree exactly are turned into their hex bytes first, so a difference in the last bit or in
// the sign of a zero shows. One test saves a fit and applies it to new rows, one compares the
// builds with each other, and one feeds damaged fit files to --apply and looks for the words of
// the refusal.
std::string Bits(const std::vector<Extended>& values) {
  std::string out;
  for (Extended v : values) out += HexOf(v) + " ";
  return out;
}

// Named rows and columns, as R's write.csv writes them.
std::string Csv(const Table& t, const char* prefix) {
  // The heading begins with an empty quoted cell above the row names: three columns with the
  // prefix "axis" give "","axis1","axis2","axis3". The table needs at least one row, since t[0]
  // sets the number of columns.
  std::string out = "\"\"";
  for (std::size_t j = 0; j < t[0].size(); ++j)
    out += ",\"" + std::string(prefix) + std::to_string(j + 1) + "\"";
  out += "\n";
  for (std::size_t i = 0; i < t.size(); ++i) {
    out += "\"site" + std::to_string(i + 1) + "\"";
    // std::to_string writes six digits after the point, so the file holds the table's values to
    // that precision only.
    for (double v : t[i]) out += "," + std::to_string(v);
    out += "\n";
  }
  return out;
}

JsonValue Parsed(const std::string& text) {
  JsonValue value;
  // This check is not fatal: after a parse error the test is marked failed, but the value is still
  // returned and used.
  EXPECT_EQ(ParseJson(text, value), "");
  return value;
}

TEST(AsymmetricCommandLine, SavedFitAppliedIsTheLibrarysFitToTheBit) {
  TempDir dir;
  Table x = RandomTable(14, 3, 71), y = RandomTable(14, 3, 72), fresh = RandomTable(4, 3, 73);
  dir.Write("x.csv", Csv(x, "axis"));
  dir.Write("y.csv", Csv(y, "dim"));
  dir.Write("new.csv", Csv(fresh, "dim"));
  for (bool scale : {true, false}) {
    SCOPED_TRACE(scale ? "scaled" : "not scaled");
    // One run writes both documents, so the saved fit and the full results come from the same
    // computation.
    std::vector<std::string> words = {"--asymmetric", "--save-fit", dir.File("fit.json"), "--json",
                                      dir.File("full.json")};
    if (!scale) words.push_back("--no-scale");
    words.push_back(dir.File("x.csv"));
    words.push_back(dir.File("y.csv"));
    CommandRun fit = RunCommand(PROCRUSTES_BINARY, words);
    ASSERT_EQ(fit.status, 0) << fit.errors;
    // Both documents went to files, so nothing may be left on standard output.
    EXPECT_EQ(fit.output, "");

    // The library reads the very files the program read. Fitting the tables in memory instead
    // could differ by the rounding to six decimals, and the comparisons to the bit would fail.
    const Configuration reference = ReadDataFile(dir.File("x.csv"));
    const Configuration target = ReadDataFile(dir.File("y.csv"));
    const Configuration rows = ReadDataFile(dir.File("new.csv"));
    const TargetFitResult expected = FitTargetToReference(reference, target, scale);
    JsonValue saved = Parsed(dir.Read("fit.json")), full = Parsed(dir.Read("full.json"));
    // Both documents must carry the same transformation, summary and names; they differ in the
    // results, which only the full one holds.
    for (const JsonValue* document : {&saved, &full}) {
      const JsonValue& f = (*document)["fit"];
      EXPECT_EQ(HexOf(f["scale"].Real()), HexOf(expected.scale));
      EXPECT_EQ(Bits(f["rotation"].Reals()), Bits(expected.rotation));
      EXPECT_EQ(Bits(f["translation"].Reals()), Bits(expected.translation));
      EXPECT_EQ(HexOf((*document)["summary"]["rmse"].Real()), HexOf(expected.summary.rmse));
      // Index 13 is the last of the 14 rows, so a list cut short or shifted by one would show.
      EXPECT_EQ((*document)["inputs"]["row_names"].Texts()[13], "site14");
    }
    EXPECT_FALSE(saved.Has("results"));
    EXPECT_EQ(Bits(full["results"]["rotated_target"].Reals()), Bits(expected.rotated));
    EXPECT_EQ(Bits(full["results"]["residuals"].Reals()), Bits(expected.residuals));

    CommandRun applied = RunCommand(
        PROCRUSTES_BINARY,
        {"--apply", dir.File("fit.json"), "-o", dir.File("placed.csv"), dir.File("new.csv")});
    ASSERT_EQ(applied.status, 0) << applied.errors;
    // The output is a data file this program reads back, the reference's columns, the rows' names.
    const Configuration placed = ReadDataFile(dir.File("placed.csv"));
    EXPECT_EQ(placed.columnNames, (std::vector<std::string>{"axis1", "axis2", "axis3"}));
    EXPECT_EQ(placed.rowNames, rows.rowNames);
    // Its numbers are the shortest texts that strtold reads back to the library's bits.
    std::vector<Extended> numbers;
    const std::string text = dir.Read("placed.csv");
    // `at` stands on the line end before each row, which skips the heading. The comma after it
    // ends the row's name, and strtold stops by itself at the next comma or line end. The final
    // line end has nothing after it, so the loop stops there.
    for (std::size_t at = text.find('\n'); at != std::string::npos && at + 1 < text.size();
         at = text.find('\n', at + 1)) {
      std::size_t field = text.find(',', at);
      for (int j = 0; j < 3; ++j, field = text.find(',', field + 1))
        numbers.push_back(std::strtold(text.c_str() + field + 1, nullptr));
    }
    EXPECT_EQ(Bits(numbers), Bits(ApplyFit(TransformationOf(expected), rows)));
    // And a double model of vegan's predict, from its definition: c · new·H + translation.
    for (std::size_t i = 0; i < fresh.size(); ++i)
      for (std::size_t j = 0; j < 3; ++j) {
        // Element j of a row times the matrix: the rotation is stored row by row, so its element
        // (k, j) is at k * 3 + j. The model starts from `fresh` and not from the rows read back,
        // so the tight tolerance relies on the six decimals in the file carrying those values.
        double v = 0;
        for (std::size_t k = 0; k < 3; ++k)
          v += fresh[i][k] * static_cast<double>(expected.rotation[k * 3 + j]);
        v = static_cast<double>(expected.scale) * v + static_cast<double>(expected.translation[j]);
        // The tolerance is absolute near zero and grows with the value: 1e-12 at v = 0 and 1e-11
        // at v = 9.
        EXPECT_NEAR(static_cast<double>(placed.values[i * 3 + j]), v, 1e-12 * (1 + std::fabs(v)));
      }
  }
}

TEST(AsymmetricCommandLine, EveryBuildWritesTheSameDocumentToStandardOutputByDefault) {
  const std::string examples = SourcePath("examples/");
  const std::vector<std::string> files = {examples + "ordination.txt", examples + "survey.txt"};
  std::string first;
  for (const std::string& binary : ProgramBuilds()) {
    SCOPED_TRACE(binary);
    CommandRun run = RunCommand(binary, {"--asymmetric", files[0], files[1]});
    ASSERT_EQ(run.status, 0) << run.errors;
    // The first build's output becomes the standard that the other builds are compared with.
    if (first.empty()) first = run.output;
    EXPECT_EQ(run.output, first);
  }
  JsonValue document = Parsed(first);
  EXPECT_EQ(document["document"].text, "fit");
  EXPECT_EQ(document["format"].text, "1");
  EXPECT_TRUE(document["inputs"]["scaled"].boolean);
  // 24 values are 12 rows of 2 dimensions.
  EXPECT_EQ(document["results"]["rotated_target"].Reals().size(), 24u);
}

TEST(AsymmetricCommandLine, ABadFitFileIsRefusedInWords) {
  TempDir dir;
  const std::string examples = SourcePath("examples/");
  const std::string rows = examples + "survey.txt";
  // A real saved fit is the raw material for the damaged ones, and later the valid fit for the
  // rows of the wrong width.
  ASSERT_EQ(RunCommand(PROCRUSTES_BINARY, {"--asymmetric", "--save-fit", dir.File("good.json"),
                                           examples + "ordination.txt", rows})
                .status,
            0);
  const std::string good = dir.Read("good.json");
  // Replaces the first occurrence only. If the document's wording or spacing changes and `from` is
  // no longer found, the check fails here, so a case cannot quietly run on the undamaged text.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  struct Case {
    const char* name;
    std::string text;
    int status;
    const char* words;
  };
  // Most cases change one place and leave the rest well formed. To swap a value, the edit inserts
  // a new one and moves the old one to another key: "scale": 2.5 becomes "scale": "1", "was": 2.5,
  // which is still valid JSON. Setting "p" to 3 leaves the rotation with its 2 rows, so the size
  // check has to catch it.
  const Case cases[] = {
      {"not JSON", "procrustes fit\n", 106, "line 1: the text does not begin with '{'"},
      {"a data file written by write.csv", "\"\",\"PC1\",\"PC2\"\n\"a\",1,2\n", 106,
       "line 1: the text does not begin with '{', so it is no JSON document (a data file?)"},
      {"cut short", good.substr(0, good.size() / 2), 106, "the text ends before the document does"},
      {"another document", with("\"document\": \"fit\"", "\"document\": \"pairs\""), 106,
       "no \"document\": \"fit\""},
      {"a later format", with("\"format\": 1", "\"format\": 2"), 106,
       "its format is 2, and this program reads format 1"},
      {"no translation", with("\"translation\"", "\"shift\""), 106, "no \"fit.translation\""},
      {"a rotation of the wrong size", with("\"p\": 2", "\"p\": 3"), 106,
       "\"fit.rotation\" has 2 rows, not the 3 of a 3 x 3 matrix"},
      {"a text for a number", with("\"scale\": ", "\"scale\": \"1\", \"was\": "), 106,
       "\"fit.scale\" is a string, not a number"},
      {"a number beyond Extended", with("\"scale\": ", "\"scale\": 1e99999, \"was\": "), 106,
       "the number 1e99999 is beyond the range of Extended"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same file, whose name must also appear in the message.
    dir.Write("fit.json", c.text);
    CommandRun run = RunCommand(PROCRUSTES_BINARY, {"--apply", dir.File("fit.json"), rows});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.output, "");
    EXPECT_NE(run.errors.find(c.words), std::string::npos) << c.words << " in " << run.errors;
    EXPECT_NE(run.errors.find("fit.json"), std::string::npos) << run.errors;
  }
  // The symmetric analysis's document holds no transformation.
  ASSERT_EQ(RunCommand(PROCRUSTES_BINARY, {"-N", "0", "--json", dir.File("results.json"),
                                           examples + "ordination.txt", rows})
                .status,
            0);
  CommandRun symmetric = RunCommand(PROCRUSTES_BINARY, {"--apply", dir.File("results.json"), rows});
  EXPECT_EQ(symmetric.status, 106);
  EXPECT_NE(symmetric.errors.find("symmetric analysis holds no transformation"), std::string::npos)
      << symmetric.errors;
  CommandRun missing = RunCommand(PROCRUSTES_BINARY, {"--apply", dir.File("none.json"), rows});
  // A file that cannot be opened ends with 2, apart from the 106 for one that opens but whose
  // content is refused.
  EXPECT_EQ(missing.status, 2) << missing.errors;
  EXPECT_NE(missing.errors.find("cannot open the fit file"), std::string::npos) << missing.errors;
  // New rows of another width.
  dir.Write("wide.txt", "1 2 3\n4 5 6\n");
  // The fit file is the good one, so the refusal can only come from rows of 3 values meeting a fit
  // of 2 dimensions.
  CommandRun wide =
      RunCommand(PROCRUSTES_BINARY, {"--apply", dir.File("good.json"), dir.File("wide.txt")});
  EXPECT_EQ(wide.status, 106);
  EXPECT_NE(wide.errors.find("3 values a row, but the fit turns 2 dimensions"), std::string::npos)
      << wide.errors;
}

}  // namespace
}  // namespace procrustes::test
