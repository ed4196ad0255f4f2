// The quartiles by linear interpolation between order statistics.
#include "library/quartiles.h"

#include <algorithm>
#include <cstddef>

namespace procrustes {

std::vector<Extended> Quartiles(std::vector<Extended> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const std::size_t last = values.size() - 1;
  std::vector<Extended> quartiles;
  for (std::size_t k = 0; k <= 4; ++k) {
    // h = last * k / 4, its whole part and its fraction exact in integers.
    const std::size_t below = last * k / 4;
    const Extended fraction = static_cast<Extended>(last * k % 4) / 4.0L;
    const Extended x = values[below];
    quartiles.push_back(fraction == 0.0L ? x : x + fraction * (values[below + 1] - x));
  }
  return quartiles;
}

}  // namespace procrustes
