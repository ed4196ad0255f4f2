// The command line's options, its help, and one run: read, match, analyse, write.
#include "cli/command_line.h"

#include <getopt.h>

#include <atomic>
#include <vector>

#include "cli/outputs.h"
#include "cli/pairs_table.h"
#include "cli/progress.h"
#include "library/files.h"
#include "library/json.h"
#include "library/messages.h"
#include "library/procrustes.h"
#include "library/request_options.h"
#include "library/version.h"
#include "library/warnings.h"

namespace procrustes {
namespace {

enum LongOnly {
  Arrangements = 256,
  Json,
  Seed,
  Threads,
  Distribution,
  Format,
  Version,
  RotationOnly,
  StrataFile,
  StrataColumn,
  MatrixOfPairs,
  Header,
  RowNames
};

const option Options[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, Version},
    {"permutations", required_argument, nullptr, 'N'},
    {"arrangements", required_argument, nullptr, Arrangements},
    {"results", required_argument, nullptr, 'o'},
    {"json", required_argument, nullptr, Json},
    {"seed", required_argument, nullptr, Seed},
    {"threads", required_argument, nullptr, Threads},
    {"distribution", no_argument, nullptr, Distribution},
    {"format", required_argument, nullptr, Format},
    {"rotation-only", no_argument, nullptr, RotationOnly},
    {"strata", required_argument, nullptr, StrataFile},
    {"strata-column", required_argument, nullptr, StrataColumn},
    {"matrix", no_argument, nullptr, MatrixOfPairs},
    {"header", required_argument, nullptr, Header},
    {"row-names", required_argument, nullptr, RowNames},
    {nullptr, 0, nullptr, 0},
};

const char ShortOptions[] = ":hN:o:";

// Decimal digits only: a count typed wrong must not run a different test.
bool ParseCount(const char* text, std::uint64_t low, std::uint64_t high, std::uint64_t* value) {
  if (*text == '\0') return false;
  std::uint64_t v = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    v = 10 * v + static_cast<std::uint64_t>(*c - '0');
    if (v > high) return false;
  }
  if (v < low) return false;
  *value = v;
  return true;
}

bool Count(const char* option, const char* text, RequestCount count, std::uint64_t* value,
           std::string* problem) {
  const auto low = static_cast<std::uint64_t>(LimitOf(count).low);
  const auto high = static_cast<std::uint64_t>(LimitOf(count).high);
  if (ParseCount(text, low, high, value)) return true;
  *problem = std::string(option) + " takes a whole number from " + std::to_string(low) + " to " +
             std::to_string(high) + ", not " + Quoted(text);
  return false;
}

// The option as typed, without a value joined to it by "=".
std::string Typed(const char* argument) {
  std::string text = argument;
  std::size_t equals = text.find('=');
  return text.rfind("--", 0) == 0 && equals != std::string::npos ? text.substr(0, equals) : text;
}

std::string OptionInError(int argc, char** argv) {
  if (optopt != 0 && optopt < 256) return std::string("-") + static_cast<char>(optopt);
  return optind - 1 < argc ? Typed(argv[optind - 1]) : "?";
}

// A known option that takes no value, by its name or a prefix of it, as getopt takes them.
bool IsFlag(const std::string& typed) {
  if (typed.rfind("--", 0) != 0 || typed.size() == 2) return false;
  std::string name = typed.substr(2);
  for (const option* o = Options; o->name != nullptr; ++o)
    if (o->has_arg == no_argument && std::string(o->name).rfind(name, 0) == 0) return true;
  return false;
}

}  // namespace

