// The command line as a whole binary: the dialogue's results files, the JSON's bits, failures.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "json_reader.h"
#include "library/data_file.h"
#include "library/procrustes.h"
#include "reference_fit.h"
#include "runtime/number_text.h"
#include "test_support.h"

namespace procrustes::test {
namespace {

// Each results file the dialogue wrote (examples/ and tests/golden/, see
// analysis_test.cc for how each was checked), and the options that ask the
// command line for the same test: -N counts shuffles, so the dialogue's N is
// -N N-1, and its N = 1 (no shuffle, P = 1) is --arrangements 1.
struct DialogueRun {
  const char* name;
  std::string folder, reference, target;
  std::vector<std::string> count;
  std::int32_t arrangements;
};
const DialogueRun Runs[] = {
    {"the example", "examples", "ordination.txt", "survey.txt", {"-N", "998"}, 999},
    {"swapped_columns_3x2",
     "tests/golden/swapped_columns_3x2",
     "reference.txt",
     "target.txt",
     {"-N", "9"},
     10},
    {"singular_4x2", "tests/golden/singular_4x2", "reference.txt", "target.txt", {"-N", "0"}, 0},
    {"reversed_5x1",
     "tests/golden/reversed_5x1",
     "reference.txt",
     "target.txt",
     {"--arrangements", "1"},
     1},
    {"general_12x3", "tests/golden/general_12x3", "reference.txt", "target.txt", {}, 1000},
};

std::string InFolder(const DialogueRun& r, const std::string& file) {
  return SourcePath(r.folder + "/" + file);
}

std::vector<std::string> Arguments(const DialogueRun& r, std::vector<std::string> options) {
  options.insert(options.end(), r.count.begin(), r.count.end());
  options.push_back(InFolder(r, r.reference));
  options.push_back(InFolder(r, r.target));
  return options;
}

TEST(CommandLine, ResultsFileIsTheDialoguesInEveryBuild) {
  for (const DialogueRun& r : Runs) {
    const std::string expected = ReadFileBytes(InFolder(r, "results.txt"));
    ASSERT_FALSE(expected.empty());
    for (const std::string& binary : ProgramBuilds()) {
      SCOPED_TRACE(std::string(r.name) + " with " + binary);
      TempDir dir;
      dir.Write("res.txt", std::string(20000, 'x'));
      CommandRun toFile = RunCommand(binary, Arguments(r, {"-o", dir.File("res.txt")}));
      EXPECT_EQ(toFile.status, 0) << toFile.errors;
      EXPECT_EQ(toFile.output, "");
      EXPECT_EQ(toFile.errors, "");
      EXPECT_EQ(dir.Read("res.txt"), expected);
      CommandRun toOutput = RunCommand(binary, Arguments(r, {}));
      EXPECT_EQ(toOutput.status, 0);
      EXPECT_EQ(toOutput.output, expected);
      EXPECT_EQ(RunCommand(binary, Arguments(r, {"-o", "-"})).output, expected);
    }
  }
}

// The results file's number fields in the order written: the blocks' rows
// cut in 8-character fields, then the last field of each summary line.
std::vector<std::string> FieldsOf(const std::string& results) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t end; (end = results.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string line = results.substr(start, end - start);
    if (line.find(':') != std::string::npos) {
      if (line.find("Summary") == std::string::npos && line.size() >= 8 &&
          line.find("matrix") == std::string::npos && line.find("dimension") == std::string::npos)
        fields.push_back(line.substr(line.size() - 8));
      continue;
    }
    if (line.empty() || line.size() % 8 != 0) continue;
    for (std::size_t k = 0; k < line.size(); k += 8) fields.push_back(line.substr(k, 8));
  }
  return fields;
}

std::string Field(Extended v) {
  std::string text = RealToText(v, 4);
  return std::string(text.size() < 8 ? 8 - text.size() : 0, ' ') + text;
}

TEST(CommandLine, JsonRoundedIsTheResultsFileAndHoldsTheAnalysisBits) {
  for (const DialogueRun& r : Runs) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> options = {"--json", "-"};
    if (r.arrangements > 0) options.push_back("--distribution");
    CommandRun run = RunCommand(PROCRUSTES_BINARY, Arguments(r, options));
    ASSERT_EQ(run.status, 0) << run.errors;
    // The same bytes from the -O0 and -O3 builds.
    for (const std::string& binary : ProgramBuilds())
      EXPECT_EQ(RunCommand(binary, Arguments(r, options)).output, run.output) << binary;
    JsonValue doc;
    ASSERT_EQ(ParseJson(run.output, doc), "");
    const JsonValue& out = doc["results"];

    // Rounded as the results file rounds, the JSON's values are its fields.
    std::vector<Extended> values;
    for (const char* block : {"rotation", "standardised_reference", "rotated_target", "residuals",
                              "observation_residuals"}) {
      std::vector<Extended> v = out[block].Reals();
      values.insert(values.end(), v.begin(), v.end());
    }
    for (const char* figure : {"rss", "m12", "probability"}) values.push_back(out[figure].Real());
    std::vector<std::string> rounded;
    for (Extended v : values) rounded.push_back(Field(v));
    EXPECT_EQ(rounded, FieldsOf(ReadFileBytes(InFolder(r, "results.txt"))));

    // Read back as Extended, they are the analysis's own bits.
    AnalysisRequest request;
    request.reference = ReadDataFile(InFolder(r, r.reference));
    request.target = ReadDataFile(InFolder(r, r.target));
    request.permutations = r.arrangements;
    request.distribution = true;
    AnalysisResult result = Analyze(request);
    auto hex = [](const std::vector<Extended>& v) {
      std::vector<std::string> h;
      for (Extended x : v) h.push_back(HexOf(x));
      return h;
    };
    EXPECT_EQ(hex(out["rotation"].Reals()), hex(result.rotation));
    EXPECT_EQ(hex(out["standardised_reference"].Reals()), hex(result.reference));
    EXPECT_EQ(hex(out["rotated_target"].Reals()), hex(result.rotated));
    EXPECT_EQ(hex(out["residuals"].Reals()), hex(result.residuals));
    EXPECT_EQ(hex(out["observation_residuals"].Reals()), hex(result.observationResiduals));
    EXPECT_EQ(HexOf(out["s"].Real()), HexOf(result.s));
    EXPECT_EQ(HexOf(out["r"].Real()), HexOf(result.s));
    EXPECT_EQ(HexOf(out["rss"].Real()), HexOf(result.rss));
    EXPECT_EQ(HexOf(out["m12"].Real()), HexOf(result.m12));
    if (r.arrangements == 0) {
      EXPECT_EQ(out["probability"].kind, JsonValue::Null);
    } else {
      EXPECT_EQ(HexOf(out["probability"].Real()), HexOf(result.probability));
      EXPECT_EQ(hex(out["distribution"].Reals()), hex(result.statistics));
    }
    EXPECT_EQ(out["as_good"].text, std::to_string(result.asGood));
    EXPECT_EQ(out["arrangements"].text, std::to_string(r.arrangements));
    EXPECT_EQ(doc["inputs"]["n"].text, std::to_string(result.n));
    EXPECT_EQ(doc["inputs"]["p"].text, std::to_string(result.p));
  }
}

