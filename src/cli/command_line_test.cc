// The command line's options: what each sets, and the usage errors in words.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "system/run_error.h"

namespace procrustes {
namespace {

// Hands ParseCommandLine the words as a program's main would get them: the program name first, a
// null pointer last. {"a", "b"} becomes an argc of 3 and four pointers. `words` is taken by value
// because argv needs writable characters, and this copy owns them until the call returns.
bool Parse(std::vector<std::string> words, CommandLine& line, std::string& problem) {
  // Must come before any pointer is taken: the insertion moves the strings, and a short string
  // keeps its characters inside itself, so earlier pointers would dangle.
  words.insert(words.begin(), "procrustes");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The closing null is left out of the count, so argv[argc] is null as the language promises for
  // main.
  return ParseCommandLine(static_cast<int>(argv.size()) - 1, argv.data(), line, &problem);
}

// Each row is parsed into a fresh CommandLine and nearly all its settings are compared, including
// those the row doesn't mention. A row therefore also shows that its options leave the other
// defaults alone.
TEST(ParseCommandLine, SetsWhatEachOptionSays) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::int32_t arrangements;
    std::string results, json;
    std::uint32_t seed;
    int threads;
    bool distribution;
    DataFormat format;
    // The members from here on have defaults, so a row may stop at `format`. The rows are filled
    // by position: one that sets `header` has to spell out `rotationOnly` and `strata` first, as
    // the last two do.
    bool rotationOnly = false;
    std::string strata = "";
    Presence header = Presence::Detect, rowNames = Presence::Detect;
  };
  // -N counts shuffles while `arrangements` also counts the observed one, so 9 gives 10 and the
  // abbreviated --perm 5 gives 6. Zero is the exception and stays 0 rather than becoming 1. The
  // largest -N, 2147483646, gives 2147483647, the top of std::int32_t; one more could not be held.
  // --arrangements is stored as given, so 1 stays 1.
  const Case cases[] = {
      {"defaults: 999 shuffles", {"a", "b"}, 1000, "", "", 0, 0, false, DataFormat::Detect},
      {"-N counts shuffles", {"-N", "9", "a", "b"}, 10, "", "", 0, 0, false, DataFormat::Detect},
      {"-N 0 is no test",
       {"--permutations=0", "a", "b"},
       0,
       "",
       "",
       0,
       0,
       false,
       DataFormat::Detect},
      {"the largest -N",
       {"-N2147483646", "a", "b"},
       2147483647,
       "",
       "",
       0,
       0,
       false,
       DataFormat::Detect},
      {"--arrangements is the dialogue's count",
       {"--arrangements", "1", "a", "b"},
       1,
       "",
       "",
       0,
       0,
       false,
       DataFormat::Detect},
      {"every option, after the files too",
       {"a", "-o", "r.txt", "--json", "-", "b", "--seed", "4294967295", "--threads", "3",
        "--distribution", "--format", "tsv"},
       1000,
       "r.txt",
       "-",
       4294967295u,
       3,
       true,
       DataFormat::Tsv},
      {"-- ends the options", {"--", "-a", "-b"}, 1000, "", "", 0, 0, false, DataFormat::Detect},
      {"a unique prefix of a long option",
       {"--perm", "5", "--form=blank", "a", "b"},
       6,
       "",
       "",
       0,
       0,
       false,
       DataFormat::Blank},
      {"write.csv2's form, a header, no row names",
       {"--format=csv2", "--header", "yes", "--row-names", "none", "a", "b"},
       1000,
       "",
       "",
       0,
       0,
       false,
       DataFormat::Csv2,
       false,
       "",
       Presence::Yes,
       Presence::No},
      {"no header, row names",
       {"--header=no", "--row-names=first", "a", "b"},
       1000,
       "",
       "",
       0,
       0,
       false,
       DataFormat::Detect,
       false,
       "",
       Presence::No,
       Presence::Yes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandLine line;
    std::string problem;
    // A failed ASSERT leaves the whole test, not just this row, since the settings of a refused
    // line would mean nothing. The parser's own words are printed to say why.
    ASSERT_TRUE(Parse(c.words, line, problem)) << problem;
    EXPECT_EQ(line.arrangements, c.arrangements);
    EXPECT_EQ(line.results, c.results);
    EXPECT_EQ(line.json, c.json);
    EXPECT_EQ(line.seed, c.seed);
    EXPECT_EQ(line.threads, c.threads);
    EXPECT_EQ(line.distribution, c.distribution);
    EXPECT_EQ(line.format, c.format);
    EXPECT_EQ(line.rotationOnly, c.rotationOnly);
    EXPECT_EQ(line.strata, c.strata);
    EXPECT_EQ(line.header, c.header);
    EXPECT_EQ(line.rowNames, c.rowNames);
    EXPECT_FALSE(line.help);
  }
  // The table has no columns for the two file names, so its "--" row shows only that the words are
  // accepted. This parse shows where they go: after "--" even words with a leading dash are files,
  // in their order.
  CommandLine files;
  std::string problem;
  ASSERT_TRUE(Parse({"--", "-a", "-b"}, files, problem));
  EXPECT_EQ(files.reference, "-a");
  EXPECT_EQ(files.target, "-b");
}

// With --matrix the file names go to `files`, in the order given and however the options are mixed
// in. Without it `files` stays empty, as the last row checks.
TEST(ParseCommandLine, MatrixTakesEveryFileAndStrataFromAColumn) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    bool matrix;
    std::vector<std::string> files;
    std::string strataColumn, results;
  };
  // --strata-col is no exact option, but it begins only --strata-column, so it is taken as that
  // one. In the second row "-o" and its value sit between files and must not be counted among
  // them: a, b, c and d remain.
  const Case cases[] = {
      {"two files", {"--matrix", "a", "b"}, true, {"a", "b"}, "", ""},
      {"files around the options, the table to a file",
       {"a", "--matrix", "b", "-o", "t.csv", "c", "--strata-column=block", "d"},
       true,
       {"a", "b", "c", "d"},
       "block",
       "t.csv"},
      {"a strata column for one analysis",
       {"--strata-col", "plot", "a", "b"},
       false,
       {},
       "plot",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandLine line;
    std::string problem;
    ASSERT_TRUE(Parse(c.words, line, problem)) << problem;
    EXPECT_EQ(line.matrix, c.matrix);
    EXPECT_EQ(line.files, c.files);
    EXPECT_EQ(line.strataColumn, c.strataColumn);
    EXPECT_EQ(line.results, c.results);
  }
}

