// The command line's options, its help, and one run: read, match, analyse, write.
#include "cli/command_line.h"

#include <getopt.h>

#include <atomic>
#include <vector>

#include "cli/outputs.h"
#include "cli/pairs_table.h"
#include "cli/progress.h"
#include "library/files.h"
#include "library/fit_file.h"
#include "library/json.h"
#include "library/messages.h"
#include "library/procrustes.h"
#include "library/request_options.h"
#include "library/scaled_fit.h"
#include "library/version.h"
#include "library/warnings.h"

namespace procrustes {
namespace {

// Codes for options without a single-letter form. They start at 256, above any character
// getopt_long can return, so 'h', ':' or '?' cannot collide with them, and OptionInError can tell
// a letter from a long option by that bound. A new entry also needs a row in Options and a case in
// ParseCommandLine.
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
  RowNames,
  WithinOption,
  GridOption,
  MirrorOption,
  PlotsFile,
  PlotsColumn,
  PlotsTypeOption,
  CompleteOption,
  Asymmetric,
  NoScale,
  SaveFit,
  Apply
};

// Options with a short twin carry its letter as their code, so --permutations and -N reach the
// same case. getopt_long also takes an unambiguous prefix of a name, so a new name can make an
// abbreviation ambiguous that worked before; an exact name such as --strata still wins over
// --strata-column. The row of nulls ends both getopt's scan and the loop in IsFlag.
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
    {"within", required_argument, nullptr, WithinOption},
    {"grid", required_argument, nullptr, GridOption},
    {"mirror", no_argument, nullptr, MirrorOption},
    {"plots", required_argument, nullptr, PlotsFile},
    {"plots-column", required_argument, nullptr, PlotsColumn},
    {"plots-type", required_argument, nullptr, PlotsTypeOption},
    {"complete", no_argument, nullptr, CompleteOption},
    {"asymmetric", no_argument, nullptr, Asymmetric},
    {"no-scale", no_argument, nullptr, NoScale},
    {"save-fit", required_argument, nullptr, SaveFit},
    {"apply", required_argument, nullptr, Apply},
    {nullptr, 0, nullptr, 0},
};

// The leading colon makes getopt return ':' for a missing value instead of '?', which lets
// ParseCommandLine word the two errors differently. N and o take a value, h takes none.
const char ShortOptions[] = ":hN:o:";

// Decimal digits only: a count typed wrong must not run a different test.
bool ParseCount(const char* text, std::uint64_t low, std::uint64_t high, std::uint64_t* value) {
  // Without this an empty text would pass the loop untouched and count as 0, which is a valid
  // count where low is 0.
  if (*text == '\0') return false;
  std::uint64_t v = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    // Signs, blanks, points and exponents all fail here, so "-1", " 5" and "1e3" are refused,
    // while leading zeros are harmless: "007" gives 7.
    if (*c < '0' || *c > '9') return false;
    v = 10 * v + static_cast<std::uint64_t>(*c - '0');
    // Checked after each digit, not at the end, so v is at most high before the next
    // multiplication. With the seed's limit of 4294967295 the largest intermediate value is ten
    // times that plus 9, far inside 64 bits, however many digits are typed.
    if (v > high) return false;
  }
  // The lower bound can only be judged once every digit is in, since "12" passes through 1 on its
  // way. The caller's value is written after this test, so a refused text leaves it as it was.
  if (v < low) return false;
  *value = v;
  return true;
}

// Joins ParseCount to the limits the library keeps for this kind of count, so the range tested and
// the range named in the message come from the same place. On failure only the problem is set.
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
  // Only a long option is cut: "--seed=abc" becomes "--seed", while a text that does not start
  // with two dashes is returned whole even if it holds an equals sign.
  return text.rfind("--", 0) == 0 && equals != std::string::npos ? text.substr(0, equals) : text;
}

// Names the option getopt has just refused. It relies on ParseCommandLine setting optopt to 0
// before each getopt call, and must run before the next one, because optopt and optind are
// getopt's globals.
std::string OptionInError(int argc, char** argv) {
  // A code below 256 is a short letter, so a missing value for --permutations is reported under
  // its twin, "-N".
  if (optopt != 0 && optopt < 256) return std::string("-") + static_cast<char>(optopt);
  // A long option without a letter is taken from the argument getopt has just passed, the one
  // before optind. The test against argc keeps the index inside argv.
  return optind - 1 < argc ? Typed(argv[optind - 1]) : "?";
}

