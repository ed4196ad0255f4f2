// The straightforward svdcmp, kept as the reference the optimised one must match bit for bit.
#pragma once

#include <cstdint>

#include "matrix/storage.h"

namespace procrustes::test {

// svdcmp as first written, one narrowing per Real48 store through its own
// copy of the field narrowing, the scalar functions out of line.
void ReferenceSvdcmp(Matrix a, int m, int n, Vector w, Matrix v);

}  // namespace procrustes::test
