// procrustes --matrix and --strata-column as a whole binary: each pair the bits of its
// lone run, the library's adjustments, the strata of a column, and the usage errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "json_reader.h"
#include "library/procrustes.h"
#include "reference_fit.h"
#include "test_support.h"

namespace procrustes::test {
namespace {

// The bits of a JSON number, "null" for a null.
std::string Bits(const JsonValue& v) {
  // A null has to be told apart before Real, which would turn it into a NaN.
  return v.kind == JsonValue::Null ? "null" : HexOf(v.Real());
}

// Parses even after a failed status check, as EXPECT does not stop the test; the caller then gets
// whatever part of the document could be read.
JsonValue Document(const CommandRun& run) {
  JsonValue doc;
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(ParseJson(run.output, doc), "") << run.output;
  return doc;
}

// The rows of the table, each cut at its commas (the names here hold none).
std::vector<std::vector<std::string>> CsvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::size_t start = 0;
  // Only lines closed by a line feed become rows. An unclosed last line stays out of the result,
  // and start then falls short of the text's size, which the check after the loop reports.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::vector<std::string> fields;
    std::string line = text.substr(start, end - start);
    std::size_t from = 0;
    for (std::size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1)
      fields.push_back(line.substr(from, comma - from));
    // The field after the last comma has no comma to end it, so it is added here. An empty one
    // counts too: "x," gives two fields, which keeps the column count honest.
    fields.push_back(line.substr(from));
    rows.push_back(fields);
  }
  EXPECT_EQ(start, text.size()) << "the table ends without a line end";
  return rows;
}

// Six configurations of 10 observations in 3 dimensions: four unrelated ones,
// a near copy of the first and a mirror image of it (its columns swapped), so
// that some pairs fit well, some share a probability and one is a reflection.
struct SixFiles {
  // Holds the files that the paths in files point to, so a SixFiles object must outlive the runs
  // that read them.
  TempDir dir;
  std::vector<std::string> files;
  SixFiles() {
    Table first = RandomTable(10, 3, 70);
    Table near = first, mirror = first;
    for (std::size_t i = 0; i < 10; ++i) {
      // Adds -1, 0 or 1 to each coordinate: row 0 gets -1, 0, 1 and row 1 gets 0, 1, -1. The copy
      // stays close to the first table without being equal to it.
      for (std::size_t j = 0; j < 3; ++j) near[i][j] += static_cast<double>((i + j) % 3) - 1.0;
      // Swapping two columns is a reflection, so no rotation without one can bring this table back
      // onto the first.
      std::swap(mirror[i][0], mirror[i][1]);
    }
    // The position here fixes the file name and the pair order: the near copy is c2.txt and the
    // mirror image c4.txt, so both are targets when c0.txt is the reference.
    const Table tables[] = {first,  RandomTable(10, 3, 71), near, RandomTable(10, 3, 72),
                            mirror, RandomTable(10, 3, 73)};
    for (int k = 0; k < 6; ++k) {
      std::string name = "c" + std::to_string(k) + ".txt";
      dir.Write(name, ConfigurationText(tables[k]));
      files.push_back(dir.File(name));
    }
    // One label a line for the 10 observations, in groups of 3, 4 and 3.
    dir.Write("strata.txt", "a\na\na\nb\nb\nb\nb\nc\nc\nc\n");
  }
};