// One word and no data files must be enough here, although an ordinary analysis is refused without
// its two files. Each word must also set its own flag and leave the other unset.
TEST(ParseCommandLine, HelpAndVersionNeedNoFiles) {
  for (const char* word : {"-h", "--help", "--version"}) {
    SCOPED_TRACE(word);
    CommandLine line;
    std::string problem;
    ASSERT_TRUE(Parse({word}, line, problem)) << problem;
    // The word is made a std::string because comparing two char pointers would compare addresses,
    // not text.
    EXPECT_EQ(line.help, std::string(word) != "--version");
    EXPECT_EQ(line.version, std::string(word) == "--version");
  }
}

// The whole message is compared, so a change of wording in the parser has to be made here too. It
// also shows which complaint wins when a line could draw several.
TEST(ParseCommandLine, RefusesInWords) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    const char* problem;
  };
  // The number rows stand just outside the ranges: 2147483647 is one above the largest -N, and
  // 4294967296 one above the largest std::uint32_t. In "-N -1" the second word is read as the
  // value, not as an option. The two counts are refused even when they agree, as -N 9 and
  // --arrangements 10 do. The --matrix --distribution row gives --json as well, so that the
  // complaint about a missing --json cannot come first.
  const Case cases[] = {
      {"an unknown long option", {"--bogus=3", "a", "b"}, "option \"--bogus\" is unknown"},
      {"an unknown short option", {"-x", "a", "b"}, "option \"-x\" is unknown"},
      {"a value given to a flag",
       {"--distribution=yes", "a", "b"},
       "option \"--distribution\" takes no value"},
      {"a missing value", {"a", "b", "-N"}, "option \"-N\" needs a value"},
      {"a missing long value", {"a", "b", "--json"}, "option \"--json\" needs a value"},
      {"a count that is no number",
       {"-N", "1e3", "a", "b"},
       "-N takes a whole number from 0 to 2147483646, not \"1e3\""},
      {"a negative count",
       {"-N", "-1", "a", "b"},
       "-N takes a whole number from 0 to 2147483646, not \"-1\""},
      {"a count too large",
       {"-N", "2147483647", "a", "b"},
       "-N takes a whole number from 0 to 2147483646, not \"2147483647\""},
      {"a seed too large",
       {"--seed", "4294967296", "a", "b"},
       "--seed takes a whole number from 0 to 4294967295, not \"4294967296\""},
      {"no threads",
       {"--threads", "0", "a", "b"},
       "--threads takes a whole number from 1 to 65535, not \"0\""},
      {"an unknown form",
       {"--format", "xlsx", "a", "b"},
       "--format takes csv, csv2, tsv or blank, not \"xlsx\""},
      {"a header neither there nor not",
       {"--header", "maybe", "a", "b"},
       "--header takes yes or no, not \"maybe\""},
      {"row names by number",
       {"--row-names", "1", "a", "b"},
       "--row-names takes first or none, not \"1\""},
      {"both counts",
       {"-N", "9", "--arrangements", "10", "a", "b"},
       "-N and --arrangements both count the test; give one"},
      {"two documents on standard output",
       {"-o", "-", "--json", "-", "a", "b"},
       "-o - and --json - cannot both go to standard output"},
      {"a distribution without JSON",
       {"--distribution", "a", "b"},
       "--distribution goes into the JSON document; give --json FILE too"},
      {"an empty results name",
       {"-o", "", "a", "b"},
       "-o needs a file name (- for standard output)"},
      {"one file", {"a"}, "two data files are needed, REFERENCE and TARGET"},
      {"three files",
       {"a", "b", "c"},
       "only two data files are taken, REFERENCE and TARGET; \"c\" is one too many"},
      {"one file for many pairs",
       {"--matrix", "a"},
       "--matrix needs two data files or more, not 1"},
      {"both kinds of strata",
       {"--strata", "s.txt", "--strata-column", "block", "a", "b"},
       "--strata and --strata-column both give the strata; give one"},
      {"an empty column name",
       {"--strata-column=", "a", "b"},
       "--strata-column needs the name of a column of the reference's header"},
      {"a distribution of many pairs",
       {"--matrix", "--distribution", "--json", "-", "a", "b"},
       "--distribution is for one analysis; --matrix keeps no statistics of arrangements"},
      {"two outputs on standard output for many pairs",
       {"--matrix", "-o", "-", "--json", "-", "a", "b"},
       "-o - and --json - cannot both go to standard output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandLine line;
    std::string problem;
    // EXPECT rather than ASSERT, so one wrong row doesn't hide the rest. If a line is wrongly
    // accepted, the comparison below shows what was written to `problem`, if anything.
    EXPECT_FALSE(Parse(c.words, line, problem));
    EXPECT_EQ(problem, c.problem);
  }
}

