// The target scaled onto the reference by r, and each observation's distance from it.
#include "library/scaled_fit.h"

#include <cmath>
#include <cstddef>

#include "library/caller_float_state.h"
#include "arithmetic/float_control.h"

namespace procrustes {

ScaledFit ScaleToReference(const AnalysisResult& result) {
  CallerFloatState caller;
  // 64-bit precision and round to nearest, whatever the caller had.
  MaskedConversion masked;
  const auto n = static_cast<std::size_t>(result.n), p = static_cast<std::size_t>(result.p);
  ScaledFit fit;
  fit.rotated.resize(n * p);
  fit.residuals.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    Extended sum = 0;
    // Ascending j, as vegan's rowSums adds a row.
    for (std::size_t j = 0; j < p; ++j) {
      const std::size_t k = i * p + j;
      fit.rotated[k] = result.r * result.rotated[k];
      const Extended d = result.reference[k] - fit.rotated[k];
      sum = sum + d * d;
    }
    fit.residuals[i] = std::sqrt(sum);
  }
  return fit;
}

}  // namespace procrustes