// Runs the matrix once as JSON and once as a table, then runs the program alone on each of the 15
// pairs with the same options. The lone runs are the standard for the figures of a pair; the
// adjusted probabilities, which a lone run cannot have, are compared with the library functions
// instead.
TEST(Matrix, EachPairIsTheLoneRunOfThatPairAndTheAdjustmentsAreTheLibrarys) {
  SixFiles six;
  struct Case {
    const char* name;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"999 shuffles", {}},
      {"rotation only, another seed, two cores",
       {"--rotation-only", "--seed", "7", "--threads", "2"}},
      {"strata from a file, the dialogue's count",
       {"--strata", six.dir.File("strata.txt"), "--arrangements", "200"}},
      {"no test", {"-N", "0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = {"--matrix", "--json", "-"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.insert(arguments.end(), six.files.begin(), six.files.end());
    CommandRun run = RunCommand(PROCRUSTES_BINARY, arguments);
    EXPECT_EQ(run.errors, "");
    JsonValue doc = Document(run);
    const JsonValue& results = doc["results"];
    EXPECT_EQ(results["configurations"].Texts(), six.files);
    // The size test comes first because the options of the first case are empty, and options[0]
    // may not be read there.
    EXPECT_EQ(doc["inputs"]["rotation_only"].boolean,
              c.options.size() > 1 && c.options[0] == "--rotation-only");
    const std::vector<JsonValue>& pairs = results["pairs"].items;
    // Six files give 6 * 5 / 2 = 15 pairs. The size is asserted, not merely expected, because the
    // loops below index by it.
    ASSERT_EQ(pairs.size(), 15u);
    // The full 6 by 6 matrix, flattened row by row, so the entry of files i and j is at i * 6 + j.
    std::vector<Extended> m12 = results["m12"].Reals();
    ASSERT_EQ(m12.size(), 36u);

    // The table holds the JSON's numbers, the same texts, NA for null.
    arguments[1] = "-o";
    // Slots 1 and 2 held --json and its "-". Overwriting them in place leaves the case's options
    // and the files as they were, so both runs analyse the same thing.
    arguments[2] = six.dir.File("pairs.csv");
    CommandRun table = RunCommand(PROCRUSTES_BINARY, arguments);
    EXPECT_EQ(table.status, 0) << table.errors;
    EXPECT_EQ(table.output, "");
    std::vector<std::vector<std::string>> rows = CsvRows(six.dir.Read("pairs.csv"));
    // A header and 15 pairs; pair q is therefore in row q + 1.
    ASSERT_EQ(rows.size(), 16u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"reference", "target", "m12", "r", "rss",
                                                 "probability", "holm", "bh"}));

    std::vector<Extended> probabilities;
    // Counts the pairs in the order (0,1), (0,2) to (0,5), then (1,2) as number 5, and so on. This
    // ties the loop to the order in which the program lists them.
    std::size_t q = 0;
    for (int i = 0; i < 6; ++i)
      for (int j = i + 1; j < 6; ++j, ++q) {
        SCOPED_TRACE("pair " + std::to_string(i) + ", " + std::to_string(j));
        const JsonValue& pair = pairs[q];
        EXPECT_EQ(pair["reference"].text, six.files[static_cast<std::size_t>(i)]);
        EXPECT_EQ(pair["target"].text, six.files[static_cast<std::size_t>(j)]);
        std::vector<std::string> lone = {"--json", "-"};
        lone.insert(lone.end(), c.options.begin(), c.options.end());
        lone.push_back(six.files[static_cast<std::size_t>(i)]);
        lone.push_back(six.files[static_cast<std::size_t>(j)]);
        JsonValue alone = Document(RunCommand(PROCRUSTES_BINARY, lone));
        const JsonValue& out = alone["results"];
        for (const char* figure : {"m12", "r", "rss", "probability"})
          EXPECT_EQ(Bits(pair[figure]), Bits(out[figure])) << figure;
        // Compared as text, which is empty for a null, so two nulls agree as well.
        EXPECT_EQ(pair["as_good"].text, out["as_good"].text);
        EXPECT_EQ(HexOf(m12[static_cast<std::size_t>(i * 6 + j)]), Bits(out["m12"]));
        // The mirrored entry must have the same bits as the lone run of i against j; no run of j
        // against i is made.
        EXPECT_EQ(HexOf(m12[static_cast<std::size_t>(j * 6 + i)]), Bits(out["m12"]));
        // A null probability enters as NaN, so the list keeps 15 entries in pair order for the
        // adjustments below.
        probabilities.push_back(pair["probability"].Real());

        const std::vector<std::string>& row = rows[q + 1];
        ASSERT_EQ(row.size(), 8u);
        EXPECT_EQ(row[0], six.files[static_cast<std::size_t>(i)]);
        EXPECT_EQ(row[1], six.files[static_cast<std::size_t>(j)]);
        const char* columns[] = {"m12", "r", "rss", "probability", "holm", "bh"};
        for (std::size_t k = 0; k < 6; ++k) {
          const JsonValue& v = pair[columns[k]];
          // A null has no text of its own in the parsed document, so the table's NA has to be
          // matched separately.
          EXPECT_EQ(row[k + 2], v.kind == JsonValue::Null ? "NA" : v.text) << columns[k];
        }
      }
    // The diagonal, at i * 6 + i = i * 7: a configuration against itself is exactly 0, not merely
    // close to it.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m12[static_cast<std::size_t>(i * 7)], 0.0L);

    // The adjustments depend on the whole set of probabilities, so they can be computed only after
    // the loop has gathered all of them. They start from the values read back from the JSON, so
    // bit equality also needs the printed digits to carry the full value.
    std::vector<Extended> holm = HolmAdjusted(probabilities);
    std::vector<Extended> bh = BenjaminiHochbergAdjusted(probabilities);
    for (std::size_t k = 0; k < 15; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(Bits(pairs[k]["holm"]), std::isnan(holm[k]) ? "null" : HexOf(holm[k]));
      EXPECT_EQ(Bits(pairs[k]["bh"]), std::isnan(bh[k]) ? "null" : HexOf(bh[k]));
    }
  }
}

