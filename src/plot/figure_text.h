// The 4-decimal text the results file gives an 80-bit value, for the figures a picture shows.
#pragma once

#include <string>

namespace procrustes::plot {

// The results file's field without its leading blanks ("0.0106", "-0.0000"), for a finite value
// below 1e35 in magnitude: the main program's own number text, for a full-precision value
// rounded otherwise could end in another digit than the results file's.
std::string ResultsFileFigure(long double value);

}  // namespace procrustes::plot