// A known option that takes no value, by its name or a prefix of it, as getopt takes them.
bool IsFlag(const std::string& typed) {
  // A bare "--" is excluded because its empty name would be a prefix of the first flag in the
  // table.
  if (typed.rfind("--", 0) != 0 || typed.size() == 2) return false;
  std::string name = typed.substr(2);
  // Decides between two messages: a flag that getopt refused was given a value it does not take,
  // as in "--matrix=3", whereas other refused names are reported as unknown.
  for (const option* o = Options; o->name != nullptr; ++o)
    if (o->has_arg == no_argument && std::string(o->name).rfind(name, 0) == 0) return true;
  return false;
}

// "NROW,NCOL", each a whole number from 1 to the rows a configuration may have.
bool ParseGrid(const std::string& text, PermutationDesign& design) {
  // The text is split at the first comma, and a second one then fails as a non-digit in the column
  // part: "4,5" gives 4 rows and 5 columns, but "4,5,6" leaves "5,6" and is refused. "4," fails
  // too, on the empty second number.
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  std::uint64_t rows = 0, columns = 0;
  const auto high = static_cast<std::uint64_t>(LimitOf(RequestCount::Size).high);
  if (!ParseCount(text.substr(0, comma).c_str(), 1, high, &rows) ||
      !ParseCount(text.substr(comma + 1).c_str(), 1, high, &columns))
    return false;
  // Both numbers are stored only after both have parsed, so a refused text leaves the design
  // unchanged. As each is at least 1, the checks further down can read gridRows > 0 as "--grid was
  // given".
  design.gridRows = static_cast<int>(rows);
  design.gridColumns = static_cast<int>(columns);
  return true;
}

// The design's options that only make sense together.
bool CheckDesign(const CommandLine& line, std::string* problem) {
  // The chain reports the first conflict only, and just its last branch returns true. Order
  // matters for the --matrix test: it does not look at the grid or the mirror, because by then the
  // earlier branches have established that either one comes with a --within other than free, which
  // that test does catch.
  const PermutationDesign& d = line.design;
  // Plots may come from a file or from a column; the later branches care only whether there are
  // any. The grid test compares two facts for inequality, so it catches both halves of a broken
  // pair: --within grid without a shape, and --grid 3,4 with --within series.
  const bool plots = !line.plots.empty() || !line.plotsColumn.empty();
  if (!line.plots.empty() && !line.plotsColumn.empty())
    *problem = "--plots and --plots-column both give the plots; give one";
  else if (!line.plotsColumn.empty() && !line.strataColumn.empty())
    *problem = "--plots-column and --strata-column: only one column of labels is read; give "
               "the strata or the plots as a file (--strata FILE, --plots FILE)";
  else if ((d.within == WithinType::Grid) != (d.gridRows > 0))
    *problem = d.gridRows > 0 ? "--grid is the shape of --within grid; give --within grid too"
                              : "--within grid needs the grid's shape: --grid NROW,NCOL";
  else if (d.mirror && d.within != WithinType::Series && d.within != WithinType::Grid)
    *problem = "--mirror reverses a series or a grid; give --within series or --within grid";
  else if (d.within == WithinType::None && !plots)
    *problem = "--within none keeps the rows in place: give --plots or --plots-column to move";
  else if (line.plotsTypeGiven && !plots)
    *problem = "--plots-type needs the plots: --plots FILE or --plots-column NAME";
  else if (line.matrix && (d.complete || plots || d.within != WithinType::Free))
    *problem = "--matrix runs the free test or strata; the design options are for one analysis";
  else
    return true;
  return false;
}

// Any of the design's options, which only the test uses.
bool DesignGiven(const CommandLine& line) {
  const PermutationDesign& d = line.design;
  // plotsTypeGiven is asked rather than the type itself, because "--plots-type free" sets the
  // default value and would otherwise look as if nothing had been typed.
  return d.within != WithinType::Free || d.complete || d.mirror || d.gridRows > 0 ||
         !line.plots.empty() || !line.plotsColumn.empty() || line.plotsTypeGiven;
}