// The document from the "results" member on: what the numbers are.
std::string ResultsPart(const std::string& json) { return json.substr(json.find("\"results\"")); }

// R's write.csv(scores, "x.csv") and the other writers' files (tests/data/written,
// made by make.R and make.py there) of the example's two ordinations.
TEST(CommandLine, WrittenFilesGiveTheNumbersOfTheBlankSeparatedOnes) {
  const std::string examples = SourcePath("examples/");
  const std::string written = SourcePath("tests/data/written/");
  CommandRun blank = RunCommand(
      PROCRUSTES_BINARY, {"--json", "-", examples + "ordination.txt", examples + "survey.txt"});
  ASSERT_EQ(blank.status, 0);
  struct Case {
    const char* reference;
    const char* target;
  };
  const Case cases[] = {
      {"ordination.csv", "survey.csv"},
      {"ordination.csv", "survey-crlf-bom.csv"},
      {"ordination.tsv", "survey.txt"},
      {"ordination.tsv", "survey-pandas.tsv"},
  };
  std::vector<std::string> sites;
  for (int i = 1; i <= 12; ++i) sites.push_back("site" + std::to_string(i));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reference) + " and " + c.target);
    std::vector<std::string> files = {written + c.reference, written + c.target};
    CommandRun results = RunCommand(PROCRUSTES_BINARY, files);
    EXPECT_EQ(results.status, 0) << results.errors;
    EXPECT_EQ(results.output, ReadFileBytes(examples + "results.txt"));
    files.insert(files.begin(), {"--json", "-"});
    CommandRun json = RunCommand(PROCRUSTES_BINARY, files);
    EXPECT_EQ(ResultsPart(json.output), ResultsPart(blank.output));
    JsonValue doc;
    ASSERT_EQ(ParseJson(json.output, doc), "");
    EXPECT_EQ(doc["inputs"]["row_names"].Texts(), sites);
  }
}

