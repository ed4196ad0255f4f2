// The command line as a whole binary: the dialogue's results files, the JSON's bits, failures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <thread>

#include "json_reader.h"
#include "library/data_file.h"
#include "library/procrustes.h"
#include "reference_fit.h"
#include "arithmetic/number_text.h"
#include "test_support.h"

namespace procrustes::test {
namespace {

// Each results file the dialogue wrote (examples/ and tests/golden/, see
// analysis_test.cc for how each was checked), and the options that ask the
// command line for the same test: -N counts shuffles, so the dialogue's N is
// -N N-1, and its N = 1 (no shuffle, P = 1) is --arrangements 1. Not
// singular_4x2, whose rank-deficient cross-product the command line refuses.
struct DialogueRun {
  // Shown by SCOPED_TRACE when a check fails; nothing is looked up by it.
  const char* name;
  // The folder is relative to the source tree and must also hold results.txt, the expected output,
  // beside the two inputs named here.
  std::string folder, reference, target;
  // An empty count leaves the number of shuffles to the program's default. The general_12x3 run
  // relies on this: its 1000 arrangements are the observed one and 999 shuffles.
  std::vector<std::string> count;
  // The same count as the library takes it, with the observed arrangement included. It must stay
  // in step with the options: {"-N", "9"} goes with 10, and {"--arrangements", "1"} with 1.
  std::int32_t arrangements;
};
// Both tests that loop over this table compare with the folder's results.txt, so a new entry needs
// such a file, written with the same number of arrangements.
const DialogueRun Runs[] = {
    {"the example", "examples", "ordination.txt", "survey.txt", {"-N", "998"}, 999},
    {"swapped_columns_3x2",
     "tests/golden/swapped_columns_3x2",
     "reference.txt",
     "target.txt",
     {"-N", "9"},
     10},
    {"reversed_5x1",
     "tests/golden/reversed_5x1",
     "reference.txt",
     "target.txt",
     {"--arrangements", "1"},
     1},
    {"general_12x3", "tests/golden/general_12x3", "reference.txt", "target.txt", {}, 1000},
};

// Serves the inputs and the expected results.txt alike.
std::string InFolder(const DialogueRun& r, const std::string& file) {
  return SourcePath(r.folder + "/" + file);
}

// Puts the caller's options first, then the run's count, then reference and target. The two files
// are told apart by position alone, so their order matters. The options come by value because the
// list is extended here.
std::vector<std::string> Arguments(const DialogueRun& r, std::vector<std::string> options) {
  options.insert(options.end(), r.count.begin(), r.count.end());
  options.push_back(InFolder(r, r.reference));
  options.push_back(InFolder(r, r.target));
  return options;
}

// For each run and each build, the same bytes must come out by three routes: into a file named by
// -o, on standard output with no -o, and on standard output with "-o -".
TEST(CommandLine, ResultsFileIsTheDialoguesInEveryBuild) {
  for (const DialogueRun& r : Runs) {
    const std::string expected = ReadFileBytes(InFolder(r, "results.txt"));
    ASSERT_FALSE(expected.empty());
    for (const std::string& binary : ProgramBuilds()) {
      SCOPED_TRACE(std::string(r.name) + " with " + binary);
      TempDir dir;
      // The old file is given 20000 bytes of x, so that if the program wrote over its start
      // without cutting it, x's would be left after the results and the comparison below would
      // fail.
      dir.Write("res.txt", std::string(20000, 'x'));
      CommandRun toFile = RunCommand(binary, Arguments(r, {"-o", dir.File("res.txt")}));
      EXPECT_EQ(toFile.status, 0) << toFile.errors;
      // With -o naming a file, the results go there alone: standard output and standard error must
      // both stay empty.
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
  // Lines end in CR LF, so the next one starts two characters past the match. Text after the last
  // CR LF is not read.
  for (std::size_t end; (end = results.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string line = results.substr(start, end - start);
    // A colon marks a heading or a summary line. Headings are known by the words Summary, matrix
    // or dimension and give nothing; another line with a colon gives its last 8 characters, so "
    // Probability of Rejection:   0.0100" gives "  0.0100".
    if (line.find(':') != std::string::npos) {
      if (line.find("Summary") == std::string::npos && line.size() >= 8 &&
          line.find("matrix") == std::string::npos && line.find("dimension") == std::string::npos)
        fields.push_back(line.substr(line.size() - 8));
      continue;
    }
    // A row of p numbers is 8p characters long, so a row of two values has 16 and is cut at 0 and
    // 8. Lines of another length are titles or the like and are passed over.
    if (line.empty() || line.size() % 8 != 0) continue;
    for (std::size_t k = 0; k < line.size(); k += 8) fields.push_back(line.substr(k, 8));
  }
  return fields;
}

std::string Field(Extended v) {
  // Rounds to four decimals and pads on the left to the 8 characters of a results field: "0.0100"
  // gets two blanks. A text already longer than 8 is kept whole, so it would differ from a cut
  // field rather than be trimmed to match it.
  std::string text = RealToText(v, 4);
  return std::string(text.size() < 8 ? 8 - text.size() : 0, ' ') + text;
}

// Checks the JSON document against two sources: the results file, after rounding to its four
// decimals, and the library's own Analyze on the same inputs, bit by bit. The first shows that
// both outputs report the same numbers, the second that the JSON's decimal text loses nothing.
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
    // These names stand in the order in which the results file prints its blocks. The values are
    // joined into one flat list and compared with the fields read from top to bottom, so a change
    // of order here would fail even with right numbers.
    for (const char* block : {"rotation", "standardised_reference", "rotated_target", "residuals",
                              "observation_residuals"}) {
      std::vector<Extended> v = out[block].Reals();
      values.insert(values.end(), v.begin(), v.end());
    }
    // The single figures come after the blocks, in the order of the summary lines that FieldsOf
    // keeps.
    for (const char* figure : {"rss", "m12", "probability"}) values.push_back(out[figure].Real());
    std::vector<std::string> rounded;
    for (Extended v : values) rounded.push_back(Field(v));
    // Comparing whole lists also catches a missing or surplus field, not only a wrong one.
    EXPECT_EQ(rounded, FieldsOf(ReadFileBytes(InFolder(r, "results.txt"))));

    // Read back as Extended, they are the analysis's own bits.
    AnalysisRequest request;
    // The analysis is repeated inside the test process, from the same two files and the same
    // number of arrangements as the command line was given.
    request.reference = ReadDataFile(InFolder(r, r.reference));
    request.target = ReadDataFile(InFolder(r, r.target));
    request.arrangements = r.arrangements;
    // Asks for the statistic of each arrangement, which is compared with the JSON's "distribution"
    // further down.
    request.distribution = true;
    AnalysisResult result = Analyze(request);
    // The numbers are compared as texts of their bits. A plain == would take 0 and -0 for equal,
    // and a failure printed in rounded decimals could show two numbers that look the same.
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
    // No run in the table asks for --rotation-only, so "s" and "r" must both carry the bits of the
    // analysis's r. The rotation-only case, where "s" is -1, is tested in RotationOnlyAndStrata.
    EXPECT_EQ(HexOf(out["s"].Real()), HexOf(result.r));
    EXPECT_EQ(HexOf(out["r"].Real()), HexOf(result.r));
    EXPECT_EQ(HexOf(out["rss"].Real()), HexOf(result.rss));
    EXPECT_EQ(HexOf(out["m12"].Real()), HexOf(result.m12));
    if (r.arrangements == 0) {
      EXPECT_EQ(out["probability"].kind, JsonValue::Null);
    } else {
      EXPECT_EQ(HexOf(out["probability"].Real()), HexOf(result.probability));
      EXPECT_EQ(hex(out["distribution"].Reals()), hex(result.statistics));
    }
    // Whole numbers are compared as they are written in the document, so "10" passes where "10.0"
    // would not.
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
  // The run on the blank-separated files is the yardstick: the JSON results of each pair below
  // must equal its own.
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
  // The expected names, site1 to site12 in that order. Each pair must report them in
  // inputs.row_names, whatever its mix of separators, byte order mark and line ends.
  std::vector<std::string> sites;
  for (int i = 1; i <= 12; ++i) sites.push_back("site" + std::to_string(i));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reference) + " and " + c.target);
    std::vector<std::string> files = {written + c.reference, written + c.target};
    CommandRun results = RunCommand(PROCRUSTES_BINARY, files);
    EXPECT_EQ(results.status, 0) << results.errors;
    // No -N is given here, while the example's file is listed above with 998 shuffles. The two
    // agree as long as the probability is the same to four decimals, as 1/999 and 1/1000 both
    // print as 0.0010.
    EXPECT_EQ(results.output, ReadFileBytes(examples + "results.txt"));
    // The list is used a second time with the JSON options put in front, so both runs read the
    // same pair of files.
    files.insert(files.begin(), {"--json", "-"});
    CommandRun json = RunCommand(PROCRUSTES_BINARY, files);
    // Only the text from "results" on is compared, because the inputs described before it differ
    // between the two runs.
    EXPECT_EQ(ResultsPart(json.output), ResultsPart(blank.output));
    JsonValue doc;
    ASSERT_EQ(ParseJson(json.output, doc), "");
    EXPECT_EQ(doc["inputs"]["row_names"].Texts(), sites);
  }
}

// pandas' named default index, its QUOTE_ALL files and R's write.csv2 and row
// numbers (tests/data/written, made by make.py and make.R there) hold the
// survey's values: fitted to the plain ordination, each must give the plain
// files' results, and say on standard error what it took for a header and names.
TEST(CommandLine, RowNumbersQuotedNumbersAndDecimalCommasFitAsThePlainFile) {
  const std::string examples = SourcePath("examples/");
  const std::string written = SourcePath("tests/data/written/");
  const std::string plain = examples + "ordination.txt";
  CommandRun blank = RunCommand(PROCRUSTES_BINARY, {"--json", "-", plain, examples + "survey.txt"});
  ASSERT_EQ(blank.status, 0);
  JsonValue blankDoc;
  ASSERT_EQ(ParseJson(blank.output, blankDoc), "");
  // Builds the whole line expected on standard error, with the file's full path in it. The program
  // must have taken one header line and the first column as names, which leaves 12 rows of 2
  // values.
  auto note = [&](const std::string& file) {
    return "procrustes: note: \"" + written + file +
           "\": header yes, row names from column 1, 12 rows x 2 values (--header, --row-names to "
           "say otherwise)\n";
  };
  // One written form of the survey, with the options needed to read it and what must be said about
  // it. An empty errors text means that the program must stay silent, not that its words go
  // unchecked.
  struct Case {
    const char* file;
    std::vector<std::string> options;
    std::string errors;
    const char* firstName;  // nullptr: no row names
  };
  const Case cases[] = {
      {"survey-pandas-site.csv", {}, note("survey-pandas-site.csv"), "0"},
      {"survey-pandas-quoted.csv", {}, "", nullptr},
      {"survey-pandas-quoted-site.csv", {}, note("survey-pandas-quoted-site.csv"), "0"},
      {"survey-csv2.csv", {}, note("survey-csv2.csv"), "site1"},
      {"survey-pandas-quoted.csv", {"--header", "no", "--row-names", "none"}, "", nullptr},
      {"survey-id.csv", {}, note("survey-id.csv"), "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> arguments = c.options;
    // The plain ordination comes first and is the reference in each case; the written file is the
    // target.
    arguments.insert(arguments.end(), {plain, written + c.file});
    CommandRun results = RunCommand(PROCRUSTES_BINARY, arguments);
    EXPECT_EQ(results.status, 0) << results.errors;
    // The full text is compared without WithoutNotes, since the note is what this test is about.
    EXPECT_EQ(results.errors, c.errors);
    EXPECT_EQ(results.output, ReadFileBytes(examples + "results.txt"));
    arguments.insert(arguments.begin(), {"--json", "-"});
    CommandRun json = RunCommand(PROCRUSTES_BINARY, arguments);
    EXPECT_EQ(ResultsPart(json.output), ResultsPart(blank.output));
    JsonValue doc;
    ASSERT_EQ(ParseJson(json.output, doc), "");
    // The m12 is compared once more by its bits, read back from the two documents.
    EXPECT_EQ(HexOf(doc["results"]["m12"].Real()), HexOf(blankDoc["results"]["m12"].Real()));
    if (c.firstName == nullptr) {
      // Without row names the member must be null in the document, which is different from an
      // empty list.
      EXPECT_EQ(doc["inputs"]["row_names"].kind, JsonValue::Null);
    } else {
      // The first name tells which column or index the names were taken from: "0" where the
      // numbering starts at zero, "1" in survey-id.csv and "site1" in survey-csv2.csv.
      EXPECT_EQ(doc["inputs"]["row_names"].Texts().front(), c.firstName);
    }
  }
  // Told that the first column is values, the file has three dimensions.
  CommandRun told = RunCommand(PROCRUSTES_BINARY,
                               {"--row-names", "none", plain, written + "survey-pandas-site.csv"});
  // The leading column now counts as a value, so the target has 3 values per row against the
  // reference's 2, and the pair is refused with the status of bad input.
  EXPECT_EQ(told.status, 106);
  EXPECT_NE(told.errors.find("3 values per row, where the reference"), std::string::npos)
      << told.errors;
}

// Labels that mark a missing stratum would make a stratum of their own.
TEST(CommandLine, StrataWithMissingLabelsAreRefused) {
  TempDir dir;
  const std::string a = dir.File("a.txt"), b = dir.File("b.txt");
  dir.Write("a.txt", ConfigurationText(RandomTable(4, 2, 60)));
  dir.Write("b.txt", ConfigurationText(RandomTable(4, 2, 61)));
  dir.Write("na.txt", "A\nA\nNA\nB\n");
  // The last label is a quoted empty text. It must be refused as an empty label, in words of its
  // own, and not as a missing value.
  dir.Write("empty.txt", "\"A\"\n\"A\"\n\"B\"\n\"\"\n");
  dir.Write("none.csv", "x,y,block\n1,2,A\n3,1,None\n2,5,B\n4,4,B\n");
  struct Case {
    std::vector<std::string> arguments;
    std::string errors;
  };
  const Case cases[] = {
      {{"--strata", dir.File("na.txt"), a, b},
       "procrustes: \"" + dir.File("na.txt") +
           "\", line 3: \"NA\" is a missing value; every observation needs the label of its "
           "stratum\n"},
      {{"--strata", dir.File("empty.txt"), a, b},
       "procrustes: \"" + dir.File("empty.txt") +
           "\", line 4: an empty label; every observation needs the label of its stratum\n"},
      {{"--strata-column", "block", dir.File("none.csv"), b},
       "procrustes: \"" + dir.File("none.csv") +
           "\", line 3, column 3: \"None\" is a missing value in the column of labels \"block\"; "
           "every row needs a label\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errors);
    CommandRun run = RunCommand(PROCRUSTES_BINARY, c.arguments);
    EXPECT_EQ(run.status, 106);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, c.errors);
  }
}

// An endless or huge input is refused at its first row past a limit (the
// memory left, for the endless one), within an address space that the values
// alone would not fill: no reading it all first.
TEST(CommandLine, InputsPastTheLimitsAreRefusedWithinASmallAddressSpace) {
  TempDir dir;
  const std::string b = dir.File("b.txt");
  // The valid partner of each input below, 12 rows of 3 values. The third case depends on the 12:
  // the first row without a partner is then row 13.
  dir.Write("b.txt", ConfigurationText(RandomTable(12, 3, 70)));
  // 20 MB of text, 5.2 million values: 83 MB as Extended, 346 MB once as fields of text.
  std::string big;
  // One row of 800 fields: "1.5", then "-0.5" for odd k and "2.5" for even k. It is built once and
  // repeated, so 6500 rows give the 5.2 million values.
  const std::string row = [] {
    std::string r = "1.5";
    for (int k = 1; k < 800; ++k) r += k % 2 == 0 ? ",2.5" : ",-0.5";
    return r + "\n";
  }();
  for (int i = 0; i < 6500; ++i) big += row;
  dir.Write("big.csv", big);
  struct Case {
    const char* name;
    // A command for /bin/sh, because the cases need a pipe and a limit set beforehand. The exec
    // puts the program in the shell's place, so that its own exit status is the one seen.
    std::string shell;
    int status;
    // For the case that runs out of memory this is a regular expression with groups for the row
    // and the two byte counts; for the others it is the exact text. The \1 in it demands that the
    // line number and the row number be the same.
    std::string errors;
  };
  const std::string program = std::string(PROCRUSTES_BINARY);
  const Case cases[] = {
      {"yes '1 2 3'", "yes '1 2 3' 2>/dev/null | exec " + program + " /dev/stdin " + b, 203,
       "procrustes: \"/dev/stdin\", line ([0-9]+): row \\1 of 3 fields: the rows so far and the "
       "next 21845 need ([0-9]+) bytes as they are read and kept, and ([0-9]+) are available "
       "\\(the least of the address space left, the container's memory left, MemAvailable and "
       "the heap's limit\\)\n"},
      {"/dev/zero", "exec " + program + " /dev/zero " + b, 106,
       "procrustes: \"/dev/zero\", line 1: a line longer than 1048576 bytes, more than any row of "
       "values can be; is this a data file?\n"},
      {"20 MB read whole, then matched", "exec " + program + " " + dir.File("big.csv") + " " + b,
       106,
       "procrustes: \"" + dir.File("big.csv") +
           "\", line 13: row 13 has no partner: the target \"" + b +
           "\" has 12 rows and the reference \"" + dir.File("big.csv") +
           "\" 6500; both need one row per observation\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ulimit -v counts in units of 1024 bytes, so 262144 is 256 MB of address space. The limit is
    // set in the shell and passes on to the program it starts; the && keeps the program from
    // running if the limit could not be set.
    CommandRun run = RunCommand("/bin/sh", {"-c", "ulimit -v 262144 && " + c.shell});
    EXPECT_EQ(run.status, c.status);
    // Where memory runs out depends on the address space the program starts with.
    if (c.status == HeapOverflow) {
      // Group 1 is the row where reading stopped, group 2 the bytes needed and group 3 the bytes
      // available.
      std::smatch found;
      ASSERT_TRUE(std::regex_match(run.errors, found, std::regex(c.errors))) << run.errors;
      // The refusal must be borne out by its own figures: what was needed has to be more than what
      // was left.
      EXPECT_GT(std::stoll(found[2]), std::stoll(found[3])) << "refused while it still fit";
      EXPECT_GT(std::stoll(found[1]), 6553) << "refused at the old row limit";
    } else {
      EXPECT_EQ(run.errors, c.errors);
    }
  }
}

// One table of bad calls and bad inputs. For each, the exit status must match, standard output
// must stay empty, and standard error must hold a single line that starts with the program's name.
TEST(CommandLine, FailuresSayWhatOnOneLineAndWriteNothingOnStandardOutput) {
  TempDir dir;
  const std::string written = SourcePath("tests/data/written/");
  // a.txt and b.txt are a valid pair of 5 rows and 2 columns, so that in a case using them just
  // one thing is wrong.
  dir.Write("a.txt", ConfigurationText(RandomTable(5, 2, 3)));
  dir.Write("b.txt", ConfigurationText(RandomTable(5, 2, 4)));
  dir.Write("six.txt", ConfigurationText(RandomTable(6, 2, 5)));
  dir.Write("one.txt", "1 2\n");
  // Five equal rows: after centring every value is 0 and so is the sum of squares by which the
  // standardisation would divide.
  dir.Write("flat.txt", "1 2\n1 2\n1 2\n1 2\n1 2\n");
  // Two points span one dimension, so no rotation in three is unique.
  dir.Write("two3.txt", "5 -4 -1\n5 -7 -4\n");
  // The partner of two3.txt. After centring, two rows are each other's negatives, so each
  // configuration has rank 1 and their cross-product in three dimensions cannot have more.
  dir.Write("other3.txt", "-7 -1 8\n-7 -3 -2\n");
  // The five points lie on the line y = 2x - 2. Centred, they have rank 1 in two dimensions, so
  // the cross-product with a.txt has rank 1 at most and the fit is refused as rank-deficient.
  dir.Write("line.txt", "2 2\n3 4\n4 6\n5 8\n6 10\n");
  dir.Write("na.csv", "\"\",\"x\",\"y\"\n\"a\",1,2\n\"b\",NA,3\n\"c\",4,4\n");
  dir.Write("dot.csv", "x,y\n1,2\n3,.\n4,4\n5,1\n6,0\n");
  // A number of 65 digits, one more than the 64 characters allowed. The message shows the first 64
  // and then three dots.
  dir.Write("long.txt", "1 2\n" + std::string(65, '2') + " 3\n");
  dir.Write("tiny.txt", "1 1e-5000\n");
  // The length 10 is given because the text holds zero bytes, at the first of which a plain C
  // string would end. The literal is in pieces so that the escapes stop where they should: \xFE
  // followed by 1 would be read as one longer hexadecimal escape, and \0 followed by 2 as an octal
  // one.
  dir.Write("utf16.txt", std::string("\xFF\xFE"
                                     "1\0 \0"
                                     "2\0\n\0",
                                     10));
  const std::string a = dir.File("a.txt"), b = dir.File("b.txt");
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    // Left empty where only the status and the form of the line are checked, not its wording.
    std::string errors;
    // Passed on to RunCommand for the one case in which nobody reads the program's standard
    // output.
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
       "procrustes: cannot open \"" + dir.File("none/b.txt") + "\": no such folder\n"},
      {"a folder",
       {dir.path, b},
       5,
       "procrustes: cannot open \"" + dir.path + "\": it is a folder\n"},
      {"NA in an R file",
       {dir.File("na.csv"), a},
       106,
       "procrustes: \"" + dir.File("na.csv") +
           "\", line 3 (row \"b\"), column 2: \"NA\" is a missing value; every value must be a "
           "number\n"},
      {"SAS's missing value in a CSV",
       {dir.File("dot.csv"), a},
       106,
       "procrustes: \"" + dir.File("dot.csv") +
           "\", line 3, column 2: \".\" is a missing value; every value must be a number\n"},
      {"a number of 65 characters, as the dialogue refuses it",
       {dir.File("long.txt"), a},
       106,
       "procrustes: \"" + dir.File("long.txt") + "\", line 2, column 1: \"" + std::string(64, '2') +
           "...\" is longer than 64 characters, too long for a number\n"},
      {"an exponent out of range",
       {a, dir.File("tiny.txt")},
       106,
       "procrustes: \"" + dir.File("tiny.txt") +
           "\", line 1, column 2: \"1e-5000\" is out of range: the exponent must be from -4998 to "
           "4998\n"},
      {"a UTF-16 file",
       {dir.File("utf16.txt"), a},
       106,
       "procrustes: \"" + dir.File("utf16.txt") +
           "\" is UTF-16LE text, which this reader does not take: save it as UTF-8 or ASCII (in "
           "Excel \"CSV UTF-8\"), or convert it with iconv -f UTF-16LE -t UTF-8\n"},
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
      {"2 observations in 3 dimensions",
       {dir.File("two3.txt"), dir.File("other3.txt")},
       207,
       "procrustes: 2 observations in 3 dimensions: the cross-product of the standardised "
       "configurations is rank-deficient, so no rotation is unique (at least 4 observations are "
       "needed)\n"},
      {"a target on a line", {a, dir.File("line.txt")}, 207, ""},
      {"the JSON document into a missing folder, before the test",
       {"--json", dir.File("none/x.json"), a, b},
       64,
       "procrustes: --json \"" + dir.File("none/x.json") +
           "\" cannot be written: no such folder\n"},
      {"the results file into a missing folder, before the files are read",
       {"-o", dir.File("none/r.txt"), dir.File("none.txt"), b},
       64,
       "procrustes: -o \"" + dir.File("none/r.txt") + "\" cannot be written: no such folder\n"},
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
    // Notes on how a file was read may come before the failure, as with the CSV files that have a
    // header. They are taken out, so that the checks below see the failure alone.
    const std::string errors = WithoutNotes(run.errors);
    if (!c.errors.empty()) {
      EXPECT_EQ(errors, c.errors);
    }
    // One line, in words, and no report line of the dialogue.
    EXPECT_EQ(errors.rfind("procrustes: ", 0), 0u) << run.errors;
    // The first newline must be the last character, which makes it the only one. For an empty text
    // both sides would be npos and agree, so it is the check of the opening words above that
    // demands a message.
    EXPECT_EQ(errors.find('\n'), errors.size() - 1) << run.errors;
    EXPECT_EQ(errors.find("Runtime error"), std::string::npos);
  }
}

// Names and values on standard error are shown, not acted on: an ESC sequence
// would reach the terminal, a newline would break the one line, and a 10 kB
// name would make a 20 kB line.
TEST(CommandLine, NamesAndValuesOnStandardErrorAreOneVisibleLine) {
  TempDir dir;
  // Used both as a row name and as a file name.
  const std::string tenKB(10000, 'n');
  // Makes a file of four rows with a header and names, where only the name and the first value of
  // the second row vary. With "s2" and "2" it is the plain file, so a failure can only come from
  // the text put in.
  auto csv = [](const std::string& secondName, const std::string& secondValue) {
    return "\"\",\"x\",\"y\"\n\"s1\",1,2\n\"" + secondName + "\"," + secondValue +
           ",3\n\"s3\",4,4\n\"s4\",5,1\n";
  };
  dir.Write("plain.csv", csv("s2", "2"));
  dir.Write("esc.csv", csv("\x1B]0;title\x07\x1B[2J", "2"));
  dir.Write("newline.csv", csv("s\n2", "2"));
  dir.Write("long.csv", csv(tenKB, "2"));
  dir.Write("value.csv", csv("s2", "\x1B[31m7"));
  // The reference in all the cases; the file with the odd name or value is the target.
  const std::string plain = dir.File("plain.csv");
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    // A part of the expected line, as it must look on the screen: control bytes written as \x1B or
    // \x07, a newline as \n. A name of 10000 characters keeps its first 80 and last 79 around an
    // ellipsis, 160 characters in all.
    std::string words;
  } cases[] = {
      {"an ESC sequence in a row name",
       {plain, dir.File("esc.csv")},
       106,
       "is named \"\\x1B]0;title\\x07\\x1B[2J\" where"},
      {"a newline in a row name",
       {plain, dir.File("newline.csv")},
       106,
       "is named \"s\\n2\" where"},
      {"a row name of 10 kB",
       {plain, dir.File("long.csv")},
       106,
       "is named \"" + std::string(80, 'n') + "\u2026" + std::string(79, 'n') + "\" where"},
      {"an ESC sequence in a value",
       {plain, dir.File("value.csv")},
       106,
       "\"\\x1B[31m7\" is not a number"},
      {"an ESC sequence and a newline in a file name",
       {plain, dir.File("\x1B[2J\nnone.csv")},
       2,
       "cannot open \"" + dir.File("\\x1B[2J\\nnone.csv") + "\": no such file"},
      {"a file name of 10 kB",
       {plain, dir.File(tenKB)},
       3,
       "\u2026" + std::string(79, 'n') + "\": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandRun run = RunCommand(PROCRUSTES_BINARY, c.arguments);
    EXPECT_EQ(run.status, c.status);
    const std::string errors = WithoutNotes(run.errors);
    EXPECT_EQ(InvisibleBytesIn(errors), "") << errors;
    // Fails if a name of 10000 characters is shown whole, even once.
    EXPECT_LT(errors.size(), 1000u);
    EXPECT_NE(errors.find(c.words), std::string::npos) << errors;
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
    // Only the start is compared, as the help text goes on after its first line.
    EXPECT_EQ(run.output.rfind(c.starts, 0), 0u) << run.output;
  }
  // The version is compared whole: one line and nothing after it.
  EXPECT_EQ(RunCommand(PROCRUSTES_BINARY, {"--version"}).output, "procrustes 1.0\n");
}

TEST(CommandLine, SeedDistributionAndThreads) {
  TempDir dir;
  dir.Write("a.txt", ConfigurationText(RandomTable(9, 3, 30)));
  dir.Write("b.txt", ConfigurationText(RandomTable(9, 3, 31)));
  // Runs the program on the one pair of files with the given options and returns its raw output,
  // so that two runs can be compared byte for byte before any parsing.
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
  // 199 shuffles and the observed arrangement, which stands first.
  ASSERT_EQ(d.size(), 200u);
  EXPECT_EQ(HexOf(d[0]), HexOf(out["rss"].Real()));
  // A shuffle fits at least as well when its residual sum of squares is no larger.
  long long asGood = 0;
  // Counts from 1, since element 0 is the observed arrangement itself. The comparison is made on
  // the numbers as Extended, so ties are decided as exactly as the document allows.
  for (std::size_t k = 1; k < d.size(); ++k) asGood += d[k] <= d[0];
  EXPECT_EQ(out["as_good"].text, std::to_string(asGood));
  // The observed arrangement counts as one that fits as well as itself, hence the 1 added above
  // and the 200 below. A small tolerance is left because this quotient is worked out in double.
  EXPECT_NEAR(static_cast<double>(out["probability"].Real()),
              (1.0 + static_cast<double>(asGood)) / 200.0, 1e-11);

  std::string other = json({"-N", "199", "--seed", "54321", "--distribution", "--json", "-"});
  JsonValue otherDoc;
  ASSERT_EQ(ParseJson(other, otherDoc), "");
  // Another seed must give other shuffles; otherwise the option could be read and reported without
  // being used.
  EXPECT_NE(otherDoc["results"]["distribution"].Reals(), d);
  // The first run left the number of threads to the program. With one thread the bytes must be the
  // same, so neither the shuffles nor the order of the list may depend on how the work is shared
  // out.
  EXPECT_EQ(
      json({"-N", "199", "--seed", "12345", "--distribution", "--json", "-", "--threads", "1"}),
      first);
}

TEST(CommandLine, RotationOnlyAndStrata) {
  TempDir dir;
  const std::string a = dir.File("a.txt"), b = dir.File("b.txt");
  dir.Write("a.txt", ConfigurationText(RandomTable(8, 2, 50)));
  dir.Write("b.txt", ConfigurationText(RandomTable(8, 2, 51)));
  // Eight different labels for the eight rows, so each row is a stratum of its own.
  dir.Write("own.txt", "1\n2\n3\n4\n5\n6\n7\n8\n");
  dir.Write("one.txt", "x\nx\nx\nx\nx\nx\nx\nx\n");
  // Two labels for eight rows, for the refusal at the end of the strata checks.
  dir.Write("short.txt", "x\nx\n");
  // Returns the raw text along with the parsed document: some checks compare bytes, others read
  // single members. EXPECT is used inside, since ASSERT can only be used in a function that
  // returns nothing.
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
  // A shuffle that equals the observed arrangement ties with it, and ties count as fitting as
  // well. All 99 do, so the probability is (1 + 99) / 100 = 1.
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
  // The golden target is -2 times the reference plus 7, so once standardised it is the reference
  // with its sign changed. Without --rotation-only the fit would take H = -1 and be perfect.
  auto turned = json({"--rotation-only", golden + "reference.txt", golden + "target.txt"});
  const JsonValue& out = turned.second["results"];
  EXPECT_TRUE(turned.second["inputs"]["rotation_only"].boolean);
  // The values are exact and not near ones: the only possible rotation is 1, and S, the RSS and
  // m12 follow from it without rounding.
  EXPECT_EQ(out["rotation"].Reals(), std::vector<Extended>{1.0L});
  EXPECT_EQ(out["s"].text, "-1.0");
  EXPECT_EQ(out["rss"].text, "4.0");
  EXPECT_EQ(out["m12"].text, "0.0");
  EXPECT_EQ(out["turned"].text, "1");
}

TEST(CommandLine, InterruptStopsTheRunPromptly) {
  TempDir dir;
  // With 300 rows and a hundred million shuffles the test cannot be over by the time the interrupt
  // comes, so the run is certain to be stopped in the middle of its work.
  dir.Write("a.txt", ConfigurationText(RandomTable(300, 3, 8)));
  dir.Write("b.txt", ConfigurationText(RandomTable(300, 3, 9)));
  auto start = std::chrono::steady_clock::now();
  CommandRun run = RunCommand(PROCRUSTES_BINARY,
                              {"-N", "100000000", "-o", dir.File("r.txt"), "--json",
                               dir.File("r.json"), dir.File("a.txt"), dir.File("b.txt")},
                              "", false, 500);
  // Includes starting the program and the 500 milliseconds before the interrupt, so the 5 seconds
  // allowed below leave more than four for the program to stop.
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.errors, "procrustes: interrupted\n");
  EXPECT_EQ(run.output, "");
  EXPECT_LT(seconds, 5.0);
  // The document was asked for but the run did not finish, so no file of that name may be there,
  // not even an empty or partial one.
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
    // H is what turns the target back onto the reference. For a file against itself it is the
    // identity; for the turned copies it is the quarter turn {0, 1, -1, 0}.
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
    // One run writes both outputs: the document on standard output for the fine checks, and the
    // results file for its printed probability.
    CommandRun run = RunCommand(PROCRUSTES_BINARY, {"-N", "99", "--json", "-", "-o",
                                                    dir.File("results.txt"), folder + c.reference,
                                                    folder + c.target});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(WithoutNotes(run.errors), "");  // no warning: the decomposition converged
    JsonValue doc;
    ASSERT_EQ(ParseJson(run.output, doc), "");
    const JsonValue& out = doc["results"];
    // The data are decimal text and the fit works in rounded arithmetic, so zero is tested as
    // closer than 1e-10. The absolute value is taken because rounding may leave m12 slightly below
    // 0.
    EXPECT_LT(std::fabs(static_cast<double>(out["m12"].Real())), 1e-10);
    std::vector<Extended> h = out["rotation"].Reals();
    ASSERT_EQ(h.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k)
      EXPECT_NEAR(static_cast<double>(h[k]), static_cast<double>(c.rotation[k]), 1e-10);
    // With no shuffle as good, the probability is (1 + 0) / (99 + 1) = 0.01, which the results
    // file must print as 0.0100.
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
  // The empty text stands for a run without the option. Both kinds of fit go through the same
  // decomposition and must fail alike.
  for (const char* rotationOnly : {"", "--rotation-only"}) {
    SCOPED_TRACE(rotationOnly);
    std::vector<std::string> arguments = {"-N", "99", SourcePath("tests/data/far-scales.txt"),
                                          SourcePath("tests/data/far-scales-target.txt")};
    // An empty text must not be passed on, because the program would receive it as an argument of
    // its own.
    if (*rotationOnly != '\0') arguments.insert(arguments.begin(), rotationOnly);
    CommandRun run = RunCommand(PROCRUSTES_BINARY, arguments);
    EXPECT_EQ(run.status, 207);
    EXPECT_EQ(run.output, "");
    // The whole of standard error is compared, so the warning must come first, once, and the
    // failure after it. The first line tells of the decomposition, the second of the step of the
    // analysis that needed it.
    EXPECT_EQ(run.errors,
              "procrustes: warning: no convergence in 60 svdcmp iterations\n"
              "procrustes: the permutation test: the singular value decomposition did not "
              "converge in 60 iterations\n");
  }
  // 16 shuffles stop before it.
  CommandRun fewer = RunCommand(PROCRUSTES_BINARY, {"-N", "16", SourcePath("tests/data/far-scales.txt"),
                                                    SourcePath("tests/data/far-scales-target.txt")});
  // These 16 shuffles and the observed arrangement are the 17 arrangements that the dialogue's
  // test of the same files also completes.
  EXPECT_EQ(fewer.status, 0);
  EXPECT_EQ(fewer.errors, "");
}

