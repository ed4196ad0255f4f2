// The quartiles of a set of figures, as R's quantile() gives them, for the pictures' guide lines.
#pragma once

#include <vector>

#include "arithmetic/extended.h"

namespace procrustes {

// The least, the quartiles and the greatest of values (probabilities 0, 1/4, 1/2, 3/4, 1), as
// R's quantile() and numpy.quantile give them by default: x sorted, h = (n - 1) q, then
// (1 - f) x[floor h] + f x[floor h + 1] with f = h - floor h, in Extended (ResidualQuantiles).
// Empty for no values.
std::vector<Extended> Quartiles(std::vector<Extended> values);

}  // namespace procrustes