TEST(CommandLine, FailuresSayWhatOnOneLineAndWriteNothingOnStandardOutput) {
  TempDir dir;
  const std::string written = SourcePath("tests/data/written/");
  dir.Write("a.txt", ConfigurationText(RandomTable(5, 2, 3)));
  dir.Write("b.txt", ConfigurationText(RandomTable(5, 2, 4)));
  dir.Write("six.txt", ConfigurationText(RandomTable(6, 2, 5)));
  dir.Write("one.txt", "1 2\n");
  dir.Write("flat.txt", "1 2\n1 2\n1 2\n1 2\n1 2\n");
  dir.Write("na.csv", "\"\",\"x\",\"y\"\n\"a\",1,2\n\"b\",NA,3\n\"c\",4,4\n");
  std::string wide;
  for (int k = 0; k < 6553; ++k) wide += "1 ";
  dir.Write("wide.txt", wide + "\n" + wide + "\n");
  const std::string a = dir.File("a.txt"), b = dir.File("b.txt");
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string errors;
    bool closedOutput = false;
  };
  const Case cases[] = {
      {"an unknown option",
       {"--bogus", a, b},
       64,
       "procrustes: option \"--bogus\" is unknown (procrustes --help shows the usage)\n"},
      {"one file",
       {a},
       64,
       "procrustes: two data files are needed, REFERENCE and TARGET (procrustes --help shows the "
       "usage)\n"},
      {"a bad count",
       {"-N", "ten", a, b},
       64,
       "procrustes: -N takes a whole number from 0 to 2147483646, not \"ten\" (procrustes --help "
       "shows the usage)\n"},
      {"no such file",
       {dir.File("none.txt"), b},
       2,
       "procrustes: cannot open \"" + dir.File("none.txt") + "\": no such file\n"},
      {"no such folder",
       {a, dir.File("none/b.txt")},
       3,
       "procrustes: cannot open \"" + dir.File("none/b.txt") +
           "\": no such folder\n"},
      {"a folder",
       {dir.path, b},
       5,
       "procrustes: cannot open \"" + dir.path +
           "\": it is a folder\n"},
      {"NA in an R file",
       {dir.File("na.csv"), a},
       106,
       "procrustes: \"" + dir.File("na.csv") +
           "\", line 3 (row \"b\"), column 2: \"NA\" is a missing value; every value must be a "
           "number\n"},
      {"a row more in the target",
       {a, dir.File("six.txt")},
       106,
       "procrustes: \"" + dir.File("six.txt") +
           "\", line 6: row 6 has no partner: the reference \"" + a +
           "\" has 5 rows and the target \"" + dir.File("six.txt") +
           "\" 6; both need one row per observation\n"},
      {"row names that differ",
       {written + "ordination.csv", written + "survey-pandas.csv"},
       106,
       "procrustes: \"" + written +
           "survey-pandas.csv\", line 2: row 1 is named \"0\" where the "
           "reference \"" +
           written +
           "ordination.csv\" names it \"site1\"; the row names must be the "
           "same, in the same order\n"},
      {"one observation", {dir.File("one.txt"), dir.File("one.txt")}, 200, ""},
      {"no variation", {dir.File("flat.txt"), a}, 200, ""},
      {"more values per row than can be analysed",
       {dir.File("wide.txt"), dir.File("wide.txt")},
       203,
       ""},
      {"the JSON document into a missing folder",
       {"--json", dir.File("none/x.json"), a, b},
       3,
       "procrustes: cannot create the JSON document \"" + dir.File("none/x.json") +
           "\": no such folder\n"},
      {"the results file into a missing folder",
       {"-o", dir.File("none/r.txt"), a, b},
       3,
       "procrustes: cannot open the results file \"" + dir.File("none/r.txt") +
           "\" for writing: no such folder\n"},
      {"standard output closed",
       {a, b},
       160,
       "procrustes: cannot write the results to standard output: the reader of the output has gone "
       "(a closed pipe)\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandRun run = RunCommand(PROCRUSTES_BINARY, c.arguments, "", c.closedOutput);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.output, "");
    if (!c.errors.empty()) {
      EXPECT_EQ(run.errors, c.errors);
    }
    // One line, in words, and no report line of the dialogue.
    EXPECT_EQ(run.errors.rfind("procrustes: ", 0), 0u) << run.errors;
    EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << run.errors;
    EXPECT_EQ(run.errors.find("Runtime error"), std::string::npos);
  }
}