bool ParseCommandLine(int argc, char** argv, CommandLine& line, std::string* problem) {
  // 0 starts getopt afresh, for a second parse in the same process.
  optind = 0;
  opterr = 0;
  bool shufflesGiven = false, arrangementsGiven = false;
  std::uint64_t value = 0;
  for (;;) {
    optopt = 0;
    int c = getopt_long(argc, argv, ShortOptions, Options, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'h':
        line.help = true;
        break;
      case Version:
        line.version = true;
        break;
      case 'N':
        if (!Count("-N", optarg, RequestCount::Permutations, &value, problem)) return false;
        line.arrangements = value == 0 ? 0 : ArrangementsOf(value);
        shufflesGiven = true;
        break;
      case Arrangements:
        if (!Count("--arrangements", optarg, RequestCount::Arrangements, &value, problem))
          return false;
        line.arrangements = static_cast<std::int32_t>(value);
        arrangementsGiven = true;
        break;
      case 'o':
        line.results = optarg;
        if (line.results.empty()) {
          *problem = "-o needs a file name (- for standard output)";
          return false;
        }
        break;
      case Json:
        line.json = optarg;
        if (line.json.empty()) {
          *problem = "--json needs a file name (- for standard output)";
          return false;
        }
        break;
      case Seed:
        if (!Count("--seed", optarg, RequestCount::Seed, &value, problem)) return false;
        line.seed = static_cast<std::uint32_t>(value);
        break;
      case Threads:
        if (!Count("--threads", optarg, RequestCount::Threads, &value, problem)) return false;
        line.threads = static_cast<int>(value);
        break;
      case Distribution:
        line.distribution = true;
        break;
      case RotationOnly:
        line.rotationOnly = true;
        break;
      case StrataFile:
        line.strata = optarg;
        if (line.strata.empty()) {
          *problem = "--strata needs a file name";
          return false;
        }
        break;
      case StrataColumn:
        line.strataColumn = optarg;
        if (line.strataColumn.empty()) {
          *problem = "--strata-column needs the name of a column of the reference's header";
          return false;
        }
        break;
      case MatrixOfPairs:
        line.matrix = true;
        break;
      case Format:
        if (!DataFormatNamed(optarg, &line.format)) {
          *problem = "--format takes csv, csv2, tsv or blank, not " + Quoted(optarg);
          return false;
        }
        break;
      case Header:
      case RowNames: {
        const bool header = c == Header;
        const std::string answer = optarg;
        const char* yes = header ? "yes" : "first";
        const char* no = header ? "no" : "none";
        Presence& choice = header ? line.header : line.rowNames;
        if (answer == yes) {
          choice = Presence::Yes;
        } else if (answer == no) {
          choice = Presence::No;
        } else {
          *problem = std::string(header ? "--header" : "--row-names") + " takes " + yes + " or " +
                     no + ", not " + Quoted(answer);
          return false;
        }
        break;
      }
      case ':':
        *problem = "option " + Quoted(OptionInError(argc, argv)) + " needs a value";
        return false;
      default: {
        std::string typed = OptionInError(argc, argv);
        *problem = "option " + Quoted(typed) + (IsFlag(typed) ? " takes no value" : " is unknown");
        return false;
      }
    }
  }
  if (line.help || line.version) return true;
  if (shufflesGiven && arrangementsGiven) {
    *problem = "-N and --arrangements both count the test; give one";
    return false;
  }
  if (line.results == "-" && line.json == "-") {
    *problem = "-o - and --json - cannot both go to standard output";
    return false;
  }
  if (!line.strata.empty() && !line.strataColumn.empty()) {
    *problem = "--strata and --strata-column both give the strata; give one";
    return false;
  }
  if (line.distribution && line.matrix) {
    *problem = "--distribution is for one analysis; --matrix keeps no statistics of arrangements";
    return false;
  }
  if (line.distribution && line.json.empty()) {
    *problem = "--distribution goes into the JSON document; give --json FILE too";
    return false;
  }
  int files = argc - optind;
  if (line.matrix) {
    if (files < 2) {
      *problem = "--matrix needs two data files or more, not " + std::to_string(files);
      return false;
    }
    line.files.assign(argv + optind, argv + argc);
    return true;
  }
  if (files != 2) {
    *problem = files < 2 ? "two data files are needed, REFERENCE and TARGET"
                         : "only two data files are taken, REFERENCE and TARGET; " +
                               Quoted(argv[optind + 2]) + " is one too many";
    return false;
  }
  line.reference = argv[optind];
  line.target = argv[optind + 1];
  return true;
}

