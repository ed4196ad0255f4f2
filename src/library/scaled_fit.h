// The fit with the target scaled onto the reference, as vegan's procrustes() and protest() give it.
#pragma once

#include <vector>

#include "library/procrustes.h"

namespace procrustes {

// Both standardised, the target turned by H fits the reference best when it is
// also multiplied by r, the sum of the signed singular values: vegan reports
// that fit (its Yrot, residuals and their quantiles), whose residual sum of
// squares is m12 = 1 - r^2 rather than the analysis's 2 (1 - r).
struct ScaledFit {
  std::vector<Extended> rotated;    // r times the result's rotated target, n x p, row by row
  std::vector<Extended> residuals;  // per observation: the distance to the reference, n
};

// From a result of Analyze; the caller's floating-point state is left as it was.
ScaledFit ScaleToReference(const AnalysisResult& result);

}  // namespace procrustes