namespace {

// Every entry of a folder by its path in it: a file's bytes and permissions, a link's target.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  namespace fs = std::filesystem;
  // A map sorts by path, so two snapshots of one folder are equal even if the system lists its
  // entries in another order.
  std::map<std::string, std::string> state;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Worked out from the names alone, without following links, so a link is listed under its own
    // name.
    const std::string name = entry.path().lexically_relative(folder).string();
    // symlink_status looks at the entry itself and does not follow a link, so a link that leads
    // nowhere is no error here.
    const auto permissions =
        std::to_string(static_cast<unsigned>(entry.symlink_status().permissions()));
    // Links must be sorted out first: is_directory follows them, so a link to a folder would
    // otherwise be recorded as a folder, and one to a file by the bytes of that file.
    if (entry.is_symlink())
      state[name] = "a link to " + fs::read_symlink(entry.path()).string();
    else if (entry.is_directory())
      state[name] = "a folder " + permissions;
    else
      state[name] = permissions + " " + ReadFileBytes(entry.path().string());
  }
  // Times and owners are not part of the state, so a file rewritten with the same bytes and
  // permissions counts as unchanged.
  return state;
}

// Follows a link to its file. The mask 07777 drops the bits for the kind of file and keeps the
// permissions with the set-id and sticky bits. A file that cannot be looked up gives 0, which
// matches none of the modes expected below.
unsigned ModeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<unsigned>(info.st_mode) & 07777u : 0u;
}

}  // namespace