// The table and the document are the same bytes from every build and at one core.
TEST(Matrix, SameBytesInEveryBuildAndAtOneCore) {
  SixFiles six;
  std::vector<std::string> arguments = {"--matrix", "-N", "499", "--rotation-only"};
  arguments.insert(arguments.end(), six.files.begin(), six.files.end());
  // With neither --json nor -o the table goes to standard output, where it can be compared as one
  // string.
  const std::string table = RunCommand(PROCRUSTES_BINARY, arguments).output;
  // Without this, runs that all failed would have equal, empty outputs and the test would pass.
  ASSERT_FALSE(table.empty());
  for (const std::string& binary : ProgramBuilds())
    EXPECT_EQ(RunCommand(binary, arguments).output, table) << binary;
  arguments.push_back("--threads=1");
  EXPECT_EQ(RunCommand(PROCRUSTES_BINARY, arguments).output, table);
}

// A pair whose test meets a decomposition that does not converge (the lone
// run's case in command_line_test.cc): the pair's warning, then its failure,
// each naming the pair.
TEST(Matrix, NoConvergenceOfAPairIsItsWarningThenItsFailure) {
  const std::string a = SourcePath("tests/data/far-scales.txt"),
                    b = SourcePath("tests/data/far-scales-target.txt");
  CommandRun run = RunCommand(PROCRUSTES_BINARY, {"--matrix", "-N", "99", a, b});
  // The exact status and the empty output show that a failed pair leaves no partial table behind.
  EXPECT_EQ(run.status, 207);
  EXPECT_EQ(run.output, "");
  const std::string pair = "the pair of \"" + a + "\" and \"" + b + "\": ";
  EXPECT_EQ(run.errors, "procrustes: warning: " + pair +
                            "no convergence in 60 svdcmp iterations\n"
                            "procrustes: " +
                            pair +
                            "the permutation test: the singular value decomposition did not "
                            "converge in 60 iterations\n");
}

