// The command `procrustes-plot RESULTS [OUTPUT.svg]`: arguments, reading, checks and writing.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace procrustes::plot {

// RESULTS with .svg in place of its extension (or added when it has none).
std::string DefaultOutputName(const std::string& resultsName);

// Whether both names lead to one existing file, whatever the spelling or links.
bool SameFile(const std::string& a, const std::string& b);

// The plot's exit statuses, its own table: the analysis's codes (system/run_error.h) are
// failures of a run, and 2 there is a missing file, so none of them is taken over.
constexpr int PlotDone = 0;
constexpr int PlotFailed = 1;  // the input or the output, with one line on `errors`
constexpr int PlotUsage = 2;   // not one or two names; the usage on `errors`

// Arguments without the program name. Returns the exit status; messages go to `errors`.
int RunPlot(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& errors);

}  // namespace procrustes::plot