// Each refusal comes before any file is read, and leaves every file as it was.
TEST(CommandLine, RefusesAnOutputItCannotWriteAsAsked) {
  TempDir dir;
  dir.Write("a.txt", ConfigurationText(RandomTable(5, 2, 3)));
  dir.Write("b.txt", ConfigurationText(RandomTable(5, 2, 4)));
  dir.Write("strata.txt", "1\n1\n2\n2\n2\n");
  dir.Write("old.txt", "the results of an earlier run\n");
  // Needed for the spellings through "sub/..", which lead back to this folder only if sub exists,
  // and it also serves as the output that is a folder.
  std::filesystem::create_directory(dir.File("sub"));
  std::filesystem::create_symlink("b.txt", dir.File("to-b"));
  std::filesystem::create_symlink("old.txt", dir.File("to-old"));
  // none.txt is never made, so this link leads nowhere.
  std::filesystem::create_symlink("none.txt", dir.File("dangling"));
  // A hard link is a second name of the same file, with no path that leads from one to the other.
  // Comparing paths, even resolved ones, cannot find it; the files themselves have to be compared.
  std::filesystem::create_hard_link(dir.File("a.txt"), dir.File("hard.txt"));
  // The name none also stands as an input in the case of the folder. A run that read its inputs
  // first would end with status 2 for a missing file, so the expected 64 shows that the output is
  // checked before.
  const std::string a = dir.File("a.txt"), b = dir.File("b.txt"), none = dir.File("none.txt");
  const std::string input = "; an output may not replace an input, name another file\n";
  const std::string shared = " name the same file; give each output a file of its own\n";
  const std::string twice =
      " are the same file, whose pairs would be tested twice; give each file once\n";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string errors;
  };
  const Case cases[] = {
      {"the reference",
       {"-o", a, a, b},
       "procrustes: -o \"" + a + "\" is the reference \"" + a + "\"" + input},
      {"the target through a link",
       {"--json", dir.File("to-b"), a, b},
       "procrustes: --json \"" + dir.File("to-b") + "\" is the target \"" + b + "\"" + input},
      {"the target by another spelling",
       {a, b, "-o", dir.File("sub/../b.txt")},
       "procrustes: -o \"" + dir.File("sub/../b.txt") + "\" is the target \"" + b + "\"" + input},
      {"a second name (a hard link) of the reference",
       {"-o", dir.File("hard.txt"), a, b},
       "procrustes: -o \"" + dir.File("hard.txt") + "\" is the reference \"" + a + "\"" + input},
      {"the strata file",
       {"--strata", dir.File("strata.txt"), "-o", dir.File("strata.txt"), a, b},
       "procrustes: -o \"" + dir.File("strata.txt") + "\" is the strata file \"" +
           dir.File("strata.txt") + "\"" + input},
      {"a file of --matrix",
       {"--matrix", "--json", b, a, b},
       "procrustes: --json \"" + b + "\" is the data file \"" + b + "\"" + input},
      {"-o and --json one new file",
       {"-o", dir.File("new.txt"), "--json", dir.File("new.txt"), a, b},
       "procrustes: -o \"" + dir.File("new.txt") + "\" and --json \"" + dir.File("new.txt") + "\"" +
           shared},
      {"-o and --json one new file by two spellings",
       {"-o", dir.File("new.txt"), "--json", dir.File("sub/../new.txt"), a, b},
       "procrustes: -o \"" + dir.File("new.txt") + "\" and --json \"" + dir.File("sub/../new.txt") +
           "\"" + shared},
      {"-o and --json one file, and a link to it",
       {"-o", dir.File("old.txt"), "--json", dir.File("to-old"), a, b},
       "procrustes: -o \"" + dir.File("old.txt") + "\" and --json \"" + dir.File("to-old") + "\"" +
           shared},
      {"a folder, before the files are read",
       {"-o", dir.File("sub"), none, b},
       "procrustes: -o \"" + dir.File("sub") + "\" is a folder; name the file to write\n"},
      {"a name that ends in a slash",
       {"--json", dir.File("new/"), a, b},
       "procrustes: --json \"" + dir.File("new/") + "\" is a folder; name the file to write\n"},
      {"a link to no file",
       {"-o", dir.File("dangling"), a, b},
       "procrustes: -o \"" + dir.File("dangling") +
           "\" is a link to a file that does not exist; name the file to write\n"},
      {"a file as a folder on the way",
       {"-o", a + "/r.txt", a, b},
       "procrustes: -o \"" + a +
           "/r.txt\" cannot be written: a part of the path is not a folder\n"},
      {"--matrix with one file twice",
       {"--matrix", a, b, dir.File("sub/../a.txt")},
       "procrustes: --matrix: \"" + a + "\" and \"" + dir.File("sub/../a.txt") + "\"" + twice},
      {"--matrix with a file and a link to it",
       {"--matrix", "-N", "9", b, a, dir.File("to-b")},
       "procrustes: --matrix: \"" + b + "\" and \"" + dir.File("to-b") + "\"" + twice},
  };
  // Taken once for all cases: since each must leave the folder as it was, none needs to set it up
  // again.
  const auto before = Snapshot(dir.path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandRun run = RunCommand(PROCRUSTES_BINARY, c.arguments);
    // The status of a wrong command line, not that of bad data: what is refused is the way the
    // program was called.
    EXPECT_EQ(run.status, 64);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, c.errors);
    // Also catches a file made on the way and left behind, as the snapshot lists every entry.
    EXPECT_EQ(Snapshot(dir.path), before);
  }
}

