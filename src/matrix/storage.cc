// Allocation and release of Matrix, Vector and IndexVector blocks.
#include "matrix/storage.h"

#include <cstring>

#include "system/heap.h"
#include "system/termination.h"

namespace procrustes {
namespace {

std::size_t ElementBytes(int n) { return (static_cast<std::size_t>(n) + 1) * sizeof(Extended); }

// The row table comes first, padded to a whole element, so the elements keep
// the alignment a block of Extended values has.
std::size_t TableBytes(std::int64_t rows) {
  const std::size_t table = (static_cast<std::size_t>(rows) + 1) * sizeof(Extended*);
  return (table + sizeof(Extended) - 1) / sizeof(Extended) * sizeof(Extended);
}

}  // namespace

std::uint64_t MatrixBytes(std::int64_t rows, std::int64_t columns) {
  return TableBytes(rows) + static_cast<std::uint64_t>(rows + 1) *
                                static_cast<std::uint64_t>(columns + 1) * sizeof(Extended);
}

// One block per matrix: a million rows are one request of the heap, not a
// million, and the rows lie one after another as the loops read them.
void AllocMatrix(Matrix& m, int rows, int columns) {
  if (rows < 0 || columns < 0) {
    m = nullptr;
    return;
  }
  ProcedureScope scope("AllocMatrix");
  auto* block = static_cast<unsigned char*>(AllocateBlock(MatrixBytes(rows, columns)));
  m = reinterpret_cast<Matrix>(block);
  auto* elements = reinterpret_cast<Extended*>(block + TableBytes(rows));
  const std::size_t width = static_cast<std::size_t>(columns) + 1;
  // All zero bits is +0.0 in every element, the padding of each included.
  std::memset(elements, 0, (static_cast<std::size_t>(rows) + 1) * width * sizeof(Extended));
  for (std::size_t i = 0; i <= static_cast<std::size_t>(rows); ++i) m[i] = elements + i * width;
}

void AllocVector(Vector& v, int n) {
  if (n < 0) {
    v = nullptr;
    return;
  }
  ProcedureScope scope("AllocVector");
  v = static_cast<Vector>(AllocateBlock(ElementBytes(n)));
  std::memset(static_cast<void*>(v), 0, ElementBytes(n));
}

void AllocIndexVector(IndexVector& v, int n) {
  if (n < 0) {
    v = nullptr;
    return;
  }
  ProcedureScope scope("AllocIndexVector");
  v = static_cast<IndexVector>(AllocateBlock((static_cast<std::size_t>(n) + 1) * sizeof(int)));
  for (int i = 0; i <= n; ++i) v[i] = 0;
}

void FreeMatrix(Matrix& m, int rows, int columns) {
  if (m == nullptr) return;
  ReleaseBlock(m, MatrixBytes(rows, columns));
  m = nullptr;
}

void FreeVector(Vector& v, int n) {
  if (v == nullptr) return;
  ReleaseBlock(v, ElementBytes(n));
  v = nullptr;
}

void FreeIndexVector(IndexVector& v, int n) {
  if (v == nullptr) return;
  ReleaseBlock(v, (static_cast<std::size_t>(n) + 1) * sizeof(int));
  v = nullptr;
}

}  // namespace procrustes