const std::string& HelpText() {
  static const std::string Text = std::string("procrustes ") + ProgramVersion +
                                  R"(: least-squares Procrustes fit and PROTEST

Usage: procrustes [OPTIONS] REFERENCE TARGET
       procrustes --matrix [OPTIONS] FILE FILE [FILE...]
       procrustes                 (no arguments: the interactive dialogue)

Centres both configurations, scales each to a total sum of squares of 1,
turns TARGET onto REFERENCE by the least-squares orthogonal rotation and
runs PROTEST, a permutation test of the fit. The same inputs give the same
numbers, to the last bit, on any machine and any number of cores.

REFERENCE and TARGET hold one row per observation, one value per dimension,
the same observations in the same order: values separated by blanks (the
dialogue's files), or CSV or TSV as R's write.csv/write.csv2/write.table and
pandas' to_csv write them. The form is found from the first line (a
semicolon: CSV2, with decimal commas; a comma: CSV; a tab: TSV; else
blanks); a header line (a field that is not a number) and a first column of
row names (text, R's quoted names, or the row numbers 0, 1, ... or 1, 2, ...
of a default index) are found and left out, and a line on standard error
says what was found. When both files name their rows, the names must match.
NA, NaN, ".", empty and out-of-range values are refused.

Options:
  -N, --permutations K  shuffle the target's rows K times (default 999): the
                        test compares K + 1 arrangements, the observed one
                        included, and P = (1 + k) / (K + 1), where k is the
                        number of shuffles that fit at least as well (a
                        residual sum of squares no larger). 0: no test, P is
                        NAN in the results file and null in the JSON.
      --arrangements N  count the test as the dialogue does instead: N
                        arrangements, the observed one included (N - 1
                        shuffles); 1 gives P = 1, 0 no test
  -o, --results FILE    write the results file, the same bytes the dialogue
                        writes for the same files and count, to FILE (- for
                        standard output)
      --json FILE       write the results as a JSON document (- for standard
                        output): every number in full precision, the row
                        names, the inputs
      --distribution    put the statistic (residual sum of squares) of every
                        arrangement into the JSON, the observed one first
      --seed K          start the random source at K, 0 to 4294967295
                        (default 0, where the dialogue starts)
      --threads K       use at most K cores (default: every core the process
                        may use); the numbers do not change
      --format FORM     read both files as csv, csv2 (semicolons between
                        fields, decimal commas), tsv or blank (runs of blanks
                        and tabs between values) instead of finding the form
      --header yes|no   whether the first line of each file is a header,
                        instead of finding it
      --row-names first|none
                        whether the first field of every row is its name,
                        instead of finding it
      --rotation-only   hold H to a proper rotation (no mirror image), in the
                        fit and in every arrangement of the test
      --strata FILE     shuffle rows only within strata: FILE holds one label
                        per observation, one a line, in the rows' order
      --strata-column NAME
                        the strata from the column NAME of REFERENCE's header
                        (with --matrix, the first file's), which is then no
                        column of values; another file that has the column
                        must hold the same labels in it, and leaves it out too
      --matrix          fit and test every pair of the FILEs (i < j, the i-th
                        as reference; all of the same observations) and write
                        a CSV table, one pair a row, named by the files:
                        reference,target,m12,r,rss,probability,holm,bh (holm
                        and bh: the probability adjusted over all pairs by
                        Holm's and Benjamini-Hochberg's methods) to -o FILE or
                        standard output; --json FILE: the same and the
                        matrix of m12. Takes -N, --arrangements, --seed,
                        --threads, --format, --rotation-only and the strata
  -h, --help            show this help and exit
      --version         show the version and exit

With neither -o nor --json, the results file (with --matrix, the table) goes
to standard output. With --rotation-only or strata the numbers are no longer
the dialogue's. An output file is written whole or not at all: to a new file
beside it, renamed over it when every output is complete, so a failed or
interrupted run leaves an existing file as it was.
Standard output carries only the results asked for; every message goes to
standard error, one line, "procrustes: ...".

Exit status: 0 done; 64 a wrong command line (unknown option, bad value,
missing file, a strata column the reference has not, with --matrix a file
given twice) or an output refused before any file is read (one of the inputs,
two outputs of one file, a folder, a link to no file, a missing folder or one
the user may not write in, a file the user may not write); otherwise the code
of the failure, as in the dialogue:
2 no such file, 3 no such folder, 5 access denied, 101 disk full,
106 a data file that is not a table of numbers (the message names the file,
line and column) or two files that do not match, 160 standard output closed,
200 fewer than 2 rows, no values or a configuration without variation,
203 not enough memory (the message says how many bytes are wanted and left),
205 floating-point overflow, 255 interrupted (Ctrl-C).

Examples:
  procrustes ordination.txt survey.txt
  procrustes -N 9999 --json fit.json ordination.csv survey.csv
  procrustes -o results.txt --json - --distribution ord.tsv survey.tsv
  procrustes --strata-column block ordination.csv survey.csv
  procrustes --matrix -N 9999 -o pairs.csv --json pairs.json a.csv b.csv c.csv
)";
  return Text;
}