TEST(CommandLine, HelpAndVersionGoToStandardOutput) {
  struct Case {
    const char* option;
    const char* starts;
  };
  for (const Case& c :
       {Case{"--help", "procrustes 1.0: least-squares Procrustes fit and PROTEST\n"},
        Case{"-h", "procrustes 1.0: least-squares"}, Case{"--version", "procrustes 1.0\n"}}) {
    SCOPED_TRACE(c.option);
    CommandRun run = RunCommand(PROCRUSTES_BINARY, {c.option});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.output.rfind(c.starts, 0), 0u) << run.output;
  }
  EXPECT_EQ(RunCommand(PROCRUSTES_BINARY, {"--version"}).output, "procrustes 1.0\n");
}

TEST(CommandLine, SeedDistributionAndThreads) {
  TempDir dir;
  dir.Write("a.txt", ConfigurationText(RandomTable(9, 3, 30)));
  dir.Write("b.txt", ConfigurationText(RandomTable(9, 3, 31)));
  auto json = [&](std::vector<std::string> options) {
    options.push_back(dir.File("a.txt"));
    options.push_back(dir.File("b.txt"));
    CommandRun run = RunCommand(PROCRUSTES_BINARY, options);
    EXPECT_EQ(run.status, 0) << run.errors;
    return run.output;
  };
  std::string first = json({"-N", "199", "--seed", "12345", "--distribution", "--json", "-"});
  JsonValue doc;
  ASSERT_EQ(ParseJson(first, doc), "");
  const JsonValue& out = doc["results"];
  EXPECT_EQ(doc["inputs"]["seed"].text, "12345");
  EXPECT_EQ(out["seed"].text, "12345");
  EXPECT_EQ(doc["inputs"]["permutations"].text, "199");
  std::vector<Extended> d = out["distribution"].Reals();
  ASSERT_EQ(d.size(), 200u);
  EXPECT_EQ(HexOf(d[0]), HexOf(out["rss"].Real()));
  // A shuffle fits at least as well when its residual sum of squares is no larger.
  long long asGood = 0;
  for (std::size_t k = 1; k < d.size(); ++k) asGood += d[k] <= d[0];
  EXPECT_EQ(out["as_good"].text, std::to_string(asGood));
  EXPECT_NEAR(static_cast<double>(out["probability"].Real()),
              (1.0 + static_cast<double>(asGood)) / 200.0, 1e-11);

  std::string other = json({"-N", "199", "--seed", "54321", "--distribution", "--json", "-"});
  JsonValue otherDoc;
  ASSERT_EQ(ParseJson(other, otherDoc), "");
  EXPECT_NE(otherDoc["results"]["distribution"].Reals(), d);
  EXPECT_EQ(
      json({"-N", "199", "--seed", "12345", "--distribution", "--json", "-", "--threads", "1"}),
      first);
}

