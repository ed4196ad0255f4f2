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

// Arguments without the program name. Returns the exit status; messages go to `errors`.
int RunPlot(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& errors);

}  // namespace procrustes::plot
