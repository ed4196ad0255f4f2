// How large a fit the picture reads. procrustes writes fits of any size memory allows; these
// bounds keep the memory of a reading in hand whatever the input: some 24 bytes a value of a
// matrix and 56 an observation (1.3 GB for 10,000,000 observations in 3 dimensions, 2.7 GB at
// most), and a line or a token at a time.
#pragma once

#include <cstdint>

namespace procrustes::plot {

struct FitLimits {
  // Values of one n × p matrix: 10,000,000 observations in 3 dimensions, 20,000 in 1,000 or
  // 6552 in 6552 fit.
  std::int64_t values = std::int64_t{1} << 26;
  // Dimensions: the rotation H is p × p, so p · p stays within `values`.
  int dimensions = 8192;
  // Statistics of the arrangements of a test, the observed one included.
  std::int64_t arrangements = std::int64_t{1} << 25;
  // Bytes of the row names together, so that many long names cannot take the memory that many
  // short ones would not.
  std::int64_t nameBytes = std::int64_t{1} << 28;
  // Observations, whatever p is.
  int observations = 1 << 25;
};

}  // namespace procrustes::plot