// The new file is made in the output's folder, so a folder closed to the user refuses it, as a
// file the user may not write does.
TEST(CommandLine, RefusesAnOutputThisUserMayNotWrite) {
  TempDir dir;
  // Run from a copy, which nobody can reach wherever the checkout is.
  const std::string binary = dir.File("procrustes");
  std::filesystem::copy_file(PROCRUSTES_BINARY, binary);
  dir.Write("a.txt", ConfigurationText(RandomTable(5, 2, 3)));
  dir.Write("b.txt", ConfigurationText(RandomTable(5, 2, 4)));
  std::filesystem::create_directory(dir.File("closed"));
  std::filesystem::create_directory(dir.File("open"));
  std::filesystem::create_directory(dir.File("shared"));
  // The files are written before the permissions are set, since a user other than root could not
  // add one to a folder of mode 0555.
  dir.Write("closed/old.txt", "x");
  // The folder around this file is open to all, so a new file could be put in its place. The
  // refusal must therefore come from the mode of the file itself.
  dir.Write("open/read-only.txt", "x");
  // The file may be written by anyone, but its folder gets the sticky bit, under which only the
  // owner of the file or of the folder may replace or remove it.
  dir.Write("shared/theirs.txt", "x");
  // The modes are set by chmod and not left to the umask of whoever runs the tests. The empty name
  // is the temporary folder itself, which must be open for the unprivileged user to reach anything
  // in it.
  for (const auto& [name, mode] : {std::pair{"", 0755},
                                   {"procrustes", 0755},
                                   {"a.txt", 0644},
                                   {"b.txt", 0644},
                                   {"closed/old.txt", 0666},
                                   {"closed", 0555},
                                   {"open", 0777},
                                   {"open/read-only.txt", 0444},
                                   {"shared", 01777},
                                   {"shared/theirs.txt", 0666}})
    ASSERT_EQ(chmod((dir.path + "/" + name).c_str(), static_cast<mode_t>(mode)), 0) << name;
  const std::string a = dir.File("a.txt"), b = dir.File("b.txt");
  const std::string closed = " cannot be written: its folder \"" + dir.File("closed") +
                             "\" takes no new file (permission denied), and the output is written "
                             "to a new file there first\n";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string errors;
    bool ownedByAnother = false;  // needs the run as nobody, which only root can start
  };
  const Case cases[] = {
      {"a new file in a closed folder",
       {"-o", dir.File("closed/r.txt"), a, b},
       "procrustes: -o \"" + dir.File("closed/r.txt") + "\"" + closed},
      {"a file it may write in a closed folder",
       {"--json", dir.File("closed/old.txt"), a, b},
       "procrustes: --json \"" + dir.File("closed/old.txt") + "\"" + closed},
      {"a read-only file",
       {"-o", dir.File("open/read-only.txt"), a, b},
       "procrustes: -o \"" + dir.File("open/read-only.txt") +
           "\" cannot be written: permission denied\n"},
      {"a read-only input, named as the input rather than as read-only",
       {"-o", dir.File("open/read-only.txt"), dir.File("open/read-only.txt"), b},
       "procrustes: -o \"" + dir.File("open/read-only.txt") + "\" is the reference \"" +
           dir.File("open/read-only.txt") +
           "\"; an output may not replace an input, name another file\n"},
      {"another user's file in a folder of shared files",
       {"-o", dir.File("shared/theirs.txt"), a, b},
       "procrustes: -o \"" + dir.File("shared/theirs.txt") +
           "\" cannot be written: only its owner may replace it in a folder of shared files "
           "(sticky)\n",
       true},
  };
  // The cases run without root's rights, since root may write in spite of the permission bits and
  // would not be refused.
  CommandSetting nobody;
  nobody.unprivileged = true;
  const auto before = Snapshot(dir.path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Run by another user, the file is its own, which it may replace.
    if (c.ownedByAnother && geteuid() != 0) continue;
    CommandRun run = RunCommand(binary, c.arguments, nobody);
    EXPECT_EQ(run.status, 64);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, c.errors);
    // The snapshot holds the permissions too, so a run that loosened a mode to get its way would
    // be caught.
    EXPECT_EQ(Snapshot(dir.path), before);
  }
}