// The non-symmetric fit and its application take only the options that mean something to them.
bool FitOptionsAgree(const CommandLine& line, bool counted, std::string* problem) {
  if (!line.apply.empty()) {
    // The chain picks the first conflicting option to name in the message; a null means that none
    // was found. The caller passes counted in because the number of arrangements in the line does
    // not show whether it was typed or is the default.
    const char* other = line.asymmetric         ? "--asymmetric"
                        : line.noScale          ? "--no-scale"
                        : !line.saveFit.empty() ? "--save-fit"
                        : !line.json.empty()    ? "--json"
                        : line.matrix           ? "--matrix"
                        : counted               ? "-N or --arrangements"
                        : line.distribution     ? "--distribution"
                        : line.rotationOnly     ? "--rotation-only"
                        : DesignGiven(line)     ? "permutation design"
                        : !line.strata.empty() || !line.strataColumn.empty() ? "strata"
                                                                             : nullptr;
    if (other == nullptr) return true;
    *problem = std::string("--apply writes the new rows' coordinates and takes no ") + other +
               " (-o, --format, --header and --row-names it takes)";
    return false;
  }
  // From here --apply is absent. A plain or --matrix run leaves through the next return, unless it
  // carries --no-scale or --save-fit, which only RunAsymmetric uses.
  if (!line.asymmetric) {
    if (!line.noScale && line.saveFit.empty()) return true;
    *problem = std::string(line.noScale ? "--no-scale" : "--save-fit") +
               " is for the non-symmetric fit; give --asymmetric too";
    return false;
  }
  // Same scheme as for --apply, but -o is refused as well, since this fit has no results file.
  // That also settles standard output: "-o -" and "--save-fit -" cannot both survive the checks,
  // so ParseCommandLine needs no separate test for that pair.
  const char* other = line.matrix                                          ? "--matrix"
                      : counted                                            ? "-N or --arrangements"
                      : line.distribution                                  ? "--distribution"
                      : line.rotationOnly                                  ? "--rotation-only"
                      : DesignGiven(line)                                  ? "permutation design"
                      : !line.strata.empty() || !line.strataColumn.empty() ? "strata"
                      : !line.results.empty() ? "-o (the results file is the symmetric analysis's)"
                                              : nullptr;
  if (other == nullptr) return true;
  *problem = std::string("--asymmetric fits one pair and runs no test: it takes no ") + other +
             "; its figures go to --json or --save-fit";
  return false;
}

}  // namespace

