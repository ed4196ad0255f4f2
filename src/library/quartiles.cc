// The quartiles of the residuals' figures, by the fit's own quantile rule.
#include "library/quartiles.h"

#include "procrustes/target_fit.h"

namespace procrustes {

std::vector<Extended> Quartiles(std::vector<Extended> values) {
  if (values.empty()) return {};
  std::vector<Extended> quartiles(5);
  ResidualQuantiles(values.data(), static_cast<int>(values.size()), quartiles.data());
  return quartiles;
}

}  // namespace procrustes