// The two accepted lines come first, then the options each mode refuses. Both modes build their
// messages around the refused option's name, so the rows check that name along with the fixed
// words.
TEST(ParseCommandLine, TheNonSymmetricFitAndItsApplicationTakeOnlyTheirOptions) {
  CommandLine fit;
  std::string problem;
  ASSERT_TRUE(Parse({"--asymmetric", "--no-scale", "--save-fit", "f.json", "a", "b"}, fit, problem))
      << problem;
  EXPECT_TRUE(fit.asymmetric && fit.noScale);
  EXPECT_EQ(fit.saveFit, "f.json");
  CommandLine apply;
  ASSERT_TRUE(
      Parse({"--apply", "f.json", "-o", "out.csv", "--format", "tsv", "new.tsv"}, apply, problem))
      << problem;
  EXPECT_EQ(apply.apply, "f.json");
  // When a fit is applied, the single data file is the target, which is where CheckFiles looks for
  // the new rows.
  EXPECT_EQ(apply.target, "new.tsv");
  EXPECT_EQ(apply.results, "out.csv");
  struct Case {
    const char* name;
    std::vector<std::string> words;
    const char* problem;
  };
  // --asymmetric with --matrix is given three files, and the answer must name the option, not the
  // count of files. The last two rows give --apply exactly one data file, so only the extra option
  // is left to refuse.
  const Case cases[] = {
      {"--no-scale alone",
       {"--no-scale", "a", "b"},
       "--no-scale is for the non-symmetric fit; give --asymmetric too"},
      {"--save-fit alone",
       {"--save-fit", "f.json", "a", "b"},
       "--save-fit is for the non-symmetric fit; give --asymmetric too"},
      {"a test asked of the non-symmetric fit",
       {"--asymmetric", "-N", "99", "a", "b"},
       "--asymmetric fits one pair and runs no test: it takes no -N or --arrangements; its "
       "figures go to --json or --save-fit"},
      {"a results file asked of it",
       {"--asymmetric", "-o", "r.txt", "a", "b"},
       "--asymmetric fits one pair and runs no test: it takes no -o (the results file is the "
       "symmetric analysis's); its figures go to --json or --save-fit"},
      {"many pairs",
       {"--asymmetric", "--matrix", "a", "b", "c"},
       "--asymmetric fits one pair and runs no test: it takes no --matrix; its figures go to "
       "--json or --save-fit"},
      {"two documents on standard output",
       {"--asymmetric", "--save-fit", "-", "--json", "-", "a", "b"},
       "--save-fit - and --json - cannot both go to standard output"},
      {"an empty fit name", {"--apply", "", "new"}, "--apply needs a file name"},
      {"two files to apply to",
       {"--apply", "f.json", "a", "b"},
       "--apply takes one data file of new rows, not 2"},
      {"a fit while applying one",
       {"--apply", "f.json", "--asymmetric", "new"},
       "--apply writes the new rows' coordinates and takes no --asymmetric (-o, --format, "
       "--header and --row-names it takes)"},
      {"a JSON document while applying",
       {"--apply", "f.json", "--json", "x.json", "new"},
       "--apply writes the new rows' coordinates and takes no --json (-o, --format, --header and "
       "--row-names it takes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandLine line;
    // `problem` is shared by the rows here. Their messages all differ, so text left from an
    // earlier row cannot pass for the expected one.
    EXPECT_FALSE(Parse(c.words, line, problem));
    EXPECT_EQ(problem, c.problem);
  }
}

TEST(HelpText, NamesEveryOption) {
  const std::string& help = HelpText();
  for (const char* option : {"-N, --permutations",
                             "--arrangements",
                             "-o, --results",
                             "--json",
                             "--distribution",
                             "--seed",
                             "--threads",
                             "--format",
                             "--rotation-only",
                             "--strata",
                             "--strata-column",
                             "--matrix",
                             "--header",
                             "--row-names",
                             "csv2",
                             "holm",
                             "-h, --help",
                             "--version",
                             "64",
                             "Exit status"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
  // Every line fits a terminal of 80 columns.
  std::size_t start = 0;
  // `end - start` is the line's length in bytes without its newline, so 79 passes and 80 fails,
  // keeping the last column free. Starting again at end + 1 steps over the newline; an empty line
  // measures 0.
  for (std::size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
}

// The statuses the help promises are codes of the one table, which the command line exits with.
TEST(HelpText, EveryExitStatusIsACodeOfTheTable) {
  const std::string& help = HelpText();
  // Only the text between these two headings is searched, so numbers elsewhere in the help are not
  // taken for statuses. Renaming or reordering the headings breaks the test.
  std::size_t from = help.find("Exit status:"), to = help.find("Examples:");
  // Both positions bound the loop below, so it must not run with npos in either. Having
  // "Examples:" after the slice also keeps the looks at help[end] and help[end + 1] inside the
  // string.
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  std::vector<int> statuses;
  for (std::size_t i = from; i < to; ++i) {
    // The cast is needed because std::isdigit is undefined for a negative value, which a plain
    // char may hold for a byte outside ASCII.
    if (!std::isdigit(static_cast<unsigned char>(help[i]))) continue;
    std::size_t end = i;
    while (end < to && std::isdigit(static_cast<unsigned char>(help[end]))) ++end;
    // Numbers of words ("6552 rows") are no statuses: a status is followed by a blank and a word.
    if (help.compare(end, 1, " ") == 0 && std::isalpha(static_cast<unsigned char>(help[end + 1])) &&
        help.compare(end + 1, 4, "rows") != 0)
      statuses.push_back(std::stoi(help.substr(i, end - i)));
    // Continues after the whole run of digits; otherwise the 4 of "64 " would be read as a status
    // of its own.
    i = end;
  }
  // Guards the loop below, which would pass without checking anything if the scan found no
  // statuses. It is a lower bound, so more may be added to the help.
  EXPECT_GE(statuses.size(), 10u);
  for (int status : statuses) {
    bool known = false;
    // `known` stays true once a code matches, so the order of the table does not matter.
    for (const RunErrorEntry& entry : RunErrorTable) known = known || entry.code == status;
    EXPECT_TRUE(known) << status;
  }
}

}  // namespace
}  // namespace procrustes
