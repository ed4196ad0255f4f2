// The results file's 4-decimal figures of full-precision values, by the program's own number text.
#include "plot/figure_text.h"

#include "library/number_text.h"

namespace procrustes::plot {

std::string ResultsFileFigure(long double value) { return RealToText(value, 4); }

}  // namespace procrustes::plot