TEST(CommandLine, RotationOnlyAndStrata) {
  TempDir dir;
  const std::string a = dir.File("a.txt"), b = dir.File("b.txt");
  dir.Write("a.txt", ConfigurationText(RandomTable(8, 2, 50)));
  dir.Write("b.txt", ConfigurationText(RandomTable(8, 2, 51)));
  dir.Write("own.txt", "1\n2\n3\n4\n5\n6\n7\n8\n");
  dir.Write("one.txt", "x\nx\nx\nx\nx\nx\nx\nx\n");
  dir.Write("short.txt", "x\nx\n");
  auto json = [](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--json", "-", "-N", "99"});
    CommandRun run = RunCommand(PROCRUSTES_BINARY, arguments);
    EXPECT_EQ(run.status, 0) << run.errors;
    JsonValue doc;
    EXPECT_EQ(ParseJson(run.output, doc), "");
    return std::make_pair(run.output, doc);
  };
  // A stratum of one row never moves: every shuffle is the observed arrangement.
  auto own = json({"--strata", dir.File("own.txt"), a, b});
  EXPECT_EQ(own.second["results"]["as_good"].text, "99");
  EXPECT_EQ(own.second["results"]["probability"].text, "1.0");
  EXPECT_EQ(own.second["inputs"]["strata"].Texts().size(), 8u);
  // One stratum of every row is the plain test.
  EXPECT_EQ(ResultsPart(json({"--strata", dir.File("one.txt"), a, b}).first),
            ResultsPart(json({a, b}).first));
  CommandRun mismatch = RunCommand(PROCRUSTES_BINARY, {"--strata", dir.File("short.txt"), a, b});
  EXPECT_EQ(mismatch.status, 106);
  EXPECT_EQ(mismatch.output, "");
  EXPECT_NE(mismatch.errors.find("2 stratum labels for 8"), std::string::npos) << mismatch.errors;

  // In one dimension the only rotation is H = 1: the reversed target of the
  // golden case fits with S = -1, so m12 = 1 - S^2 = 0 and the RSS 2 (1 - S) = 4.
  const std::string golden = SourcePath("tests/golden/reversed_5x1/");
  auto turned = json({"--rotation-only", golden + "reference.txt", golden + "target.txt"});
  const JsonValue& out = turned.second["results"];
  EXPECT_TRUE(turned.second["inputs"]["rotation_only"].boolean);
  EXPECT_EQ(out["rotation"].Reals(), std::vector<Extended>{1.0L});
  EXPECT_EQ(out["s"].text, "-1.0");
  EXPECT_EQ(out["rss"].text, "4.0");
  EXPECT_EQ(out["m12"].text, "0.0");
  EXPECT_EQ(out["turned"].text, "1");
}