// A run that ends without its outputs leaves the files of an earlier run byte for byte, and no
// new file beside them.
TEST(CommandLine, AnExistingOutputIsAsItWasAfterAFailedOrInterruptedRun) {
  TempDir dir;
  dir.Write("a.txt", ConfigurationText(RandomTable(5, 2, 3)));
  dir.Write("b.txt", ConfigurationText(RandomTable(5, 2, 4)));
  dir.Write("flat.txt", "1 2\n1 2\n1 2\n1 2\n1 2\n");
  // The third row holds a word in place of a number, so the run fails while reading the target.
  dir.Write("bad.txt", "1 2\n3 4\n5 abc\n7 8\n9 1\n");
  dir.Write("big-a.txt", ConfigurationText(RandomTable(300, 3, 8)));
  dir.Write("big-b.txt", ConfigurationText(RandomTable(300, 3, 9)));
  // The earlier outputs that must survive. Each case names both as its outputs, so losing either
  // one shows.
  dir.Write("r.txt", "the results of an earlier run\n");
  dir.Write("r.json", "{\"an earlier\": \"document\"}\n");
  const std::string bigA = dir.File("big-a.txt"), bigB = dir.File("big-b.txt");
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    CommandSetting setting;
  };
  // Three settings for the run: an interrupt after half a second, a file-size limit too small for
  // both outputs, and one that lets the first output through but not the second.
  CommandSetting interrupted, limited, limitedBetween;
  interrupted.interruptAfterMs = 500;
  // Less than either output needs, so the write of the results file already fails.
  limited.fileSizeLimit = 4096;
  // Room for the results file (some 30 kB) but not the JSON document (some 90 kB): neither is
  // replaced.
  limitedBetween.fileSizeLimit = 50000;
  const Case cases[] = {
      {"a bad value in the target", {dir.File("a.txt"), dir.File("bad.txt")}, 106, {}},
      {"a failure in the test",
       {"-N", "199", SourcePath("tests/data/cube.txt"), SourcePath("tests/data/cube-rotated.txt")},
       205,
       {}},
      {"a failing pair of --matrix",
       {"--matrix", "-N", "9", dir.File("a.txt"), dir.File("b.txt"), dir.File("flat.txt")},
       200,
       {}},
      {"Ctrl-C in a long test", {"-N", "100000000", bigA, bigB}, 255, interrupted},
      {"Ctrl-C in a long test of --matrix",
       {"--matrix", "-N", "100000000", bigA, bigB},
       255,
       interrupted},
      {"a file-size limit", {"-N", "0", bigA, bigB}, 101, limited},
      {"a file-size limit that one output fits", {"-N", "0", bigA, bigB}, 101, limitedBetween},
  };
  // Holds the two old outputs along with the inputs, so one comparison after each case shows both
  // that they are unchanged and that no new file is left.
  const auto before = Snapshot(dir.path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = {"-o", dir.File("r.txt"), "--json", dir.File("r.json")};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    CommandRun run = RunCommand(PROCRUSTES_BINARY, arguments, c.setting);
    EXPECT_EQ(run.status, c.status) << run.errors;
    EXPECT_EQ(run.output, "");
    // In the case where one output fits, this demands all or nothing: the results file was
    // complete, yet it may not replace the old one when the document fails.
    EXPECT_EQ(Snapshot(dir.path), before);
  }
  // The same limit with room for both: the outputs are replaced.
  CommandSetting roomy;
  // One megabyte, enough for both outputs, which shows that a limit as such is not what stops the
  // runs above.
  roomy.fileSizeLimit = 1 << 20;
  CommandRun fits = RunCommand(
      PROCRUSTES_BINARY,
      {"-o", dir.File("r.txt"), "--json", dir.File("r.json"), "-N", "0", bigA, bigB}, roomy);
  EXPECT_EQ(fits.status, 0) << fits.errors;
  // The sizes prove that the limits above did what the cases say: the results file is larger than
  // 4096 bytes and smaller than 50000, and the document is larger than 50000. If the format
  // changes, these checks tell that the limits need new values.
  EXPECT_GT(dir.Read("r.txt").size(), 4096u);
  EXPECT_LT(dir.Read("r.txt").size(), 50000u);
  EXPECT_GT(dir.Read("r.json").size(), 50000u);
}