// Fills the line in two stages: the loop checks each option by itself, then the tests after it
// check combinations, where the order of typing no longer matters. On false the line may be partly
// filled and only the problem is meant to be read. A repeated option simply overwrites, so the
// last one counts.
bool ParseCommandLine(int argc, char** argv, CommandLine& line, std::string* problem) {
  // 0 starts getopt afresh, for a second parse in the same process.
  optind = 0;
  // Keeps getopt from printing its own messages; the caller prints the problem as one line
  // instead.
  opterr = 0;
  // These record what was typed, which the count itself cannot show: -N and --arrangements write
  // the same field, and that field also has a value when neither is given.
  bool shufflesGiven = false, arrangementsGiven = false;
  std::uint64_t value = 0;
  for (;;) {
    // getopt does not clear this for every outcome, and OptionInError would then name a letter
    // left from an earlier call.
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
        // -N counts shuffles and the test counts arrangements with the observed one among them, so
        // -N 999 stands for 1000. Zero is kept apart because it means no test, whereas a single
        // arrangement is a test with P = 1.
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
        // An empty name is refused because later code reads an empty field as "option not given":
        // "--results=" would otherwise be ignored without a word. The other file and column
        // options are tested for the same reason.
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
        // The cast is sound because Count has already held the value to the seed's limit, which is
        // the largest 32-bit number.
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
        // The two options share one case and differ only in their words and the field they set:
        // yes and no for --header, first and none for --row-names. The reference to the field lets
        // one pair of assignments serve both.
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
      case WithinOption: {
        const std::string type = optarg;
        if (type == "free") line.design.within = WithinType::Free;
        else if (type == "series") line.design.within = WithinType::Series;
        else if (type == "grid") line.design.within = WithinType::Grid;
        else if (type == "none") line.design.within = WithinType::None;
        else {
          *problem = "--within takes free, series, grid or none, not " + Quoted(type);
          return false;
        }
        break;
      }
      case GridOption:
        if (!ParseGrid(optarg, line.design)) {
          *problem = "--grid takes NROW,NCOL, two whole numbers from 1 to " +
                     std::to_string(LimitOf(RequestCount::Size).high) + ", not " + Quoted(optarg);
          return false;
        }
        break;
      case MirrorOption:
        line.design.mirror = true;
        break;
      case PlotsFile:
        line.plots = optarg;
        if (line.plots.empty()) {
          *problem = "--plots needs a file name";
          return false;
        }
        break;
      case PlotsColumn:
        line.plotsColumn = optarg;
        if (line.plotsColumn.empty()) {
          *problem = "--plots-column needs the name of a column of the reference's header";
          return false;
        }
        break;
      case PlotsTypeOption: {
        const std::string type = optarg;
        // Set apart from the type so that --plots-type without plots can be refused even when it
        // names the default.
        line.plotsTypeGiven = true;
        if (type == "free") line.design.plotsType = PlotsType::Free;
        else if (type == "series") line.design.plotsType = PlotsType::Series;
        else if (type == "none") line.design.plotsType = PlotsType::None;
        else {
          *problem = "--plots-type takes free, series or none, not " + Quoted(type);
          return false;
        }
        break;
      }
      case CompleteOption:
        line.design.complete = true;
        break;
      case Asymmetric:
        line.asymmetric = true;
        break;
      case NoScale:
        line.noScale = true;
        break;
      case SaveFit:
      // Both take a file name under the same rule, so the code chooses the field and the option's
      // name. The field is set before the empty test, which does no harm since a refused line is
      // not run.
      case Apply:
        (c == SaveFit ? line.saveFit : line.apply) = optarg;
        if (*optarg == '\0') {
          *problem = std::string(c == SaveFit ? "--save-fit" : "--apply") + " needs a file name";
          return false;
        }
        break;
      // Returned for a missing value because ShortOptions begins with a colon.
      case ':':
        *problem = "option " + Quoted(OptionInError(argc, argv)) + " needs a value";
        return false;
      // getopt's '?' lands here, for an unknown option as well as for a flag given a value; IsFlag
      // tells them apart.
      default: {
        std::string typed = OptionInError(argc, argv);
        *problem = "option " + Quoted(typed) + (IsFlag(typed) ? " takes no value" : " is unknown");
        return false;
      }
    }
  }
  // Help and version skip the checks of combinations and files, so "procrustes --help" needs no
  // data files. An option that is wrong by itself has already ended the loop, so "--help --bogus"
  // is still an error.
  if (line.help || line.version) return true;
  if (shufflesGiven && arrangementsGiven) {
    *problem = "-N and --arrangements both count the test; give one";
    return false;
  }
  // Two documents run together on standard output could not be parsed by whoever reads it. Files
  // are not compared here: CheckFiles is called for that before a run reads its data.
  if (line.saveFit == "-" && line.json == "-") {
    *problem = "--save-fit - and --json - cannot both go to standard output";
    return false;
  }
  if (line.results == "-" && line.json == "-") {
    *problem = "-o - and --json - cannot both go to standard output";
    return false;
  }
  // Needed by SetOptions, which would otherwise read the file and then overwrite its labels with
  // the column's.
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
  // The design is checked before the mode, so "--apply FIT --mirror" is told about --mirror's
  // missing series or grid first, not that --apply takes no design.
  if (!CheckDesign(line, problem)) return false;
  if (!FitOptionsAgree(line, shufflesGiven || arrangementsGiven, problem)) return false;
  // After the loop optind is the index of the first argument that is not an option, so the rest of
  // argv is the data files.
  int files = argc - optind;
  if (!line.apply.empty()) {
    if (files != 1) {
      *problem = "--apply takes one data file of new rows, not " + std::to_string(files);
      return false;
    }
    // The file of new rows is kept as the target, since it plays the target's part: RunApply reads
    // it from there, and reference stays empty.
    line.target = argv[optind];
    return true;
  }
  if (line.matrix) {
    if (files < 2) {
      *problem = "--matrix needs two data files or more, not " + std::to_string(files);
      return false;
    }
    // The order typed is kept and has meaning: the first file supplies a strata column, and in
    // each pair the earlier file is the reference.
    line.files.assign(argv + optind, argv + argc);
    return true;
  }
  // Three files or more reach the second message, so argv[optind + 2] exists there: with a.csv
  // b.csv c.csv it names c.csv.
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

