// How large a fit the picture reads. procrustes writes fits of any size memory allows; these
// bounds keep the memory of a reading in hand whatever the input: some 150 bytes an observation
// in 3 dimensions, 1.5 GB for 10,000,000 of them.
#pragma once

#include <cstdint>

namespace procrustes::plot {

struct FitLimits {
  // Values of one n × p matrix: 10,000,000 observations in 3 dimensions, or 20,000 in 1,000,
  // fit; so do n observations of one dimension.
  std::int64_t values = std::int64_t{1} << 25;
  // Dimensions: the rotation H is p × p, so p · p stays within `values`.
  int dimensions = 4096;
  // Statistics of the arrangements of a test, the observed one included.
  std::int64_t arrangements = std::int64_t{1} << 25;
  // Bytes of the row names together, so that many long names cannot take the memory that many
  // short ones would not.
  std::int64_t nameBytes = std::int64_t{1} << 28;
};

}  // namespace procrustes::plot
