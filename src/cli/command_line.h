// The command line: `procrustes [OPTIONS] REFERENCE TARGET`, one analysis without the dialogue,
// and `procrustes --matrix [OPTIONS] FILE FILE...`, every pair of many.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library/data_file.h"
#include "library/files.h"  // UsageError
#include "library/procrustes.h"

namespace procrustes {

struct CommandLine {
  bool help = false, version = false;
  // Arrangements of the test, the observed one included, as the library
  // counts them: -N K gives K + 1, -N 0 none.
  std::int32_t arrangements = 1000;
  std::string reference, target;
  // --matrix: every pair of `files` (two or more, in order) instead of one analysis.
  bool matrix = false;
  std::vector<std::string> files;
  // -o (with --matrix, the table); "-" is standard output, empty when not given
  std::string results;
  std::string json;     // --json; "-" is standard output, empty when not given
  std::uint32_t seed = 0;
  int threads = 0;  // 0: every core
  bool distribution = false;
  bool rotationOnly = false;
  std::string strata;  // --strata: a file of one label per observation, empty when not given
  // --strata-column: the header's name of the reference's column of labels, empty when not given.
  std::string strataColumn;
  // --within, --grid, --mirror, --plots-type, --complete; the plots' labels from
  // --plots FILE or the reference's column --plots-column NAME.
  PermutationDesign design;
  std::string plots, plotsColumn;
  bool plotsTypeGiven = false;
  // --asymmetric: the non-symmetric fit, scaled unless --no-scale; no test.
  bool asymmetric = false, noScale = false;
  std::string saveFit;  // --save-fit: the fit document, empty when not given
  std::string apply;    // --apply FIT: the fit applied to `target`, the one data file
  DataFormat format = DataFormat::Detect;
  Presence header = Presence::Detect;    // --header yes|no
  Presence rowNames = Presence::Detect;  // --row-names first|none
};

// Reads the arguments into `line`; false with the words of the usage error in
// *problem. A request for help or the version needs no file arguments.
bool ParseCommandLine(int argc, char** argv, CommandLine& line, std::string* problem);

// What --help prints.
const std::string& HelpText();

// A whole run of the command line; returns the exit status.
int RunCommandLine(int argc, char** argv);

}  // namespace procrustes