TEST(CommandLine, InterruptStopsTheRunPromptly) {
  TempDir dir;
  dir.Write("a.txt", ConfigurationText(RandomTable(300, 3, 8)));
  dir.Write("b.txt", ConfigurationText(RandomTable(300, 3, 9)));
  auto start = std::chrono::steady_clock::now();
  CommandRun run = RunCommand(PROCRUSTES_BINARY,
                              {"-N", "100000000", "-o", dir.File("r.txt"), "--json",
                               dir.File("r.json"), dir.File("a.txt"), dir.File("b.txt")},
                              "", false, 500);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.errors, "procrustes: interrupted\n");
  EXPECT_EQ(run.output, "");
  EXPECT_LT(seconds, 5.0);
  EXPECT_FALSE(dir.Exists("r.json"));
}

}  // namespace
// Ordination axes of equal sums of squares against themselves or turned by 90
// degrees (R's prcomp, tests/data/written/make.R): once m12 = 1 and P = 1 after
// two non-convergence warnings. An exact fit is perfect (m12 = 0, H the turn
// back), and no shuffle of 20 or 30 rows fits as well, so P = 1 / (K + 1).
TEST(CommandLine, EqualAxesAgainstThemselvesOrTurnedFitExactly) {
  struct Case {
    const char* reference;
    const char* target;
    std::vector<Extended> rotation;  // row by row
  };
  const Case cases[] = {
      {"pca-doubs.csv", "pca-doubs.csv", {1, 0, 0, 1}},
      {"pca-doubs.csv", "pca-doubs-turned.csv", {0, 1, -1, 0}},
      {"pca-dune.csv", "pca-dune.csv", {1, 0, 0, 1}},
      {"pca-dune.csv", "pca-dune-turned.csv", {0, 1, -1, 0}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reference) + " and " + c.target);
    const std::string folder = SourcePath("tests/data/written/");
    CommandRun run = RunCommand(PROCRUSTES_BINARY, {"-N", "99", "--json", "-", "-o",
                                                    dir.File("results.txt"), folder + c.reference,
                                                    folder + c.target});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    JsonValue doc;
    ASSERT_EQ(ParseJson(run.output, doc), "");
    const JsonValue& out = doc["results"];
    EXPECT_LT(std::fabs(static_cast<double>(out["m12"].Real())), 1e-10);
    std::vector<Extended> h = out["rotation"].Reals();
    ASSERT_EQ(h.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k)
      EXPECT_NEAR(static_cast<double>(h[k]), static_cast<double>(c.rotation[k]), 1e-10);
    EXPECT_EQ(out["as_good"].text, "0");
    EXPECT_NEAR(static_cast<double>(out["probability"].Real()), 1.0 / 100.0, 1e-12);
    EXPECT_NE(dir.Read("results.txt").find(" Probability of Rejection:   0.0100\r\n"),
              std::string::npos);
  }
}

// Two large rows and four 10^36 times smaller in each: the 17th shuffle puts
// only small rows against the large ones, a cross-product of about 10^-36,
// where the QR step's Real48 scalars underflow and svdcmp does not converge.
// The message comes as a warning, and then the failure: no result.
TEST(CommandLine, NoConvergenceIsAWarningAndThenAFailure) {
  for (const char* rotationOnly : {"", "--rotation-only"}) {
    SCOPED_TRACE(rotationOnly);
    std::vector<std::string> arguments = {"-N", "99", SourcePath("tests/data/far-scales.txt"),
                                          SourcePath("tests/data/far-scales-target.txt")};
    if (*rotationOnly != '\0') arguments.insert(arguments.begin(), rotationOnly);
    CommandRun run = RunCommand(PROCRUSTES_BINARY, arguments);
    EXPECT_EQ(run.status, 207);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors,
              "procrustes: warning: no convergence in 60 svdcmp iterations\n"
              "procrustes: the permutation test: the singular value decomposition did not "
              "converge in 60 iterations\n");
  }
  // 16 shuffles stop before it.
  CommandRun fewer = RunCommand(PROCRUSTES_BINARY, {"-N", "16", SourcePath("tests/data/far-scales.txt"),
                                                    SourcePath("tests/data/far-scales-target.txt")});
  EXPECT_EQ(fewer.status, 0);
  EXPECT_EQ(fewer.errors, "");
}

}  // namespace procrustes::test