// Built on the first call and kept for the life of the process, so the reference stays valid. The
// ranges and defaults in the text are typed by hand, such as 0 to 4294967295 for --seed, while the
// parser takes its ranges from LimitOf: a changed limit has to be changed here too.
const std::string& HelpText() {
  static const std::string Text = std::string("procrustes ") + ProgramVersion +
                                  R"(: least-squares Procrustes fit and PROTEST

Usage: procrustes [OPTIONS] REFERENCE TARGET
       procrustes --matrix [OPTIONS] FILE FILE [FILE...]
       procrustes --asymmetric [--no-scale] [--save-fit FIT] REFERENCE TARGET
       procrustes --apply FIT [-o FILE] NEW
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
      --within TYPE     how rows are arranged within the whole set, each
                        stratum or each plot: free (every order, the default),
                        series (cyclic shifts, for transects and time series),
                        grid (toroidal shifts of the --grid, for spatial
                        designs) or none (kept in place, with --plots)
      --grid NROW,NCOL  the grid's shape: each stratum or plot holds NROW x
                        NCOL observations, filled column by column
      --mirror          series and grids may also be reversed
      --plots FILE      whole plots, one label per observation, one a line:
                        plots of one size move as units within their stratum
      --plots-column NAME
                        the plots from the column NAME of REFERENCE's header
                        (not with --strata-column: give one of them as a file)
      --plots-type TYPE how the plots move: free (the default), series or none
      --complete        run every arrangement the design allows once, for an
                        exact P; a design other than free (a series, a grid,
                        plots) is enumerated by itself whenever it has no more
                        arrangements than asked, and P counts them all. The
                        design options are for one symmetric analysis: not with
                        --matrix, --asymmetric or --apply
      --matrix          fit and test every pair of the FILEs (i < j, the i-th
                        as reference; all of the same observations) and write
                        a CSV table, one pair a row, named by the files:
                        reference,target,m12,r,rss,probability,holm,bh (holm
                        and bh: the probability adjusted over all pairs by
                        Holm's and Benjamini-Hochberg's methods) to -o FILE or
                        standard output; --json FILE: the same and the
                        matrix of m12. Takes -N, --arrangements, --seed,
                        --threads, --format, --rotation-only and the strata
      --asymmetric      fit TARGET onto REFERENCE as vegan's procrustes(X, Y)
                        does: both centred, not scaled, TARGET turned by the
                        same rotation, dilated by c (the sum of the singular
                        values over TARGET's centred sum of squares) and
                        translated; no test. The JSON document of the fit (c,
                        H, the translation, ss, rmse, the residual quantiles,
                        the coordinates) goes to --json FILE, or to standard
                        output when neither --json nor --save-fit is given
      --no-scale        with --asymmetric: c = 1 (vegan's scale = FALSE)
      --save-fit FIT    with --asymmetric: write the fit document without the
                        coordinates, for --apply (- for standard output)
      --apply FIT       carry the rows of the data file NEW into REFERENCE's
                        frame by the fit that --save-fit wrote (vegan's
                        predict): c * NEW * H + translation, written as CSV
                        with NEW's row names to -o FILE or standard output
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
line and column), two files that do not match, or a FIT for --apply that is
not the document --save-fit writes, 160 standard output closed,
200 fewer than 2 rows, no values or a configuration without variation,
203 not enough memory (the message says how many bytes are wanted and left),
205 floating-point overflow, 207 a fit without one best rotation (a
cross-product of rank too low) or a decomposition that did not converge,
255 interrupted (Ctrl-C).

Examples:
  procrustes ordination.txt survey.txt
  procrustes -N 9999 --json fit.json ordination.csv survey.csv
  procrustes -o results.txt --json - --distribution ord.tsv survey.tsv
  procrustes --strata-column block ordination.csv survey.csv
  procrustes --within series --json - transect_x.csv transect_y.csv
  procrustes --matrix -N 9999 -o pairs.csv --json pairs.json a.csv b.csv c.csv
  procrustes --asymmetric --save-fit fit.json ordination.csv survey.csv
  procrustes --apply fit.json -o placed.csv new_sites.csv
)";
  return Text;
}

namespace {

// The whole line is put together first and handed over in one call, newline included, so the
// prefix and the words are not written separately.
void ErrorLine(const std::string& words) {
  std::string line = "procrustes: " + words + "\n";
  PlatformWriteError(line.data(), line.size());
}

// Shared by the handlers installed in RunCommandLine, the library's long computations, which get
// its address, and the writing of outputs. It lives at file scope so that it outlasts any single
// run, and is atomic because it may be set while other code is reading it.
std::atomic<bool> InterruptRequested{false};

// The run functions call this between their steps, so a request made during a read or a fit takes
// effect before the next step. The throw goes to RunCommandLine, which turns it into the exit
// status.
void StopIfInterrupted() {
  if (InterruptRequested.load()) throw Error(KeyboardInterrupt, "Main", "interrupted");
}

// The strata column is the reference's: in another file it may be missing.
DataFileOptions ReadingOptions(const CommandLine& line, bool reference) {
  DataFileOptions options;
  options.format = line.format;
  options.header = line.header;
  options.rowNames = line.rowNames;
  // One label column is all the reader is asked for, which is enough because CheckDesign refuses
  // --strata-column together with --plots-column. If neither was given the name is empty.
  options.labelColumn = line.strataColumn.empty() ? line.plotsColumn : line.strataColumn;
  options.labelColumnOptional = !reference;
  return options;
}

// A header or row names the reader found for itself may not be what the user
// meant (a first column of numbers taken for names): say what was taken.
void NoteLayout(const Configuration& c, const DataFileLayout& layout) {
  // Silent when nothing was detected, so files of bare numbers and layouts the user stated
  // outright produce no note.
  if (!layout.headerFound && !layout.rowNamesFound) return;
  // Names are said to come from column 1, or from column 2 when the label column is the first
  // field of the file and so cannot be the names.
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
    // Only a failure of the label column is recast as a usage error; a missing file or a bad
    // number passes on with its own code. The option named is the one typed, and the reader's
    // message completes the sentence.
    if (error.procedure != LabelColumnProcedure) throw;
    throw Error(UsageError, "Main",
                std::string(line.strataColumn.empty() ? "--plots-column" : "--strata-column") +
                    ": the reference " + error.message);
  }
}