// A column of labels (written by R's write.csv of a data frame with a factor)
// gives the bits of the same labels in a --strata file, for one pair and for many.
TEST(StrataColumn, GivesTheBitsOfTheSameLabelsInAFile) {
  // Writes each of three tables twice, as plain text and as a csv with row names. Runs that take
  // the strata from the csv column are then compared with runs on the plain files and a separate
  // strata file.
  TempDir dir;
  const char* labels[] = {"A", "A", "A", "B", "B", "B", "B", "C", "C", "C"};
  std::string strata;
  for (const char* l : labels) strata += std::string(l) + "\n";
  dir.Write("strata.txt", strata);
  std::vector<std::string> plain, labelled;
  for (int k = 0; k < 3; ++k) {
    Table t = RandomTable(10, 2, 90 + static_cast<unsigned>(k));
    std::string name = "c" + std::to_string(k);
    dir.Write(name + ".txt", ConfigurationText(t));
    plain.push_back(dir.File(name + ".txt"));
    // The first and the last carry the column, the middle one not.
    std::string csv = k == 1 ? "\"\",\"x\",\"y\"\n" : "\"\",\"x\",\"block\",\"y\"\n";
    for (std::size_t i = 0; i < 10; ++i) {
      char row[96];
      if (k == 1)
        std::snprintf(row, sizeof row, "\"%zu\",%.6f,%.6f\n", i + 1, t[i][0], t[i][1]);
      else
        std::snprintf(row, sizeof row, "\"%zu\",%.6f,\"%s\",%.6f\n", i + 1, t[i][0], labels[i],
                      t[i][1]);
      // The label stands between x and y, so the reader has to take a column out of the middle; y
      // would be lost or misplaced if it only dropped the last one.
      csv += row;
    }
    dir.Write(name + ".csv", csv);
    labelled.push_back(dir.File(name + ".csv"));
  }
  auto results = [](const CommandRun& run) {
    EXPECT_EQ(run.status, 0) << run.errors;
    // Cuts off everything before the results, since the inputs name different files in the two
    // runs. If the key is absent, substr throws and the test fails.
    return run.output.substr(run.output.find("\"results\""));
  };
  const std::string file = dir.File("strata.txt");
  struct Case {
    const char* name;
    std::vector<std::string> byColumn, byFile;
  };
  const Case cases[] = {
      {"the target without the column",
       {"--strata-column", "block", labelled[0], labelled[1]},
       {"--strata", file, plain[0], plain[1]}},
      {"the target with the same labels",
       {"--strata-column", "block", labelled[0], labelled[2]},
       {"--strata", file, plain[0], plain[2]}},
      {"many pairs",
       {"--matrix", "--strata-column", "block", labelled[0], labelled[1], labelled[2]},
       {"--matrix", "--strata", file, plain[0], plain[1], plain[2]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copies, because the cases are const and the common options go in front. Tests on the first
    // argument below must therefore use c.byColumn, as the copies now begin with -N.
    std::vector<std::string> byColumn = c.byColumn, byFile = c.byFile;
    for (auto* arguments : {&byColumn, &byFile})
      arguments->insert(arguments->begin(), {"-N", "299", "--json", "-"});
    CommandRun column = RunCommand(PROCRUSTES_BINARY, byColumn);
    CommandRun fromFile = RunCommand(PROCRUSTES_BINARY, byFile);
    JsonValue columnDoc = Document(column), fileDoc = Document(fromFile);
    EXPECT_EQ(columnDoc["inputs"]["strata"].Texts(), fileDoc["inputs"]["strata"].Texts());
    if (c.byColumn[0] == "--matrix") {
      // The names differ, the files being others: the numbers of each pair are the same texts.
      const auto& a = columnDoc["results"]["pairs"].items;
      const auto& b = fileDoc["results"]["pairs"].items;
      ASSERT_EQ(a.size(), 3u);
      ASSERT_EQ(b.size(), 3u);
      // Text equality asks for the same printed digits, which is stricter than closeness; the
      // names of the pair are left out.
      for (std::size_t q = 0; q < 3; ++q)
        for (const char* figure : {"m12", "r", "rss", "probability", "as_good", "holm", "bh"})
          EXPECT_EQ(a[q][figure].text, b[q][figure].text) << q << " " << figure;
      EXPECT_EQ(columnDoc["results"]["m12"].Reals(), fileDoc["results"]["m12"].Reals());
    } else {
      EXPECT_EQ(results(column), results(fromFile));
      // The label column must not be counted as a coordinate, so only x and y remain.
      EXPECT_EQ(columnDoc["inputs"]["reference"]["column_names"].Texts(),
                (std::vector<std::string>{"x", "y"}));
      // The strata take part: without them the test is another.
      std::vector<std::string> unrestricted = {"-N", "299",       "--json",
                                               "-",  c.byFile[2], c.byFile[3]};
      // Guards against strata being ignored in both runs, which would make the comparison above
      // pass for nothing. Entries 2 and 3 of byFile are the two data files, after --strata and its
      // value.
      EXPECT_NE(results(RunCommand(PROCRUSTES_BINARY, unrestricted)), results(fromFile));
    }
  }
}

// R's write.csv of a data frame with a factor and pandas' to_csv of a frame
// with a column of text (tests/data/written, made by make.R and make.py there).
TEST(StrataColumn, ReadsTheFilesRAndPandasWrite) {
  const std::string written = SourcePath("tests/data/written/");
  // Takes the arguments by value, so the common options can be put in front of a copy.
  auto run = [](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-N", "199", "--json", "-"});
    return Document(RunCommand(PROCRUSTES_BINARY, arguments));
  };
  // The strata come from a column present in both csv files; the run after it uses files without
  // that column and reads the labels from blocks.txt.
  JsonValue column = run({"--strata-column", "block", written + "ordination-blocks.csv",
                          written + "survey-blocks-pandas.csv"});
  JsonValue file =
      run({"--strata", written + "blocks.txt", written + "ordination.csv", written + "survey.csv"});
  const JsonValue& inputs = column["inputs"];
  EXPECT_EQ(inputs["reference"]["column_names"].Texts(),
            (std::vector<std::string>{"NMDS1", "NMDS2"}));
  EXPECT_EQ(inputs["target"]["column_names"].Texts(), (std::vector<std::string>{"Axis1", "Axis2"}));
  EXPECT_EQ(inputs["row_names"].Texts(), file["inputs"]["row_names"].Texts());
  EXPECT_EQ(inputs["strata"].Texts(), file["inputs"]["strata"].Texts());
  // Texts gives an empty list for a null, so two documents without strata would also have passed
  // the line above. The count rules that out.
  EXPECT_EQ(inputs["strata"].Texts().size(), 12u);
  for (const char* figure : {"rss", "m12", "probability", "as_good"})
    EXPECT_EQ(column["results"][figure].text, file["results"][figure].text) << figure;
  EXPECT_EQ(column["results"]["rotated_target"].Reals(), file["results"]["rotated_target"].Reals());
}

// Each case is a full command line with the status and the exact message it must give. Here 64
// goes with a wrong command line or column name, 106 with data files that disagree, and 200 with a
// pair that cannot be fitted.
TEST(Matrix, RefusalsSayWhatOnOneLineAndWriteNothingOnStandardOutput) {
  TempDir dir;
  dir.Write("a.txt", ConfigurationText(RandomTable(5, 2, 3)));
  dir.Write("b.txt", ConfigurationText(RandomTable(5, 2, 4)));
  // All rows are alike, so nothing is left after centring and the table cannot be scaled.
  dir.Write("flat.txt", "1 2\n1 2\n1 2\n1 2\n1 2\n");
  dir.Write("a.csv", "x,y,block\n1,2,A\n3,1,A\n2,5,B\n4,4,B\n0,3,B\n");
  dir.Write("other-blocks.csv", "x,block,y\n1,A,2\n3,A,1\n2,B,5\n4,C,4\n0,B,3\n");
  dir.Write("named.csv", "site,x,y\ns1,1,2\ns2,3,1\ns3,2,5\ns4,4,4\ns5,0,3\n");
  dir.Write("misnamed.csv", "site,x,y\ns1,1,2\ns2,3,1\ns4,2,5\ns3,4,4\ns5,0,3\n");
  dir.Write("strata.txt", "1\n1\n2\n2\n2\n");
  const std::string a = dir.File("a.txt"), b = dir.File("b.txt");
  // Ends the messages about how options are combined or how many files are given; those about a
  // particular folder, column or data file stand without it.
  const std::string help = " (procrustes --help shows the usage)\n";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string errors;
  };
  // Some cases also fix the order of the checks. The file none.txt is never written, so the folder
  // message shows that the output path is tested before the inputs are opened. In the row name
  // case the first file has no names, so named.csv becomes the reference for them. In the last
  // case the pair of a and b comes before the failing one.
  const Case cases[] = {
      {"one file",
       {"--matrix", a},
       64,
       "procrustes: --matrix needs two data files or more, not 1" + help},
      {"no file",
       {"--matrix"},
       64,
       "procrustes: --matrix needs two data files or more, not 0" + help},
      {"the table into a folder",
       {"--matrix", "-o", dir.path, a, b},
       64,
       "procrustes: -o \"" + dir.path + "\" is a folder; name the file to write\n"},
      {"the document into a folder, before any file is read",
       {"--matrix", "--json", dir.path, dir.File("none.txt"), b},
       64,
       "procrustes: --json \"" + dir.path + "\" is a folder; name the file to write\n"},
      {"the distribution",
       {"--matrix", "--json", "-", "--distribution", a, b},
       64,
       "procrustes: --distribution is for one analysis; --matrix keeps no statistics of "
       "arrangements" +
           help},
      {"both kinds of strata",
       {"--strata", dir.File("strata.txt"), "--strata-column", "block", dir.File("a.csv"), b},
       64,
       "procrustes: --strata and --strata-column both give the strata; give one" + help},
      {"an unknown column",
       {"--strata-column", "blocks", dir.File("a.csv"), b},
       64,
       "procrustes: --strata-column: the reference \"" + dir.File("a.csv") +
           "\" has no column \"blocks\"; its columns are \"x\", \"y\", \"block\"\n"},
      {"an unknown column among many",
       {"--matrix", "--strata-column", "site", dir.File("a.csv"), b},
       64,
       "procrustes: --strata-column: the reference \"" + dir.File("a.csv") +
           "\" has no column \"site\"; its columns are \"x\", \"y\", \"block\"\n"},
      {"a column of a file without a header",
       {"--strata-column", "block", a, dir.File("a.csv")},
       64,
       "procrustes: --strata-column: the reference \"" + a +
           "\" has no header line to name a column \"block\"\n"},
      {"a target of other strata",
       {"--matrix", "--strata-column", "block", dir.File("a.csv"), b, dir.File("other-blocks.csv")},
       106,
       "procrustes: \"" + dir.File("other-blocks.csv") +
           "\", line 5: row 4 is in the stratum \"C\" of the column \"block\" where the reference "
           "\"" +
           dir.File("a.csv") +
           "\" puts it in \"B\"; the strata must be the same, in the "
           "same order\n"},
      {"row names that differ between later files",
       {"--matrix", a, dir.File("named.csv"), dir.File("misnamed.csv")},
       106,
       "procrustes: \"" + dir.File("misnamed.csv") +
           "\", line 4: row 3 is named \"s4\" where "
           "the reference \"" +
           dir.File("named.csv") +
           "\" names it \"s3\"; the row names must "
           "be the same, in the same order\n"},
      {"a pair that fails names itself",
       {"--matrix", "-N", "9", a, b, dir.File("flat.txt")},
       200,
       "procrustes: the pair of \"" + a + "\" and \"" + dir.File("flat.txt") +
           "\": the target configuration \"" + dir.File("flat.txt") +
           "\" cannot be scaled to a "
           "sum of squares of 1: it has no variation (all rows alike, fewer than 2 observations "
           "or no dimension): division by zero\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandRun run = RunCommand(PROCRUSTES_BINARY, c.arguments);
    EXPECT_EQ(run.status, c.status);
    // Holds even where the output was meant for standard output and an earlier pair could be
    // fitted: nothing is printed before the whole run has succeeded.
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(WithoutNotes(run.errors), c.errors);
  }
}

}  // namespace
}  // namespace procrustes::test
