// The plot command: nothing is written unless the whole results file reads and the output is not
// the input, and nothing but a regular file is ever replaced.
#include "plot/run.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "plot/platform.h"
#include "plot/plot_document.h"
#include "plot/results_file.h"

namespace procrustes::plot {
namespace {

const char* const Usage = "usage: procrustes-plot RESULTS [OUTPUT.svg]";

// Why the output may not be written, or nothing: what is there is replaced only when it is a file
// this process may write.
std::string Refusal(const OutputTarget& target) {
  switch (target.kind) {
    case OutputTarget::Absent:
      return "";
    case OutputTarget::RegularFile:
      return target.writable ? "" : target.problem;
    case OutputTarget::Folder:
      return "it is a folder";
    case OutputTarget::NotAFile:
      return "it is not a regular file (a device, a pipe or a socket)";
    case OutputTarget::DanglingLink:
      return "it is a link to a file that does not exist";
    case OutputTarget::Unreachable:
      break;
  }
  return target.problem;
}

}  // namespace

std::string DefaultOutputName(const std::string& resultsName) {
  return std::filesystem::path(resultsName).replace_extension(".svg").string();
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  const bool same = std::filesystem::equivalent(a, b, error);
  return !error && same;
}

int RunPlot(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& errors) {
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
    out << Usage << "\n"
        << "Draws the fit in a results file of procrustes as an SVG picture; without OUTPUT.svg\n"
        << "it writes RESULTS with .svg in place of its extension.\n";
    return 0;
  }
  if (arguments.empty() || arguments.size() > 2) {
    errors << Usage << "\n";
    return 2;
  }
  const std::string& input = arguments[0];
  const std::string output = arguments.size() == 2 ? arguments[1] : DefaultOutputName(input);

  std::ifstream in(input, std::ios::binary);
  if (!in) {
    errors << "procrustes-plot: cannot read " << input << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  Results results;
  ReadFailure failure;
  if (!ReadResults(in, results, failure)) {
    if (failure.systemError)
      errors << "procrustes-plot: cannot read " << input << ": " << failure.reason << "\n";
    else
      errors << "procrustes-plot: " << FailureMessage(input, failure) << "\n";
    return 1;
  }
  in.close();
  if (output == input || SameFile(input, output)) {
    errors << "procrustes-plot: " << output
           << " is the results file itself; name another OUTPUT.svg\n";
    return 1;
  }

  const OutputTarget target = InspectOutput(output);
  std::string problem = Refusal(target);
  if (problem.empty()) {
    const std::string svg = DrawPlot(results, std::filesystem::path(input).filename().string());
    ReplaceFile(target.path, svg, target.mode, problem);
  }
  if (!problem.empty()) {
    errors << "procrustes-plot: cannot write " << output << ": " << problem << "\n";
    return 1;
  }
  out << "procrustes-plot: wrote " << output << "\n";
  return 0;
}

}  // namespace procrustes::plot