// A target that has the strata column too must put every row in the reference's stratum.
void MatchStrata(const CommandLine& line, const Configuration& reference,
                 const DataFileLayout& referenceLayout, const Configuration& target,
                 const DataFileLayout& targetLayout) {
  // A field of 0 means the target has no such column, and the reference's labels then stand for
  // both.
  if (targetLayout.labelField == 0) return;
  const bool strata = !line.strataColumn.empty();
  // The reference's labels are indexed by the target's rows, so both must have the same number of
  // rows: MatchDataFiles has to come before this, as it does in both callers. Labels are compared
  // as text and the first difference ends the run.
  for (std::size_t i = 0; i < targetLayout.labels.size(); ++i) {
    if (targetLayout.labels[i] == referenceLayout.labels[i]) continue;
    throw Error(InvalidNumericFormat, "Main",
                Quoted(target.name) + ", line " + std::to_string(targetLayout.rowLines[i]) +
                    ": row " + std::to_string(i + 1) + " is in the " +
                    (strata ? "stratum " : "plot ") + Quoted(targetLayout.labels[i]) +
                    " of the column " + Quoted(strata ? line.strataColumn : line.plotsColumn) +
                    " where the reference " + Quoted(reference.name) + " puts it in " +
                    Quoted(referenceLayout.labels[i]) + "; the " + (strata ? "strata" : "plots") +
                    " must be the same, in the same order");
  }
}

// Carries the parsed line into the library's request for both a single analysis and a matrix. The
// layout must be that of the file read as the reference, because labels taken from a column come
// from there.
void SetOptions(const CommandLine& line, const DataFileLayout& referenceLayout,
                AnalysisRequest& request) {
  request.arrangements = line.arrangements;
  request.seed = line.seed;
  request.threads = line.threads;
  request.distribution = line.distribution;
  request.rotationOnly = line.rotationOnly;
  // The label files are opened only now, after the data files have been read, so a mistake in a
  // data file is reported first.
  if (!line.strata.empty()) request.strata = ReadLabelFile(line.strata);
  if (!line.strataColumn.empty()) request.strata = referenceLayout.labels;
  // The whole design is copied before the plots are set; the other way round, the copy would wipe
  // out the labels just read.
  request.design = line.design;
  if (!line.plots.empty()) request.design.plots = ReadLabelFile(line.plots);
  if (!line.plotsColumn.empty()) request.design.plots = referenceLayout.labels;
  request.interrupt = &InterruptRequested;
}

// The one warning policy of every front end: each distinct message once, counted.
void WarnDistinct(const std::vector<std::string>& messages, const std::string& before) {
  // The text in front is added after equal messages have been merged, so it does not affect which
  // ones count as the same.
  for (const SaidWarning& said : DistinctWarnings(messages)) Warn(before + said.words);
}

// One symmetric analysis. The order is: check the paths, read and match both files, build the
// request, compute, warn, then write. Nothing is written to an output before the computation has
// succeeded.
int Run(const CommandLine& line) {
  // Comes first so that an output that cannot be written is refused before time is spent on
  // reading and testing.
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
  // The results go to standard output when asked for by "-o -" or when no output is named at all.
  // With --json fit.json alone this is false and no results text is requested; with -o out.txt the
  // text is requested but goes to the file.
  const bool textToOutput = line.results == "-" || (line.results.empty() && line.json.empty());
  request.resultsText = textToOutput || !line.results.empty();
  // On a terminal only, and cleared before anything else is said there.
  ProgressLine progress("permutation test");
  // The function holds a reference to the local progress line, which is declared before the
  // analysis and outlives it.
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
    // Passed on after the warnings, so they appear above the line of the failure that
    // RunCommandLine prints.
    throw;
  }
  progress.Clear();
  WarnDistinct(result.warnings, "");
  // An interrupt that arrives at the end of the computation still stops the run before any output
  // is begun.
  StopIfInterrupted();
  std::vector<OutputText> outputs;
  if (!line.json.empty())
    outputs.push_back(
        {line.json, "the JSON document", ResultsJson(request, result, rowNames, result.warnings)});
  // Must follow the JSON, which is built from the same result: the text is moved out of it here.
  if (request.resultsText)
    outputs.push_back({textToOutput ? "-" : line.results,
                       textToOutput ? "the results" : "the results file",
                       std::move(result.resultsText)});
  // All outputs go in one call, not one by one, so that the writer can complete each of them
  // before any existing file is replaced.
  WriteOutputs(outputs, InterruptRequested);
  return NormalEnd;
}