// Replacing a file by a new one could lose its permissions, its owner or the link that leads to
// it. The test sets each of these apart from what a new file would get and checks that they are
// still there after the run.
TEST(CommandLine, ReplacesAFileWholeKeepingItsPermissionsAndItsLinks) {
  const std::string examples = SourcePath("examples/");
  const std::vector<std::string> inputs = {"-N", "998", examples + "ordination.txt",
                                           examples + "survey.txt"};
  const std::string expected = ReadFileBytes(examples + "results.txt");
  TempDir dir;
  std::filesystem::create_directory(dir.File("sub"));
  // Much longer than the results, so a remainder of the old text would show.
  dir.Write("old.txt", std::string(20000, 'x'));
  dir.Write("sub/target.txt", "x");
  ASSERT_EQ(chmod(dir.File("old.txt").c_str(), 0640), 0);
  // Root may give the new file the old one's owner, and does.
  const bool root = geteuid() == 0;
  if (root) {
    // Changing the owner needs root, so this part is left out for other users. The ids only have
    // to differ from root's own.
    ASSERT_EQ(chown(dir.File("old.txt").c_str(), 65534, 65534), 0);
  }
  // An unusual mode, which a newly made file would not have by chance.
  ASSERT_EQ(chmod(dir.File("sub/target.txt").c_str(), 0604), 0);
  // The target is relative to the link's folder. It is compared as text at the end, so a link made
  // anew with a full path would fail.
  std::filesystem::create_symlink("sub/target.txt", dir.File("link.txt"));
  // Longer than the dialogue's 255 characters, in the name and in the folders.
  std::string deep = dir.path;
  // Three folders of 100 characters, with their slashes, add 303 to the path. Each part stays
  // below the 255 that file systems commonly allow for one name.
  for (int k = 0; k < 3; ++k) deep += "/" + std::string(100, 'd');
  std::filesystem::create_directories(deep);
  const std::string longName = deep + "/" + std::string(150, 'r') + ".txt";
  // The mask can only be read by setting another, so it is set to 0 and put back at once. It
  // decides the mode expected of a new file: with 022, 0666 becomes 0644.
  mode_t mask = umask(0);
  umask(mask);
  // The output as named and the file that must receive it differ only for the link.
  struct Case {
    const char* name;
    std::string output;  // as given to -o
    std::string file;    // where the results must be
    unsigned mode;
  };
  const Case cases[] = {
      {"a file of other permissions", dir.File("old.txt"), dir.File("old.txt"), 0640},
      {"a link", dir.File("link.txt"), dir.File("sub/target.txt"), 0604},
      {"a new file, with a name of 400 characters", longName, longName, 0666u & ~mask},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = {"-o", c.output};
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    CommandRun run = RunCommand(PROCRUSTES_BINARY, arguments);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(ReadFileBytes(c.file), expected);
    // For the two files that existed this is the mode given to them above; for the new one it is
    // what the mask leaves of 0666.
    EXPECT_EQ(ModeOf(c.file), c.mode);
  }
  struct stat replaced;
  ASSERT_EQ(stat(dir.File("old.txt").c_str(), &replaced), 0);
  if (root) {
    EXPECT_EQ(replaced.st_uid, 65534u);
    EXPECT_EQ(replaced.st_gid, 65534u);
  }
  // The results went through the link into its target. Had the new file been put in place of the
  // link itself, a plain file would stand here and the target would keep its old text.
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.txt")));
  EXPECT_EQ(std::filesystem::read_symlink(dir.File("link.txt")).string(), "sub/target.txt");
  // --json takes the long name too, and nothing but the outputs is left.
  CommandRun json = RunCommand(PROCRUSTES_BINARY, {"--json", longName + ".json", inputs[0],
                                                   inputs[1], inputs[2], inputs[3]});
  EXPECT_EQ(json.status, 0) << json.errors;
  std::vector<std::string> apart = {"--json", "-"};
  apart.insert(apart.end(), inputs.begin(), inputs.end());
  // The document in the long-named file must be the one that the same call writes to standard
  // output.
  EXPECT_EQ(ReadFileBytes(longName + ".json"), RunCommand(PROCRUSTES_BINARY, apart).output);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(deep))
    left.push_back(entry.path().filename().string());
  // The order in which a folder is listed is not fixed, so the names are sorted before the
  // comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{std::string(150, 'r') + ".txt",
                                            std::string(150, 'r') + ".txt.json"}));
}

