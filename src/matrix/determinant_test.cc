// The sign of a determinant: rotations, reflections, pivoting and singular matrices.
#include "matrix/determinant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace procrustes {
namespace {

TEST(DeterminantSignInPlace, TellsRotationsFromReflections) {
  const Extended c = std::cos(0.3L), s = std::sin(0.3L);
  // The singular case reaches an exact 0, with no tolerance needed: 2 is the pivot, the factor is
  // 1 / 2 = 0.5, and the element left is 2 - 0.5 * 4 = 0.
  struct Case {
    const char* name;
    std::vector<std::vector<Extended>> rows;
    int sign;
  } cases[] = {
      {"a rotation by 0.3", {{c, -s}, {s, c}}, 1},
      {"a reflection", {{c, s}, {s, -c}}, -1},
      {"a swap of two axes needs a pivot", {{0, 1}, {1, 0}}, -1},
      {"a cyclic permutation of three axes", {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, 1},
      {"one dimension, negative", {{-0.5L}}, -1},
      {"singular", {{1, 2}, {2, 4}}, 0},
      {"the identity of 4", {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, 1},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    auto n = static_cast<int>(t.rows.size());
    Matrix a;
    AllocMatrix(a, n, n);
    // Indexed from 1 like the matrix, with entry 0 unused, so it has room for n up to 7; the
    // largest case here is 4.
    Extended* rowTable[8];
    for (int i = 1; i <= n; ++i) {
      rowTable[i] = a[i];
      for (int j = 1; j <= n; ++j)
        a[i][j] = t.rows[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)];
    }
    EXPECT_EQ(DeterminantSignInPlace(a, n), t.sign);
    // The swap cases would fail this if pivoting exchanged row pointers instead of elements.
    for (int i = 1; i <= n; ++i) EXPECT_EQ(a[i], rowTable[i]) << "the row table is kept";
    FreeMatrix(a, n, n);
  }
}

}  // namespace
}  // namespace procrustes