// Every pair of the files: each read and matched with those before it, then
// the library's pairs, the warnings of each pair in pair order, the outputs.
int RunMatrix(const CommandLine& line) {
  CheckFiles(line);
  // Both vectors get their full size up front, so the addresses passed to the reader and the
  // matcher stay valid throughout the loop.
  std::vector<Configuration> configurations(line.files.size());
  std::vector<DataFileLayout> layouts(line.files.size());
  std::size_t named = 0;  // the first that names its rows, or else the first
  for (std::size_t k = 0; k < line.files.size(); ++k) {
    // The first file is read as the reference, which makes a missing strata column an error there
    // and allowed in the rest.
    configurations[k] = k == 0 ? ReadReference(line, line.files[0], &layouts[0])
                               : ReadData(line, line.files[k], false, &layouts[k]);
    StopIfInterrupted();
    if (k == 0) continue;
    // Each file is matched with the one at named, not simply the first. If a.csv has no row names
    // but b.csv and c.csv do, b is matched with a, named moves to 1, and c is then matched with b,
    // so their names are compared. Against a there would be none to compare with.
    MatchDataFiles(configurations[named], configurations[k], &layouts[named], &layouts[k]);
    // Strata are compared with the first file whatever named is, because its labels are the ones
    // SetOptions puts in the request.
    MatchStrata(line, configurations[0], layouts[0], configurations[k], layouts[k]);
    // Moves at most once: after it points to a file with names, the first condition is false for
    // good.
    if (configurations[named].rowNames.empty() && !configurations[k].rowNames.empty()) named = k;
  }
  AnalysisRequest request;
  // The request carries only the options here; its own reference and target stay unset, as the
  // data goes to AnalyzePairs separately.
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
  // Warnings are merged within a pair, not across pairs, so the same words may appear once for
  // each pair concerned, with its two files named in front.
  for (const PairResult& pair : result.pairs)
    WarnDistinct(pair.warnings, "the pair of " +
                                    Quoted(names[static_cast<std::size_t>(pair.reference)]) +
                                    " and " +
                                    Quoted(names[static_cast<std::size_t>(pair.target)]) + ": ");
  std::vector<OutputText> outputs;
  // The row names come from the file at named, since the first file may have none although a later
  // one does.
  if (!line.json.empty())
    outputs.push_back({line.json, "the JSON document",
                       PairsJson(configurations, request, result, configurations[named].rowNames)});
  // The same rule as in Run, applied to the table: --json alone writes no table, and no output
  // named at all sends it to standard output.
  const bool tableToOutput = line.results == "-" || (line.results.empty() && line.json.empty());
  if (tableToOutput || !line.results.empty())
    outputs.push_back({tableToOutput ? "-" : line.results, "the table", PairsCsv(names, result)});
  WriteOutputs(outputs, InterruptRequested);
  return NormalEnd;
}

// vegan's procrustes(X, Y, scale): the library's fit, its document to each output asked for.
int RunAsymmetric(const CommandLine& line) {
  CheckFiles(line);
  DataFileLayout referenceLayout, targetLayout;
  Configuration reference = ReadReference(line, line.reference, &referenceLayout);
  StopIfInterrupted();
  Configuration target = ReadData(line, line.target, false, &targetLayout);
  StopIfInterrupted();
  std::vector<std::string> rowNames =
      MatchDataFiles(reference, target, &referenceLayout, &targetLayout);
  TargetFitResult fit;
  try {
    // The flag is turned round: the library asks whether to scale, and --no-scale means it should
    // not, which holds c at 1.
    fit = FitTargetToReference(reference, target, !line.noScale, &InterruptRequested);
  } catch (const Error& failure) {
    WarnDistinct(failure.warnings, "");
    throw;
  }
  WarnDistinct(fit.warnings, "");
  StopIfInterrupted();
  std::vector<OutputText> outputs;
  // The full document is written when --json names a place, or to standard output when neither
  // output was named. So --save-fit fit.json alone writes just the fit document, and both options
  // together write both. The last argument of FitJson is what separates them: true includes the
  // coordinates.
  if (!line.json.empty() || line.saveFit.empty())
    outputs.push_back({line.json.empty() ? "-" : line.json, "the JSON document",
                       FitJson(reference, target, fit, rowNames, true)});
  if (!line.saveFit.empty())
    outputs.push_back(
        {line.saveFit, "the fit document", FitJson(reference, target, fit, rowNames, false)});
  WriteOutputs(outputs, InterruptRequested);
  return NormalEnd;
}