namespace {

void ErrorLine(const std::string& words) {
  std::string line = "procrustes: " + words + "\n";
  PlatformWriteError(line.data(), line.size());
}

std::atomic<bool> InterruptRequested{false};

void StopIfInterrupted() {
  if (InterruptRequested.load()) throw Error(KeyboardInterrupt, "Main", "interrupted");
}

// The strata column is the reference's: in another file it may be missing.
DataFileOptions ReadingOptions(const CommandLine& line, bool reference) {
  DataFileOptions options;
  options.format = line.format;
  options.header = line.header;
  options.rowNames = line.rowNames;
  options.labelColumn = line.strataColumn;
  options.labelColumnOptional = !reference;
  return options;
}

// A header or row names the reader found for itself may not be what the user
// meant (a first column of numbers taken for names): say what was taken.
void NoteLayout(const Configuration& c, const DataFileLayout& layout) {
  if (!layout.headerFound && !layout.rowNamesFound) return;
  std::string words =
      "procrustes: note: " + Quoted(c.name) + ": header " + (layout.header ? "yes" : "no") +
      ", row names " +
      (layout.rowNames ? "from column " + std::to_string(layout.labelField == 1 ? 2 : 1)
                       : std::string("none")) +
      ", " + std::to_string(c.rows) + " rows x " + std::to_string(c.columns) +
      " values (--header, --row-names to say otherwise)\n";
  PlatformWriteError(words.data(), words.size());
}

Configuration ReadData(const CommandLine& line, const std::string& path, bool reference,
                       DataFileLayout* layout) {
  Configuration c = ReadDataFile(path, ReadingOptions(line, reference), layout);
  NoteLayout(c, *layout);
  return c;
}

// A --strata-column that the reference has not is a command line that cannot run.
Configuration ReadReference(const CommandLine& line, const std::string& path,
                            DataFileLayout* layout) {
  try {
    return ReadData(line, path, true, layout);
  } catch (const Error& error) {
    if (error.procedure != LabelColumnProcedure) throw;
    throw Error(UsageError, "Main", "--strata-column: the reference " + error.message);
  }
}

// A target that has the strata column too must put every row in the reference's stratum.
void MatchStrata(const CommandLine& line, const Configuration& reference,
                 const DataFileLayout& referenceLayout, const Configuration& target,
                 const DataFileLayout& targetLayout) {
  if (targetLayout.labelField == 0) return;
  for (std::size_t i = 0; i < targetLayout.labels.size(); ++i) {
    if (targetLayout.labels[i] == referenceLayout.labels[i]) continue;
    throw Error(InvalidNumericFormat, "Main",
                Quoted(target.name) + ", line " + std::to_string(targetLayout.rowLines[i]) +
                    ": row " + std::to_string(i + 1) + " is in the stratum " +
                    Quoted(targetLayout.labels[i]) + " of the column " + Quoted(line.strataColumn) +
                    " where the reference " + Quoted(reference.name) + " puts it in " +
                    Quoted(referenceLayout.labels[i]) +
                    "; the strata must be the same, in the same order");
  }
}

void SetOptions(const CommandLine& line, const DataFileLayout& referenceLayout,
                AnalysisRequest& request) {
  request.arrangements = line.arrangements;
  request.seed = line.seed;
  request.threads = line.threads;
  request.distribution = line.distribution;
  request.rotationOnly = line.rotationOnly;
  if (!line.strata.empty()) request.strata = ReadLabelFile(line.strata);
  if (!line.strataColumn.empty()) request.strata = referenceLayout.labels;
  request.interrupt = &InterruptRequested;
}

// The one warning policy of every front end: each distinct message once, counted.
void WarnDistinct(const std::vector<std::string>& messages, const std::string& before) {
  for (const SaidWarning& said : DistinctWarnings(messages)) Warn(before + said.words);
}

int Run(const CommandLine& line) {
  CheckFiles(line);
  AnalysisRequest request;
  DataFileLayout referenceLayout, targetLayout;
  request.reference = ReadReference(line, line.reference, &referenceLayout);
  StopIfInterrupted();
  request.target = ReadData(line, line.target, false, &targetLayout);
  StopIfInterrupted();
  std::vector<std::string> rowNames =
      MatchDataFiles(request.reference, request.target, &referenceLayout, &targetLayout);
  MatchStrata(line, request.reference, referenceLayout, request.target, targetLayout);
  SetOptions(line, referenceLayout, request);
  const bool textToOutput = line.results == "-" || (line.results.empty() && line.json.empty());
  request.resultsText = textToOutput || !line.results.empty();
  // On a terminal only, and cleared before anything else is said there.
  ProgressLine progress("permutation test");
  request.onProgress = [&progress](std::int64_t done, std::int64_t total) {
    progress.Update(done, total);
  };
  AnalysisResult result;
  try {
    result = Analyze(request);
  } catch (const Error& failure) {
    progress.Clear();
    // What the call said before it failed, as the bindings say it.
    WarnDistinct(failure.warnings, "");
    throw;
  }
  progress.Clear();
  WarnDistinct(result.warnings, "");
  StopIfInterrupted();
  std::vector<OutputText> outputs;
  if (!line.json.empty())
    outputs.push_back(
        {line.json, "the JSON document", ResultsJson(request, result, rowNames, result.warnings)});
  if (request.resultsText)
    outputs.push_back({textToOutput ? "-" : line.results,
                       textToOutput ? "the results" : "the results file",
                       std::move(result.resultsText)});
  WriteOutputs(outputs, InterruptRequested);
  return NormalEnd;
}

// Every pair of the files: each read and matched with those before it, then
// the library's pairs, the warnings of each pair in pair order, the outputs.
int RunMatrix(const CommandLine& line) {
  CheckFiles(line);
  std::vector<Configuration> configurations(line.files.size());
  std::vector<DataFileLayout> layouts(line.files.size());
  std::size_t named = 0;  // the first that names its rows, or else the first
  for (std::size_t k = 0; k < line.files.size(); ++k) {
    configurations[k] = k == 0 ? ReadReference(line, line.files[0], &layouts[0])
                               : ReadData(line, line.files[k], false, &layouts[k]);
    StopIfInterrupted();
    if (k == 0) continue;
    MatchDataFiles(configurations[named], configurations[k], &layouts[named], &layouts[k]);
    MatchStrata(line, configurations[0], layouts[0], configurations[k], layouts[k]);
    if (configurations[named].rowNames.empty() && !configurations[k].rowNames.empty()) named = k;
  }
  AnalysisRequest request;
  SetOptions(line, layouts[0], request);
  ProgressLine progress("pairs");
  request.onProgress = [&progress](std::int64_t done, std::int64_t total) {
    progress.Update(done, total);
  };
  PairsResult result;
  try {
    result = AnalyzePairs(configurations, request);
  } catch (const Error& failure) {
    progress.Clear();
    // What the failing pair said before it failed, as a lone run says it.
    WarnDistinct(failure.warnings, "");
    throw;
  }
  progress.Clear();
  StopIfInterrupted();
  std::vector<std::string> names;
  for (const Configuration& c : configurations) names.push_back(c.name);
  for (const PairResult& pair : result.pairs)
    WarnDistinct(pair.warnings, "the pair of " +
                                    Quoted(names[static_cast<std::size_t>(pair.reference)]) +
                                    " and " +
                                    Quoted(names[static_cast<std::size_t>(pair.target)]) + ": ");
  std::vector<OutputText> outputs;
  if (!line.json.empty())
    outputs.push_back({line.json, "the JSON document",
                       PairsJson(configurations, request, result, configurations[named].rowNames)});
  const bool tableToOutput = line.results == "-" || (line.results.empty() && line.json.empty());
  if (tableToOutput || !line.results.empty())
    outputs.push_back({tableToOutput ? "-" : line.results, "the table", PairsCsv(names, result)});
  WriteOutputs(outputs, InterruptRequested);
  return NormalEnd;
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
  CommandLine line;
  std::string problem;
  if (!ParseCommandLine(argc, argv, line, &problem)) {
    ErrorLine(problem + " (procrustes --help shows the usage)");
    return UsageError;
  }
  PlatformInstallCommandLineHandlers(&InterruptRequested);
  try {
    if (line.help || line.version) {
      WriteStream("-", line.help ? HelpText() : std::string("procrustes ") + ProgramVersion + "\n",
                  line.help ? "the help" : "the version");
      return NormalEnd;
    }
    return line.matrix ? RunMatrix(line) : Run(line);
  } catch (...) {
    // The command line's one boundary: the failure's line, and its code as the status.
    Error failure = CaughtFailure();
    ErrorLine(failure.message.empty() ? WordsOfRunError(failure.code) : failure.message);
    return failure.code;
  }
}

}  // namespace procrustes
