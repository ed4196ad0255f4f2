// The plot command: nothing is written unless the whole results file reads and the output is not
// the input.
#include "plot/run.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "plot/plot_document.h"
#include "plot/results_file.h"

namespace procrustes::plot {
namespace {

const char* const Usage = "usage: procrustes-plot RESULTS [OUTPUT.svg]";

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

  const std::string svg = DrawPlot(results, std::filesystem::path(input).filename().string());
  std::ofstream file(output, std::ios::binary | std::ios::trunc);
  if (file) file << svg;
  if (file) file.close();
  if (!file) {
    const std::string reason = errno ? std::strerror(errno) : "write error";
    std::error_code ignored;
    std::filesystem::remove(output, ignored);
    errors << "procrustes-plot: cannot write " << output << ": " << reason << "\n";
    return 1;
  }
  out << "procrustes-plot: wrote " << output << "\n";
  return 0;
}

}  // namespace procrustes::plot