// A CSV field as R's write.csv quotes a text.
std::string CsvText(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // A quote inside the text is doubled, which is how CSV escapes it: a"b is written "a""b".
    // Commas and line breaks need nothing more, being inside quotes.
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  return out + "\"";
}

// vegan's predict(fit, newdata): the new rows in the reference's frame, as CSV with their names.
int RunApply(const CommandLine& line) {
  CheckFiles(line);
  // The fit is read before the data, so a file that is not a fit document is reported before the
  // new rows are looked at.
  FittedTransformation fit = ReadFitFile(line.apply);
  StopIfInterrupted();
  DataFileLayout layout;
  Configuration rows = ReadData(line, line.target, false, &layout);
  StopIfInterrupted();
  std::vector<Extended> placed = ApplyFit(fit, rows);
  const bool named = !rows.rowNames.empty();
  // With row names the header opens with an empty quoted field above them, so that it has as many
  // fields as the rows below.
  std::string text = named ? "\"\"" : "";
  for (int j = 0; j < fit.p; ++j) {
    // A comma goes before each field except the first of the line. With two columns, unnamed rows
    // give the header "V1","V2" and named rows give "","V1","V2".
    if (named || j > 0) text += ",";
    // R's names of unnamed columns.
    std::string name = "V";
    name.append(std::to_string(j + 1));
    // The columns take the names stored in the fit, not those of the new file, because the
    // coordinates are in the reference's frame.
    text += CsvText(fit.columnNames.empty() ? name : fit.columnNames[static_cast<std::size_t>(j)]);
  }
  text += "\n";
  for (int i = 0; i < rows.rows; ++i) {
    if (named) text += CsvText(rows.rowNames[static_cast<std::size_t>(i)]);
    for (int j = 0; j < fit.p; ++j) {
      if (named || j > 0) text += ",";
      // The coordinates lie row by row in one vector, p to a row: with p = 3, row 2 and column 1
      // are at 2 * 3 + 1 = 7. The indices are widened before the multiplication so that a large
      // table does not overflow an int.
      text += ShortestDecimal(placed[static_cast<std::size_t>(i) * static_cast<std::size_t>(fit.p) +
                                     static_cast<std::size_t>(j)]);
    }
    text += "\n";
  }
  const bool toOutput = line.results.empty() || line.results == "-";
  WriteOutputs({{toOutput ? "-" : line.results, "the new rows' coordinates", std::move(text)}},
               InterruptRequested);
  return NormalEnd;
}

}  // namespace

// Parses, installs the handlers, then runs one mode and returns the process's exit status. A wrong
// command line ends before the handlers are installed and before any data file is opened.
int RunCommandLine(int argc, char** argv) {
  CommandLine line;
  std::string problem;
  if (!ParseCommandLine(argc, argv, line, &problem)) {
    ErrorLine(problem + " (procrustes --help shows the usage)");
    return UsageError;
  }
  PlatformInstallCommandLineHandlers(&InterruptRequested);
  try {
    // Inside the try block because writing the help can fail as well, for example on a closed
    // standard output. If both options were given, the help is shown.
    if (line.help || line.version) {
      WriteStream("-", line.help ? HelpText() : std::string("procrustes ") + ProgramVersion + "\n",
                  line.help ? "the help" : "the version");
      return NormalEnd;
    }
    // The order of these tests decides nothing: FitOptionsAgree has refused a line that combines
    // --apply, --asymmetric and --matrix.
    if (!line.apply.empty()) return RunApply(line);
    if (line.asymmetric) return RunAsymmetric(line);
    return line.matrix ? RunMatrix(line) : Run(line);
  } catch (...) {
    // The command line's one boundary: the failure's line, and its code as the status.
    Error failure = CaughtFailure();
    // A failure without words of its own is described from its code, so the user does not get an
    // empty line after the prefix.
    ErrorLine(failure.message.empty() ? WordsOfRunError(failure.code) : failure.message);
    return failure.code;
  }
}

}  // namespace procrustes