// The last to finish wins; none is spliced from several. The runs' outputs differ in length, so
// that a file written in place by several at once would show pieces of more than one.
TEST(CommandLine, RunsSideBySideEachLeaveAWholeOutput) {
  TempDir dir;
  // Within this test the name hides the table of dialogue runs above.
  constexpr int Runs = 50;
  std::vector<std::vector<std::string>> inputs(Runs);
  for (int k = 0; k < Runs; ++k) {
    const std::string a = "a" + std::to_string(k) + ".txt", b = "b" + std::to_string(k) + ".txt";
    // The rows go from 10 to 990 in steps of 20, and the seeds 2k + 100 and 2k + 101 are used once
    // each. With two columns a results file has 4n + 22 lines, so the outputs run from 62 lines to
    // 3982 and no two are alike in length.
    dir.Write(a, ConfigurationText(RandomTable(10 + 20 * k, 2, 2 * k + 100)));
    dir.Write(b, ConfigurationText(RandomTable(10 + 20 * k, 2, 2 * k + 101)));
    // One thread for each program, as 50 of them run at once.
    inputs[k] = {"-N", "9", "--threads", "1", dir.File(a), dir.File(b)};
  }
  // Sized before the threads start: each writes to its own element, so no lock is needed and
  // nothing is moved meanwhile. The -1 would show a run that never gave a status.
  std::vector<int> statuses(Runs, -1);
  std::vector<std::string> results(Runs), documents(Runs);
  std::vector<std::thread> runs;
  for (int k = 0; k < Runs; ++k)
    runs.emplace_back([&, k] {
      // All the runs name the same two outputs, which is what makes them compete.
      std::vector<std::string> arguments = {"-o", dir.File("shared.txt"), "--json",
                                            dir.File("shared.json")};
      arguments.insert(arguments.end(), inputs[k].begin(), inputs[k].end());
      statuses[k] = RunCommand(PROCRUSTES_BINARY, arguments).status;
    });
  // The statuses and the shared files are complete only after all threads have ended.
  for (std::thread& run : runs) run.join();
  EXPECT_EQ(statuses, std::vector<int>(Runs, 0));
  // What each run gives alone, on standard output.
  for (int k = 0; k < Runs; ++k) {
    // Run one after the other now, and to standard output, so nothing can disturb them or the
    // shared files.
    results[k] = RunCommand(PROCRUSTES_BINARY, inputs[k]).output;
    std::vector<std::string> json = {"--json", "-"};
    json.insert(json.end(), inputs[k].begin(), inputs[k].end());
    documents[k] = RunCommand(PROCRUSTES_BINARY, json).output;
  }
  // Any run may have been the last, so the file has only to equal one of the 50 outputs. The two
  // files are checked apart and may come from different runs.
  EXPECT_NE(std::find(results.begin(), results.end(), dir.Read("shared.txt")), results.end());
  EXPECT_NE(std::find(documents.begin(), documents.end(), dir.Read("shared.json")),
            documents.end());
  std::size_t others = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
    const std::string name = entry.path().filename().string();
    // The names of the inputs start with a or b, so what is counted here is neither an input nor
    // one of the two outputs, such as a file written on the way and left behind.
    others += name != "shared.txt" && name != "shared.json" && name[0] != 'a' && name[0] != 'b';
  }
  EXPECT_EQ(others, 0u);
}

}  // namespace procrustes::test
